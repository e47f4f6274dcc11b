// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/rules.h"

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>

namespace kvd {

namespace {

// Points of one landing by the rows it cleared.
constexpr std::array<std::int32_t, 5> kPoints = {1, 21, 61, 141, 301};

// The one platform-specific bit: the local calendar time of a time_t.
std::tm LocalTime(std::time_t t)
{
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

// Nearest integer, a half going to the even neighbour. Written out rather than left to the
// floating-point environment, which a library we call might have changed.
std::int32_t RoundHalfEven(double value)
{
    const double below = std::floor(value);
    const double fraction = value - below;
    double result = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0))
        result = below + 1.0;
    return static_cast<std::int32_t>(result);
}

} // namespace

std::int64_t SystemClock::MillisecondsOfDay()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto whole = floor<seconds>(now);
    const std::tm local = LocalTime(system_clock::to_time_t(whole));
    const auto ms = duration_cast<milliseconds>(now - whole).count();
    return ((static_cast<std::int64_t>(local.tm_hour) * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms;
}

std::int64_t SystemClock::MonotonicMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

Game::Game(View &view, Shell &shell, Clock &clock) : view_(view), shell_(shell), clock_(clock) {}

void Game::StartUp()
{
    ResetBoard();
    NextKind = DrawKind();
    CurKind = NextKind;
}

void Game::NewGame()
{
    ReadOptions();
    view_.ErasePiece();
    view_.ClearField();
    ResetBoard();
    // The counters show their reset values at once, not at the first landing.
    shell_.ShowCounters(Score, Lines);
    GameOver = 0;
    Flags.GameActive = 1;
    // The music is applied for an active game: its stop goes through.
    shell_.GameStarting();
    NewPiece();
}

void Game::Seed()
{
    random_.seed(static_cast<std::mt19937::result_type>(clock_.MillisecondsOfDay()));
}

std::int32_t Game::Draw()
{
    std::uniform_int_distribution<std::int32_t> kind(0, 6);
    return kind(random_);
}

std::int32_t Game::DrawKind()
{
    Seed();
    return Draw();
}

void Game::MoveLeft()
{
    for (int i = 0; i < 4; ++i)
        if (At(PieceX[i] - 1, PieceY[i]) != 0)
            return;
    view_.ErasePiece();
    for (auto &x : PieceX)
        --x;
    view_.DrawPiece();
}

void Game::MoveRight()
{
    for (int i = 0; i < 4; ++i)
        if (At(PieceX[i] + 1, PieceY[i]) != 0)
            return;
    view_.ErasePiece();
    for (auto &x : PieceX)
        ++x;
    view_.DrawPiece();
}

void Game::RotatePiece()
{
    Rotation = Rotation % 4 + 1;
    view_.ErasePiece();
    // A refused turn keeps the cells and steps Rotation back; the piece is drawn either way.
    PlacePiece(PieceX[0], PieceY[0], static_cast<std::uint8_t>(CurKind * 4 + Rotation), false);
    view_.DrawPiece();
}

void Game::StepDown()
{
    Landed = 0;
    bool free = true;
    for (int i = 0; i < 4; ++i)
        if (At(PieceX[i], PieceY[i] + 1) != 0)
            free = false;
    if (free) {
        view_.ErasePiece();
        for (auto &y : PieceY)
            ++y;
        view_.DrawPiece();
    } else {
        // The tiles the last DrawPiece left on the surface now stand for the settled cells.
        for (int i = 0; i < 4; ++i)
            Set(PieceX[i], PieceY[i], static_cast<std::uint8_t>(CurKind + 1));
        Landed = 1;
    }
    if (Landed == 1) {
        CheckLines();
        NewPiece();
    }
}

void Game::DropPiece()
{
    do {
        Delay(0, 1);
        StepDown();
    } while (Landed == 0);
}

void Game::Delay(std::uint16_t seconds, std::uint16_t milliseconds)
{
    // Measured on the monotonic clock: the time of day jumps back at midnight and whenever
    // someone sets the clock, and a wait must still end once its span has passed.
    const std::int64_t span = (static_cast<std::int64_t>(seconds) * 1000 + milliseconds) * 1000;
    const std::int64_t start = clock_.MonotonicMicroseconds();
    while (clock_.MonotonicMicroseconds() - start < span) {
    }
}

void Game::ReadOptions()
{
    StepMode = shell_.ReadToBottom() == 1 ? 0 : 1;
    switch (shell_.CheckedLevel()) {
    case Level::Expert:
        Interval = 250;
        shell_.SetLevelCaption("Expert");
        break;
    case Level::Normal:
        Interval = 500;
        shell_.SetLevelCaption("Normal");
        break;
    case Level::Beginner:
        Interval = 1000;
        shell_.SetLevelCaption("Nybörjare");
        break;
    }
}

void Game::CheckLines()
{
    int cleared = 0;
    // The rows are not followed as they move down: three passes over the same row numbers
    // catch the full rows that slid into them.
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < 4; ++i) {
            const int y = PieceY[i];
            bool full = true;
            for (int x = 1; x <= 10; ++x)
                if (At(x, y) == 0)
                    full = false;
            if (!full)
                continue;
            view_.ClearField();
            // Row -2 stays as it was, so it is now also in row -1.
            for (int v = y; v >= -1; --v)
                for (int x = 1; x <= 10; ++x)
                    Set(x, v, At(x, v - 1));
            ++cleared;
            ++Lines;
            if (Lines % 10 == 0)
                Interval = RoundHalfEven(Interval * 0.9);
        }
    }
    // Only a full row -2, which play cannot build, stays full when cleared; never read past
    // the table for it.
    Score += kPoints[static_cast<std::size_t>(cleared < 4 ? cleared : 4)];
    shell_.ShowCounters(Score, Lines);
    if (cleared > 0)
        view_.RedrawField();
}

