// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stand-ins for the window around the rules: a View and a Shell that record every call into
// one shared log, with the piece as it was at the time of the call, and a clock that the test
// steers. Also a headless player that plays whole games through the routines the keys and the
// timer call. Shared by the rule tests and the benchmarks.
#include "game/rules.h"

#include <algorithm>
#include <cstdlib>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kvd::testing {

struct Event {
    std::string name;
    std::string text; // arguments, where the call has any
    std::array<std::uint8_t, 4> x{};
    std::array<std::int8_t, 4> y{};
    std::int32_t curKind = 0;
    std::int32_t nextKind = 0;
    std::int32_t rotation = 0;
    std::uint8_t dialogOpen = 0;
    std::uint8_t gameActive = 0;
    std::uint8_t playMusic = 0;
    std::uint8_t gameOver = 0;

    std::vector<std::pair<int, int>> Cells() const
    {
        std::vector<std::pair<int, int>> cells;
        for (int i = 0; i < 4; ++i)
            cells.emplace_back(x[i], y[i]);
        return cells;
    }
};

struct Log {
    const Game *model = nullptr;
    std::vector<Event> events;
    bool enabled = true;

    void Add(std::string name, std::string text = {})
    {
        if (!enabled)
            return;
        Event e{std::move(name), std::move(text)};
        if (model != nullptr) {
            e.x = model->PieceX;
            e.y = model->PieceY;
            e.curKind = model->CurKind;
            e.nextKind = model->NextKind;
            e.rotation = model->Rotation;
            e.dialogOpen = model->Flags.DialogOpen;
            e.gameActive = model->Flags.GameActive;
            e.playMusic = model->Flags.PlayMusic;
            e.gameOver = model->GameOver;
        }
        events.push_back(std::move(e));
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto &e : events)
            names.push_back(e.name);
        return names;
    }
    std::vector<std::string> NamesWithout(const std::string &skipped) const
    {
        std::vector<std::string> names;
        for (const auto &e : events)
            if (e.name != skipped)
                names.push_back(e.name);
        return names;
    }
    int Count(const std::string &name) const
    {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const Event &e) { return e.name == name; }));
    }
    void Clear() { events.clear(); }
};

// Nothing behind the drawing and the window: what the rules cost by themselves.
class NullView final : public View {
public:
    void ErasePiece() override {}
    void DrawPiece() override {}
    void RedrawField() override {}
    void ClearField() override {}
    void FillCurtain() override {}
    void ClearPreview() override {}
    void DrawNext() override {}
};

class NullShell final : public Shell {
public:
    void SetTimerInterval(int) override {}
    void SetTimerEnabled(bool) override {}
    void ShowCounters(std::int32_t, std::int32_t) override {}
    std::string LevelCaption() const override { return "Normal"; }
    void SetLevelCaption(const std::string &) override {}
    Level CheckedLevel() const override { return Level::Normal; }
    int ReadToBottom() override { return 1; }
    void CloseMusic() override {}
    void ShowResult(const std::string &) override {}
    void EnterScore(std::int32_t, std::int32_t, const std::string &) override {}
    void ShowHiscore() override {}
    void GameStarting() override {}
};

class RecordingView final : public View {
public:
    explicit RecordingView(Log &log) : log_(log) {}
    std::function<void()> onDrawPiece;

    void ErasePiece() override { log_.Add("ErasePiece"); }
    void DrawPiece() override
    {
        log_.Add("DrawPiece");
        if (onDrawPiece)
            onDrawPiece();
    }
    void RedrawField() override { log_.Add("RedrawField"); }
    void ClearField() override
    {
        ++clearFields;
        log_.Add("ClearField");
    }
    void FillCurtain() override { log_.Add("FillCurtain"); }
    void ClearPreview() override { log_.Add("ClearPreview"); }
    void DrawNext() override { log_.Add("DrawNext"); }

    long clearFields = 0;

private:
    Log &log_;
};

class ScriptedShell final : public Shell {
public:
    explicit ScriptedShell(Log &log) : log_(log) {}

    Level level = Level::Normal;
    int toBottom = 1;
    std::string caption = "Normal";
    int timerInterval = 0;
    bool timerOn = false;
    bool closeMusicThrows = false;
    bool enterScoreThrows = false;
    std::int32_t shownScore = -1;
    std::int32_t shownLines = -1;
    std::string resultText;
    std::string enteredLevel;
    std::function<void(std::int32_t, std::int32_t)> onCounters;

