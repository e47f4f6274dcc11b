// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of a running game: motion, landing, line clearing, scoring, the piece supply and
// the end of a game.
//
// The rules draw through View and reach the window (timer, labels, boxes, score table) through
// Shell; both are small interfaces, so the rules run headless against recording fakes.
#include "game/board.h"

#include <cstdint>
#include <random>
#include <string>

namespace kvd {

enum class Level { Expert, Normal, Beginner };

// The drawing routines of the field and the preview. Each reads the model it was given.
class View {
public:
    virtual ~View() = default;
    virtual void ErasePiece() = 0;   // empty-cell tile under the piece's visible cells; no copy
    virtual void DrawPiece() = 0;    // the piece's visible cells; copy the field, force repaint
    virtual void RedrawField() = 0;  // settled cells of rows 1-20; copy both, no forced repaint
    virtual void ClearField() = 0;   // field surface silver; no copy
    virtual void FillCurtain() = 0;  // 200 kind-1 tiles, bottom row first, each one shown
    virtual void ClearPreview() = 0; // preview surface silver; no copy
    virtual void DrawNext() = 0;     // NextKind at the four preview cells; copy, force repaint
};

// A View that hands every drawing on to another one. The game and what draws it refer to each
// other, so one of them has to be built first and find the other afterwards.
class ViewRelay final : public View {
public:
    View *target = nullptr;
    void ErasePiece() override { target->ErasePiece(); }
    void DrawPiece() override { target->DrawPiece(); }
    void RedrawField() override { target->RedrawField(); }
    void ClearField() override { target->ClearField(); }
    void FillCurtain() override { target->FillCurtain(); }
    void ClearPreview() override { target->ClearPreview(); }
    void DrawNext() override { target->DrawNext(); }
};

// What the rules need of the main window and of the rest of the program.
class Shell {
public:
    virtual ~Shell() = default;
    // The game clock. Setting the period it has changes nothing, a new period restarts the
    // count; switching it on while on changes nothing.
    virtual void SetTimerInterval(int milliseconds) = 0;
    virtual void SetTimerEnabled(bool on) = 0;
    virtual void ShowCounters(std::int32_t score, std::int32_t lines) = 0; // Label1, Label2
    virtual std::string LevelCaption() const = 0;                         // Label3
    virtual void SetLevelCaption(const std::string &caption) = 0;
    virtual Level CheckedLevel() const = 0; // the ticked item of the difficulty menu
    virtual int ReadToBottom() = 0;         // "Settings"/"ToBottom" of the options file, default 1
    virtual void CloseMusic() = 0;          // may throw; the game-over sequence holds it back
    virtual void ShowResult(const std::string &text) = 0; // modal, captioned "Kvadrol"
    virtual void EnterScore(std::int32_t score, std::int32_t lines, const std::string &level) = 0;
    virtual void ShowHiscore() = 0; // without waiting for it
    // A new game is active and about to take its first piece: the window lets go of what
    // held the last game and of its music.
    virtual void GameStarting() = 0;
};

// Time as the rules read it: the local time of day for seeding, a monotonic clock for Delay.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t MillisecondsOfDay() = 0;
    virtual std::int64_t MonotonicMicroseconds() = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t MillisecondsOfDay() override;
    std::int64_t MonotonicMicroseconds() override;
};

class Game : public Playfield {
public:
    Game(View &view, Shell &shell, Clock &clock);

    std::int32_t Interval = 500;  // gravity period in ms
    std::uint8_t StepMode = 0;    // 1: each Down press steps; 0: the release drops
    std::uint8_t Landed = 0;
    std::uint8_t GameOver = 0;

    // Start-up: reset, seed from the clock, one kind into both NextKind and CurKind.
    void StartUp();

    // "Nytt": the level and the Down key read anew, the field emptied, the counters back at 0
    // and shown, the game active, then its first piece, the one the preview showed.
    void NewGame();

    void MoveLeft();
    void MoveRight();
    void RotatePiece();
    void StepDown();
    void DropPiece();
    void Delay(std::uint16_t seconds, std::uint16_t milliseconds);

    void ReadOptions();
    void CheckLines();
    void NewPiece();
    void ShowNext();

    // Re-seeds from the time of day, then draws a kind 0..6.
    std::int32_t DrawKind();

    static std::string ResultText(std::int32_t score, std::int32_t lines);

private:
    void Seed();
    std::int32_t Draw(); // a kind 0..6 from the generator as it stands
    void EndGame();

    View &view_;
    Shell &shell_;
    Clock &clock_;
    std::mt19937 random_;
};

} // namespace kvd