void Game::NewPiece()
{
    shell_.SetTimerInterval(Interval);
    shell_.SetTimerEnabled(true);
    Seed();
    view_.ClearPreview();
    CurKind = NextKind;
    NextKind = Draw();
    // The preview borrows the piece cells, so it must come before the spawn placement.
    ShowNext();
    Rotation = 1;
    PlacePiece(6, 0, static_cast<std::uint8_t>(CurKind * 4 + 1), true);
    for (int i = 0; i < 4; ++i)
        if (At(PieceX[i], PieceY[i]) != 0)
            GameOver = 1;
    if (GameOver == 0)
        view_.DrawPiece();
    else
        EndGame();
}

void Game::ShowNext()
{
    PlacePiece(4, NextKind == 1 ? 4 : 3, static_cast<std::uint8_t>(NextKind * 4 + 1), true);
    view_.DrawNext();
}

std::string Game::ResultText(std::int32_t score, std::int32_t lines)
{
    return "Poäng: " + std::to_string(score) + "\r" + "Rader:  " + std::to_string(lines);
}

void Game::EndGame()
{
    view_.FillCurtain();
    shell_.SetTimerEnabled(false);
    // The music must not keep the game from ending: its error waits until the end.
    std::exception_ptr musicError;
    try {
        shell_.CloseMusic();
    } catch (...) {
        musicError = std::current_exception();
    }
    try {
        shell_.ShowResult(ResultText(Score, Lines));
        shell_.EnterScore(Score, Lines, shell_.LevelCaption());
        Flags.DialogOpen = 1;
        shell_.SetTimerEnabled(false);
        shell_.ShowHiscore();
    } catch (...) {
        // The result could not be filed (the options file refused the write) or shown. Its
        // error goes to the error box, but the game is over all the same: leave it idle with
        // the timer off, so that no tick or key moves the blocked piece into the stack.
        Flags.DialogOpen = 1;
        shell_.SetTimerEnabled(false);
        Flags.GameActive = 0;
        Flags.PlayMusic = 0;
        GameOver = 0;
        throw;
    }
    Flags.GameActive = 0;
    Flags.PlayMusic = 0;
    GameOver = 0;
    if (musicError)
        std::rethrow_exception(musicError);
}

} // namespace kvd