    void SetTimerInterval(int milliseconds) override
    {
        timerInterval = milliseconds;
        log_.Add("SetTimerInterval", std::to_string(milliseconds));
    }
    void SetTimerEnabled(bool on) override
    {
        timerOn = on;
        log_.Add(on ? "TimerOn" : "TimerOff");
    }
    void ShowCounters(std::int32_t score, std::int32_t lines) override
    {
        shownScore = score;
        shownLines = lines;
        log_.Add("ShowCounters", std::to_string(score) + "/" + std::to_string(lines));
        if (onCounters)
            onCounters(score, lines);
    }
    std::string LevelCaption() const override { return caption; }
    void SetLevelCaption(const std::string &text) override
    {
        caption = text;
        log_.Add("SetLevelCaption", text);
    }
    Level CheckedLevel() const override { return level; }
    int ReadToBottom() override { return toBottom; }
    void CloseMusic() override
    {
        log_.Add("CloseMusic");
        if (closeMusicThrows)
            throw std::runtime_error("music device refused to close");
    }
    void ShowResult(const std::string &text) override
    {
        resultText = text;
        log_.Add("ShowResult", text);
    }
    void EnterScore(std::int32_t score, std::int32_t lines, const std::string &levelText) override
    {
        enteredLevel = levelText;
        log_.Add("EnterScore", std::to_string(score) + "/" + std::to_string(lines) + "/" + levelText);
        if (enterScoreThrows)
            throw std::runtime_error("options file refused the write");
    }
    void ShowHiscore() override { log_.Add("ShowHiscore"); }
    void GameStarting() override { log_.Add("GameStarting"); }

private:
    Log &log_;
};

// The time of day is set by the test; the monotonic clock either plays back scripted readings
// or, once they run out, moves on by a fixed step at every reading (0 means it stands still).
class FakeClock final : public Clock {
public:
    explicit FakeClock(Log *log = nullptr) : log_(log) {}

    std::int64_t msOfDay = 0;
    std::int64_t monotonic = 0;
    std::int64_t step = 1000;
    std::deque<std::int64_t> scripted;
    long monotonicReads = 0;
    long dayReads = 0;
    // When set, the time of day follows the monotonic clock (ms), starting from msOfDay.
    bool dayFollowsMonotonic = false;

    std::int64_t MillisecondsOfDay() override
    {
        ++dayReads;
        const std::int64_t ms = dayFollowsMonotonic ? (msOfDay + monotonic / 1000) % 86'400'000 : msOfDay;
        if (log_ != nullptr)
            log_->Add("Day", std::to_string(ms));
        return ms;
    }
    std::int64_t MonotonicMicroseconds() override
    {
        ++monotonicReads;
        if (!scripted.empty()) {
            monotonic = scripted.front();
            scripted.pop_front();
        } else {
            monotonic += step;
        }
        if (log_ != nullptr)
            log_->Add("Clock", std::to_string(monotonic));
        return monotonic;
    }

private:
    Log *log_;
};

// A game with its recording window around it.
struct Rig {
    Log log;
    RecordingView view{log};
    ScriptedShell shell{log};
    FakeClock clock{&log};
    Game game{view, shell, clock};

    Rig() { log.model = &game; }

    // An empty playfield with the piece given by kind and rotation at pivot (x, y).
    void Put(int kind, int rotation, int x, int y)
    {
        game.CurKind = kind;
        game.Rotation = rotation;
        game.PlacePiece(static_cast<std::uint8_t>(x), static_cast<std::int8_t>(y),
                        static_cast<std::uint8_t>(kind * 4 + rotation), true);
    }
    // The new-game command: the rules' own, which the main window runs after its question.
    void NewGame() { game.NewGame(); }
};

// Points of one landing by rows cleared, written out apart from the game's own table.
inline constexpr std::array<std::int32_t, 5> kLandingPoints = {1, 21, 61, 141, 301};

// Plays whole games through the routines that the keys and the timer tick call. Every piece
// gets a plan (turns, then a shift, then a drop or single steps), found by a simple stacking
// heuristic or, now and then, at random; the timer's steps come in between at random.
class AutoPlayer {
public:
    AutoPlayer(Game &game, std::uint32_t seed) : game_(game), random_(seed) {}

    // The chance that a piece is placed at random instead of by the heuristic.
    double blunder = 0.3;

    // Plays until the game has ended; returns the number of pieces that landed.
    long PlayPieces()
    {
        long pieces = 0;
        while (game_.Flags.GameActive == 1) {
            PlayPiece();
            ++pieces;
        }
        return pieces;
    }

private:
    struct Plan {
        int turns = 0;
        int shift = 0;
    };

    int Roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // Moves the piece by the plan's turns and shift on a copy of the playfield, drops it and
    // scores the result; lower is better.
    static double Rate(const Playfield &start, int kind, Plan plan)
    {
        Playfield p = start;
        for (int t = 0; t < plan.turns; ++t) {
            p.Rotation = p.Rotation % 4 + 1;
            p.PlacePiece(p.PieceX[0], p.PieceY[0], static_cast<std::uint8_t>(kind * 4 + p.Rotation), false);
        }
        const int dir = plan.shift < 0 ? -1 : 1;
        for (int s = 0; s != plan.shift; s += dir) {
            for (int i = 0; i < 4; ++i)
                if (p.At(p.PieceX[i] + dir, p.PieceY[i]) != 0)
                    return 1e9; // cannot get there
            for (auto &x : p.PieceX)
                x = static_cast<std::uint8_t>(x + dir);
        }
        for (;;) {
            bool free = true;
            for (int i = 0; i < 4; ++i)
                if (p.At(p.PieceX[i], p.PieceY[i] + 1) != 0)
                    free = false;
            if (!free)
                break;
            for (auto &y : p.PieceY)
                ++y;
        }
        for (int i = 0; i < 4; ++i)
            p.Set(p.PieceX[i], p.PieceY[i], 1);
        int full = 0;
        for (int y = -2; y <= 20; ++y) {
            bool isFull = true;
            for (int x = 1; x <= 10; ++x)
                isFull = isFull && p.At(x, y) != 0;
            full += isFull ? 1 : 0;
        }
        int holes = 0;
        int heightSum = 0;
        int bumps = 0;
        int lastHeight = -1;
        for (int x = 1; x <= 10; ++x) {
            int top = 21;
            for (int y = -2; y <= 20; ++y)
                if (p.At(x, y) != 0) {
                    top = y;
                    break;
                }
            for (int y = top + 1; y <= 20; ++y)
                holes += p.At(x, y) == 0 ? 1 : 0;
            const int height = 21 - top;
            heightSum += height;
            if (lastHeight >= 0)
                bumps += std::abs(height - lastHeight);
            lastHeight = height;
        }
        return 0.51 * heightSum - 0.76 * full + 0.36 * holes + 0.18 * bumps;
    }

    Plan Choose()
    {
        if (std::uniform_real_distribution<double>(0, 1)(random_) < blunder)
            return {Roll(4), Roll(11) - 5};
        Plan best;
        double bestScore = 1e18;
        for (int turns = 0; turns < 4; ++turns)
            for (int shift = -5; shift <= 5; ++shift) {
                const double s = Rate(game_, game_.CurKind, {turns, shift});
                if (s < bestScore) {
                    bestScore = s;
                    best = {turns, shift};
                }
            }
        return best;
    }

    // The timer's tick may come between any two key presses.
    bool MaybeTick()
    {
        if (Roll(4) != 0)
            return false;
        game_.StepDown();
        return game_.Landed == 1;
    }

    void PlayPiece()
    {
        const Plan plan = Choose();
        for (int t = 0; t < plan.turns; ++t) {
            game_.RotatePiece();
            if (MaybeTick())
                return;
        }
        const int dir = plan.shift < 0 ? -1 : 1;
        for (int s = 0; s != plan.shift; s += dir) {
            if (dir < 0)
                game_.MoveLeft();
            else
                game_.MoveRight();
            if (MaybeTick())
                return;
        }
        if (Roll(2) == 0) {
            game_.DropPiece();
            return;
        }
        do
            game_.StepDown();
        while (game_.Landed == 0);
    }

    Game &game_;
    std::mt19937 random_;
};

} // namespace kvd::testing
