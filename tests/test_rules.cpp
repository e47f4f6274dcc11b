// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/rules.h"
#include "tests/test_rules_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <chrono>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kvd {
namespace {

using testing::Event;
using testing::kLandingPoints;
using testing::Rig;
using Cells = std::vector<std::pair<int, int>>;
using Names = std::vector<std::string>;

// The pivot comes first, in the order PieceX and PieceY store the four cells, so the expected
// lists are written pivot first.
Cells PieceCells(const Playfield &p)
{
    Cells cells;
    for (int i = 0; i < 4; ++i)
        cells.emplace_back(p.PieceX[i], p.PieceY[i]);
    return cells;
}

using Row = std::array<std::uint8_t, 10>;

// Only columns 1 to 10 are read, leaving out the wall columns 0 and 11.
Row RowAt(const Playfield &p, int y)
{
    Row row{};
    for (int x = 1; x <= 10; ++x)
        row[static_cast<std::size_t>(x - 1)] = p.At(x, y);
    return row;
}

void SetRow(Playfield &p, int y, const Row &row)
{
    for (int x = 1; x <= 10; ++x)
        p.Set(x, y, row[static_cast<std::size_t>(x - 1)]);
}

// A full row of one value with the given columns left empty.
Row FullRow(std::uint8_t value, std::initializer_list<int> holes = {})
{
    Row row;
    row.fill(value);
    // Holes are numbered 1 to 10 like columns, and a 0 cell is empty: FullRow(4, {6}) holds 4
    // everywhere except column 6.
    for (int x : holes)
        row[static_cast<std::size_t>(x - 1)] = 0;
    return row;
}

// A row that no landing fills, distinct per seed so that moved rows can be told apart.
Row Marker(std::uint8_t seed)
{
    // The two cells are three columns apart and so always distinct, which keeps the row from being
    // full; values stay between 1 and 7. For example Marker(1) puts 2 in column 2 and 4 in column
    // 5.
    Row row{};
    row[seed % 10] = static_cast<std::uint8_t>(seed % 7 + 1);
    row[(seed + 3) % 10] = static_cast<std::uint8_t>((seed + 2) % 7 + 1);
    return row;
}

// The landed piece, written into the board as StepDown writes it.
void Land(Rig &rig, int kind, int rotation, int x, int y)
{
    // Put only places the piece; writing kind + 1 into its cells makes them settled, since board
    // values are one more than the kind.
    rig.Put(kind, rotation, x, y);
    for (const auto &[cx, cy] : PieceCells(rig.game))
        rig.game.Set(cx, cy, static_cast<std::uint8_t>(kind + 1));
}

// The walls hold 1 in columns 0 and 11 over every row from -3 to 21, and row 21 is the floor
// across columns 0 to 11.
bool WallsIntact(const Playfield &p)
{
    for (int y = -3; y <= 21; ++y)
        if (p.At(0, y) != 1 || p.At(11, y) != 1)
            return false;
    for (int x = 0; x <= 11; ++x)
        if (p.At(x, 21) != 1)
            return false;
    return true;
}

class RulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.game.ResetBoard();
        rig.game.Flags.GameActive = 1;
    }
    // Delay can read the clock many times, so dropping the Clock entries leaves only the drawing
    // and shell calls in the expected lists.
    Names Calls() const { return rig.log.NamesWithout("Clock"); }
    Rig rig;
};

// ---- Start-up ---------------------------------------------------------------------------

TEST_F(RulesTest, StartUpDrawsOneKindIntoBothSlots)
{
    // Filling every cell with 3 shows that StartUp rebuilds the board: (5, 5) is empty again and
    // the walls are intact.
    rig.game.Board.fill(3);
    rig.clock.msOfDay = 12'345'678;
    rig.game.StartUp();

    EXPECT_TRUE(WallsIntact(rig.game));
    EXPECT_EQ(rig.game.At(5, 5), 0);
    EXPECT_EQ(rig.game.CurKind, rig.game.NextKind);
    EXPECT_GE(rig.game.CurKind, 0);
    EXPECT_LE(rig.game.CurKind, 6);
    EXPECT_EQ(rig.game.Rotation, 0);
    // StartUp places no piece, so all four cells stay at (0, 0).
    EXPECT_EQ(PieceCells(rig.game), (Cells(4, {0, 0})));
    EXPECT_EQ(rig.clock.dayReads, 1);
    // The day is read once, for the seed; nothing is drawn or shown.
    EXPECT_EQ(Calls(), (Names{"Day"})); // nothing drawn, nothing shown

    // The kind follows from the time of day alone.
    Rig other;
    other.clock.msOfDay = 12'345'678;
    other.game.StartUp();
    EXPECT_EQ(other.game.CurKind, rig.game.CurKind);
}

TEST_F(RulesTest, FirstPieceOfTheFirstGameIsTheStartUpKind)
{
    // The cases include midnight (0) and the last millisecond of a day. NewGame runs 555 ms later,
    // yet its first piece is still the one StartUp drew, because StartUp put the same kind into
    // both CurKind and NextKind.
    for (std::int64_t ms : {0, 1, 7, 40'000'000, 86'399'999}) {
        Rig r;
        r.clock.msOfDay = ms;
        r.game.StartUp();
        const int first = r.game.CurKind;
        r.clock.msOfDay = ms + 555;
        r.NewGame();
        EXPECT_EQ(r.game.CurKind, first) << ms;
        EXPECT_EQ(r.game.Rotation, 1);
    }
}

// "Nytt", as the window runs it after its question: the last game's piece and field go, the
// counters show 0 at once, the window is told while the game is already active (the stop of
// its music goes through only for an active game), and the first piece is the one the preview
// showed, at the new level's pace.
TEST_F(RulesTest, NewGameClearsShowsZeroCountersAndTakesThePreviewedPiece)
{
    // The previous game leaves a landed T in row 20, nonzero counters and GameOver set, so each
    // reset can be checked.
    Land(rig, 2, 1, 5, 20);
    rig.game.Score = 61;
    rig.game.Lines = 1;
    rig.game.GameOver = 1;
    rig.game.NextKind = 4;
    rig.shell.level = Level::Expert;
    rig.log.Clear();
    rig.NewGame();

    Names calls;
    // Day readings are dropped as well, leaving only the calls that change what is shown or timed.
    for (const Event &e : rig.log.events)
        if (e.name != "Clock" && e.name != "Day")
            calls.push_back(e.name);
    EXPECT_EQ(calls, (Names{"SetLevelCaption", "ErasePiece", "ClearField", "ShowCounters", "GameStarting",
                            "SetTimerInterval", "TimerOn", "ClearPreview", "DrawNext", "DrawPiece"}));
    for (const Event &e : rig.log.events) {
        if (e.name == "ShowCounters") {
            // ShowCounters logs the score and the lines as "score/lines".
            EXPECT_EQ(e.text, "0/0");
        }
        if (e.name == "GameStarting") {
            EXPECT_EQ(e.gameActive, 1);
            EXPECT_EQ(e.playMusic, 0);
        }
    }
    EXPECT_EQ(rig.game.At(5, 20), 0) << "the last game's cells are left";
    EXPECT_EQ(rig.game.CurKind, 4);
    EXPECT_EQ(rig.game.GameOver, 0);
    EXPECT_EQ(rig.game.Flags.GameActive, 1);
    EXPECT_EQ(rig.shell.caption, "Expert");
    // Expert's period is 250 ms, set before the timer is switched on.
    EXPECT_EQ(rig.shell.timerInterval, 250);
    EXPECT_TRUE(rig.shell.timerOn);
}

// ---- Random supply ----------------------------------------------------------------------

TEST_F(RulesTest, EverySpawnReseedsFromTheTimeOfDay)
{
    // With the clock standing still every spawn draws the same kind.
    rig.clock.msOfDay = 4242;
    rig.game.NextKind = 0;
    std::vector<int> drawn;
    for (int i = 0; i < 6; ++i) {
        rig.game.ResetBoard();
        // Each NewPiece reads the day, reseeds and draws the following kind, so with the reading
        // fixed at 4242 the same draw repeats.
        rig.game.NewPiece();
        drawn.push_back(rig.game.NextKind);
    }
    EXPECT_EQ(drawn, std::vector<int>(6, drawn[0]));
    // The seed is read after the timer is set and before the preview is cleared.
    const Names calls = Calls();
    // The log accumulates across spawns, so only the first spawn's six calls are compared.
    EXPECT_EQ(Names(calls.begin(), calls.begin() + 6),
              (Names{"SetTimerInterval", "TimerOn", "Day", "ClearPreview", "DrawNext", "DrawPiece"}));
}

TEST_F(RulesTest, KindsAreEquallyLikelyOverTimesOfDay)
{
    std::array<int, 7> counts{};
    // 70,000 readings spaced 1234 ms apart reach 86,378,766, still within one day; each kind
    // expects 10,000 draws and may stray by less than 500.
    for (std::int64_t ms = 0; ms < 70'000; ++ms) {
        rig.clock.msOfDay = ms * 1234;
        const int kind = rig.game.DrawKind();
        ASSERT_GE(kind, 0);
        ASSERT_LE(kind, 6);
        ++counts[static_cast<std::size_t>(kind)];
    }
    for (int k = 0; k < 7; ++k) {
        EXPECT_GT(counts[static_cast<std::size_t>(k)], 9'500) << k;
        EXPECT_LT(counts[static_cast<std::size_t>(k)], 10'500) << k;
    }
}

// ---- Options ----------------------------------------------------------------------------

TEST_F(RulesTest, ReadOptionsTakesLevelAndDropBehaviour)
{
    struct Case {
        Level level;
        int toBottom;
        int interval;
        const char *caption;
        int stepMode;
    };
    // Only toBottom equal to 1 selects StepMode 0, while 0, 2 and -1 all give 1; the intervals are
    // 250, 500 and 1000 ms for Expert, Normal and Beginner.
    const Case cases[] = {
        {Level::Expert, 1, 250, "Expert", 0},       {Level::Normal, 0, 500, "Normal", 1},
        {Level::Beginner, 2, 1000, "Nybörjare", 1}, {Level::Normal, -1, 500, "Normal", 1},
        {Level::Beginner, 1, 1000, "Nybörjare", 0},
    };
    for (const auto &c : cases) {
        rig.shell.level = c.level;
        rig.shell.toBottom = c.toBottom;
        // Interval starts at 7 to show that ReadOptions overwrites it.
        rig.game.Interval = 7;
        rig.game.ReadOptions();
        EXPECT_EQ(rig.game.Interval, c.interval);
        EXPECT_EQ(rig.shell.caption, c.caption);
        EXPECT_EQ(rig.game.StepMode, c.stepMode) << c.toBottom;
    }
}

// ---- Motion -----------------------------------------------------------------------------

TEST_F(RulesTest, SideStepsStopAtTheWallsEvenInHiddenRows)
{
    rig.Put(0, 1, 6, 0); // straight as it spawns: columns 4 to 7 of row 0
    for (int i = 0; i < 3; ++i)
        rig.game.MoveLeft();
    // Three left steps move the pivot from 6 to 3 and the cells to columns 1 to 4.
    EXPECT_EQ(PieceCells(rig.game), (Cells{{3, 0}, {1, 0}, {2, 0}, {4, 0}}));
    rig.log.Clear();
    // The wall column 0 holds 1, so the fourth step is refused and nothing is erased or drawn.
    rig.game.MoveLeft();
    EXPECT_EQ(PieceCells(rig.game), (Cells{{3, 0}, {1, 0}, {2, 0}, {4, 0}}));
    EXPECT_TRUE(rig.log.events.empty());

    for (int i = 0; i < 6; ++i)
        rig.game.MoveRight();
    // Six right steps bring the pivot to 9 and the right end to column 10, next to the wall at 11.
    EXPECT_EQ(PieceCells(rig.game), (Cells{{9, 0}, {7, 0}, {8, 0}, {10, 0}}));
    rig.log.Clear();
    rig.game.MoveRight();
    EXPECT_TRUE(rig.log.events.empty());
    EXPECT_EQ(PieceCells(rig.game), (Cells{{9, 0}, {7, 0}, {8, 0}, {10, 0}}));
}

TEST_F(RulesTest, SettledCellsRefuseSideStepsWithoutDrawing)
{
    rig.Put(2, 1, 5, 10); // T: (5,10) (4,10) (5,11) (6,10)
    rig.game.Set(4, 11, 2); // left of the T's stem
    rig.game.Set(7, 10, 2); // right of its right arm
    rig.log.Clear();
    const Cells before = PieceCells(rig.game);
    rig.game.MoveLeft();
    rig.game.MoveRight();
    // A blocked step changes no cell and logs nothing, not even an erase.
    EXPECT_EQ(PieceCells(rig.game), before);
    EXPECT_TRUE(rig.log.events.empty());
}

TEST_F(RulesTest, AStepIsEraseAtTheOldCellsThenDrawAtTheNew)
{
    rig.Put(3, 1, 5, 10); // L: (5,10) (4,10) (6,10) (6,11)
    rig.log.Clear();
    rig.game.MoveLeft();
    rig.game.MoveRight();
    rig.game.StepDown();
    const auto &e = rig.log.events;
    // Each accepted move erases at the old cells and then draws at the new ones; a step down
    // behaves like a side step while the cells below are free.
    ASSERT_EQ(rig.log.Names(), (Names{"ErasePiece", "DrawPiece", "ErasePiece", "DrawPiece", "ErasePiece", "DrawPiece"}));
    EXPECT_EQ(e[0].Cells(), (Cells{{5, 10}, {4, 10}, {6, 10}, {6, 11}}));
    EXPECT_EQ(e[1].Cells(), (Cells{{4, 10}, {3, 10}, {5, 10}, {5, 11}}));
    EXPECT_EQ(e[2].Cells(), e[1].Cells());
    EXPECT_EQ(e[3].Cells(), e[0].Cells());
    EXPECT_EQ(e[4].Cells(), e[0].Cells());
    EXPECT_EQ(e[5].Cells(), (Cells{{5, 11}, {4, 11}, {6, 11}, {6, 12}}));
    // Row 12 had room, so the step down did not land the piece.
    EXPECT_EQ(rig.game.Landed, 0);
}

TEST_F(RulesTest, RefusedTurnStillErasesAndDraws)
{
    rig.Put(0, 2, 1, 10); // upright straight in column 1
    rig.log.Clear();
    rig.game.RotatePiece();
    // The turn is refused next to the wall, so Rotation stays 2 and the cells do not change.
    EXPECT_EQ(rig.game.Rotation, 2);
    EXPECT_EQ(PieceCells(rig.game), (Cells{{1, 10}, {1, 8}, {1, 9}, {1, 11}}));
    // A refused turn still logs one erase and one draw, both at the unchanged cells.
    EXPECT_EQ(rig.log.Names(), (Names{"ErasePiece", "DrawPiece"}));
    EXPECT_EQ(rig.log.events[1].Cells(), rig.log.events[0].Cells());
}

TEST_F(RulesTest, TurnCyclesThroughFourStatesAndIsBlockedBySettledCells)
{
    rig.Put(3, 1, 5, 10);
    std::vector<int> rotations;
    for (int i = 0; i < 5; ++i) {
        rig.game.RotatePiece();
        rotations.push_back(rig.game.Rotation);
    }
    // Rotation runs from 1 to 4 and wraps back to 1, so five turns from 1 end at 2.
    EXPECT_EQ(rotations, (std::vector<int>{2, 3, 4, 1, 2}));
    EXPECT_EQ(PieceCells(rig.game), (Cells{{5, 10}, {5, 9}, {5, 11}, {6, 9}}));

    rig.game.Set(4, 9, 6); // L in rotation 3 needs (-1, -1)
    rig.game.RotatePiece();
    EXPECT_EQ(rig.game.Rotation, 2);
    EXPECT_EQ(PieceCells(rig.game), (Cells{{5, 10}, {5, 9}, {5, 11}, {6, 9}}));
}

TEST_F(RulesTest, TurningTheSquareChangesRotationOnly)
{
    rig.Put(1, 1, 5, 10);
    // The square's cells are the same in every rotation, so each turn keeps them.
    const Cells cells = PieceCells(rig.game);
    for (int want : {2, 3, 4, 1}) {
        rig.game.RotatePiece();
        EXPECT_EQ(rig.game.Rotation, want);
        EXPECT_EQ(PieceCells(rig.game), cells);
    }
}

TEST_F(RulesTest, LandingWritesThePieceThenClearsThenSpawns)
{
    // Row 20 lacks only column 6, which the T's stem at (6, 20) fills on landing.
    SetRow(rig.game, 20, FullRow(4, {6}));
    rig.Put(2, 1, 6, 19); // T: (6,19) (5,19) (6,20) (7,19)
    rig.game.NextKind = 3;
    rig.log.Clear();
    rig.game.StepDown();

    EXPECT_EQ(rig.game.Landed, 1);
    // No drawing for the landing itself; one cleared row; then the next piece.
    EXPECT_EQ(Calls(), (Names{"ClearField", "ShowCounters", "RedrawField", "SetTimerInterval", "TimerOn", "Day",
                              "ClearPreview", "DrawNext", "DrawPiece"}));
    // The row above the cleared one came down with the T's three cells in it.
    EXPECT_EQ(RowAt(rig.game, 20), (Row{0, 0, 0, 0, 3, 3, 3, 0, 0, 0}));
    // A landing that removes one row scores 21 in all.
    EXPECT_EQ(rig.game.Score, 21);
    // The spawn takes NextKind 3 as the new current kind.
    EXPECT_EQ(rig.game.CurKind, 3);
}

TEST_F(RulesTest, LandingWithoutClearScoresOnePointAndRewritesTheLabels)
{
    rig.game.Score = 40;
    rig.game.Lines = 3;
    rig.Put(6, 2, 4, 19); // mirrored skew upright: (4,19) (4,18) (5,19) (5,20)
    rig.log.Clear();
    rig.game.StepDown();

    // Board values are kind + 1, so kind 6 writes 7.
    for (const auto &[x, y] : Cells{{4, 19}, {4, 18}, {5, 19}, {5, 20}})
        EXPECT_EQ(rig.game.At(x, y), 7) << x << "," << y;
    EXPECT_EQ(rig.game.Score, 41);
    EXPECT_EQ(rig.game.Lines, 3);
    // The shell shows the new counters at once.
    EXPECT_EQ(rig.shell.shownScore, 41);
    EXPECT_EQ(rig.shell.shownLines, 3);
    EXPECT_EQ(rig.log.Count("ClearField"), 0);
    EXPECT_EQ(rig.log.Count("RedrawField"), 0);
    // No row was full, so ShowCounters is the first call.
    EXPECT_EQ(Calls().front(), "ShowCounters");
}

TEST_F(RulesTest, PieceMayLandInTheHiddenRows)
{
    rig.game.Set(4, 1, 1);
    rig.Put(3, 2, 4, -1); // L upright: (4,-1) (4,-2) (4,0) (5,-2), resting on (4,1)
    rig.game.NextKind = 2;
    rig.game.StepDown();
    EXPECT_EQ(rig.game.Landed, 1);
    for (const auto &[x, y] : Cells{{4, -1}, {4, -2}, {4, 0}, {5, -2}})
        EXPECT_EQ(rig.game.At(x, y), 4) << x << "," << y;
    // A landing that removes nothing scores one point.
    EXPECT_EQ(rig.game.Score, 1);
    EXPECT_EQ(rig.game.Flags.GameActive, 1); // the T's spawn cells are still free
}

// ---- Drop and Delay ---------------------------------------------------------------------

TEST_F(RulesTest, DropOfARestingPieceLandsAfterOneWait)
{
    rig.Put(1, 1, 5, 20); // square on the floor
    rig.game.NextKind = 4;
    rig.log.Clear();
    rig.game.DropPiece();
    const Names names = rig.log.NamesWithout("Day");
    ASSERT_GE(names.size(), 3u);
    // The drop waits once (two Clock reads, the start and the ending reading) before trying a
    // step; the square cannot move, so it lands and the counters are shown.
    EXPECT_EQ(Names(names.begin(), names.begin() + 3), (Names{"Clock", "Clock", "ShowCounters"}));
    EXPECT_EQ(rig.log.Count("Clock"), 2);
    EXPECT_EQ(rig.game.CurKind, 4); // the next piece came inside the drop
}

TEST_F(RulesTest, DropWaitsBeforeEveryStep)
{
    // The square's cells are (5, 18), (4, 17), (4, 18) and (5, 17); two steps succeed and the
    // third try lands it, so there are three waits and six Clock reads.
    rig.Put(1, 1, 5, 18);
    rig.log.Clear();
    rig.game.DropPiece();
    const Names names = rig.log.NamesWithout("Day");
    EXPECT_EQ(Names(names.begin(), names.begin() + 9), (Names{"Clock", "Clock", "ErasePiece", "DrawPiece", "Clock",
                                                              "Clock", "ErasePiece", "DrawPiece", "Clock"}));
    EXPECT_EQ(rig.log.Count("Clock"), 6);
    // Value 2 is kind 1 + 1, at the square's lowest right cell (5, 20).
    EXPECT_EQ(rig.game.At(5, 20), 2);
    EXPECT_EQ(rig.game.Landed, 1);
}

TEST_F(RulesTest, DelayEndsAtTheFirstReadingAtLeastTheSpanAfterTheStart)
{
    // Readings are monotonic microseconds handed out in order; the wait ends at the first reading
    // at least seconds * 1,000,000 + ms * 1000 after the first one.
    struct Case {
        std::uint16_t seconds;
        std::uint16_t ms;
        std::vector<std::int64_t> readings;
        long reads; // readings taken until the wait ends
    };
    // With 1 ms from a start of 1000 the target is 2000: 1500 and 1999 fall short, and 2000 ends
    // the wait at the fourth read. With 2 s 500 ms from 10 the target is 2,500,010, which
    // 2,500,009 misses by one. A zero span ends at the second reading.
    const Case cases[] = {
        {0, 1, {1000, 1500, 1999, 2000, 9000}, 4},
        {0, 1, {1000, 2001, 9000}, 2},
        {0, 1, {5, 5, 5, 1005, 9000}, 4},
        {2, 500, {10, 2'500'009, 2'500'010, 9'000'000}, 3},
        {0, 0, {10, 10, 9000}, 2},
        {59, 999, {0, 59'998'999, 59'999'000, 99'000'000}, 3},
    };
    for (const auto &c : cases) {
        testing::FakeClock clock;
        clock.scripted.assign(c.readings.begin(), c.readings.end());
        Game game(rig.view, rig.shell, clock);
        game.Delay(c.seconds, c.ms);
        EXPECT_EQ(clock.monotonicReads, c.reads) << c.seconds << "s " << c.ms << "ms";
    }
}

TEST_F(RulesTest, DelayEndsAcrossMidnight)
{
    testing::FakeClock clock;
    clock.msOfDay = 86'399'999; // the time of day wraps to 0 a millisecond later
    clock.dayFollowsMonotonic = true;
    // With readings 250 microseconds apart, a 1 ms wait ends at the fifth read: the start plus
    // four steps of 250.
    clock.step = 250;
    Game game(rig.view, rig.shell, clock);
    game.Delay(0, 1);
    EXPECT_EQ(clock.monotonicReads, 5);
    EXPECT_EQ(clock.dayReads, 0); // the wall clock plays no part in the wait
}

TEST(SystemClockTest, ReadsTheTimeOfDayAndWaitsOnTheMonotonicClock)
{
    SystemClock clock;
    const auto ms = clock.MillisecondsOfDay();
    EXPECT_GE(ms, 0);
    // The time of day is in [0, 86,400,000) milliseconds.
    EXPECT_LT(ms, 86'400'000);

    const auto t0 = clock.MonotonicMicroseconds();
    const auto t1 = clock.MonotonicMicroseconds();
    // Two successive monotonic readings never go backwards.
    EXPECT_GE(t1, t0);

    testing::Log log;
    testing::RecordingView view(log);
    testing::ScriptedShell shell(log);
    Game game(view, shell, clock);
    const auto start = std::chrono::steady_clock::now();
    game.Delay(0, 3);
    // The lower bound is one microsecond under the 3 ms span.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(2999));
}

// ---- Line clearing ----------------------------------------------------------------------

struct ClearCase {
    // prepare builds the board and lands a piece, cleared is the number of rows expected to go,
    // and check inspects the rows afterwards.
    const char *name;
    std::function<void(Rig &)> prepare;
    int cleared;
    std::function<void(const Playfield &)> check;
};

TEST_F(RulesTest, CheckLinesRemovesTheFullRows)
{
    const std::vector<ClearCase> cases = {
        {"one row",
         [](Rig &r) {
             // Row 20 lacks columns 1 to 3, and the straight landing over columns 1 to 4 completes
             // it, so Marker(1) drops from row 19 to row 20.
             SetRow(r.game, 19, Marker(1));
             SetRow(r.game, 20, FullRow(5, {1, 2, 3}));
             Land(r, 0, 1, 3, 20); // straight: columns 1 to 4 of row 20
         },
         1,
         [](const Playfield &p) {
             EXPECT_EQ(RowAt(p, 20), Marker(1));
             EXPECT_EQ(RowAt(p, 19), Row{});
         }},
        {"two rows with one between",
         [](Rig &r) {
             SetRow(r.game, 15, Marker(2));
             SetRow(r.game, 16, Marker(3));
             SetRow(r.game, 17, Marker(4));
             // Rows 18 and 20 lack only column 10, and row 19 also lacks column 1 and so stays;
             // the upright straight fills column 10 of rows 17 to 20.
             SetRow(r.game, 18, FullRow(2, {10}));
             SetRow(r.game, 19, FullRow(3, {1, 10}));
             SetRow(r.game, 20, FullRow(4, {10}));
             Land(r, 0, 2, 10, 19); // upright straight: column 10, rows 17 to 20
         },
         2,
         [](const Playfield &p) {
             // Row 19 drops one row into row 20 with the straight's 1 in column 10, and row 17's
             // marker, which also has that 1, drops two rows.
             Row between = FullRow(3, {1});
             between[9] = 1;
             EXPECT_EQ(RowAt(p, 20), between); // down by one
             Row top = Marker(4);
             top[9] = 1;
             EXPECT_EQ(RowAt(p, 19), top); // down by two
             EXPECT_EQ(RowAt(p, 18), Marker(3));
             EXPECT_EQ(RowAt(p, 17), Marker(2));
             EXPECT_EQ(RowAt(p, 16), Row{});
         }},
        {"upright straight, four rows",
         [](Rig &r) {
             SetRow(r.game, 14, Marker(5));
             SetRow(r.game, 15, Marker(6));
             SetRow(r.game, 16, Marker(7));
             // Rows 17 to 20 each lack column 10 and hold values 3 to 6; the straight completes
             // all four, so every marker drops by four.
             for (int y = 17; y <= 20; ++y)
                 SetRow(r.game, y, FullRow(static_cast<std::uint8_t>(y - 14), {10}));
             Land(r, 0, 2, 10, 19);
         },
         4,
         [](const Playfield &p) {
             EXPECT_EQ(RowAt(p, 20), Marker(7));
             EXPECT_EQ(RowAt(p, 19), Marker(6));
             EXPECT_EQ(RowAt(p, 18), Marker(5));
             for (int y = -3; y <= 17; ++y)
                 EXPECT_EQ(RowAt(p, y), Row{}) << y;
         }},
        {"three rows, the last found in the second pass",
         [](Rig &r) {
             SetRow(r.game, 17, Marker(8));
             // The mirrored L fills column 5 of rows 18 to 20 and column 4 of row 18, completing
             // all three rows, so the markers in rows 17 and 16 drop by three.
             SetRow(r.game, 18, FullRow(6, {4, 5}));
             SetRow(r.game, 19, FullRow(6, {5}));
             SetRow(r.game, 20, FullRow(6, {5}));
             SetRow(r.game, 16, Marker(9));
             Land(r, 4, 4, 5, 19); // mirrored L: (5,19) (4,18) (5,18) (5,20)
         },
         3,
         [](const Playfield &p) {
             EXPECT_EQ(RowAt(p, 20), Marker(8));
             EXPECT_EQ(RowAt(p, 19), Marker(9));
             EXPECT_EQ(RowAt(p, 18), Row{});
         }},
        {"full hidden row 0",
         [](Rig &r) {
             SetRow(r.game, -2, Marker(10));
             SetRow(r.game, -1, Marker(11));
             SetRow(r.game, 0, FullRow(2, {4, 5, 6, 7}));
             // Each of rows 1 to 20 keeps a hole at column y % 10 + 1, so none is full; row 1's
             // hole is column 2.
             for (int y = 1; y <= 20; ++y)
                 SetRow(r.game, y, FullRow(1, {y % 10 + 1}));
             Land(r, 0, 1, 6, 0); // straight as spawned
         },
         1,
         [](const Playfield &p) {
             EXPECT_EQ(RowAt(p, 0), Marker(11));
             EXPECT_EQ(RowAt(p, -1), Marker(10)); // row -2 is copied down and stays
             EXPECT_EQ(RowAt(p, -2), Marker(10));
             EXPECT_EQ(RowAt(p, 1), FullRow(1, {2}));
         }},
        {"full hidden row -1",
         [](Rig &r) {
             SetRow(r.game, -2, Marker(12));
             SetRow(r.game, -1, FullRow(3, {5, 6}));
             SetRow(r.game, 0, FullRow(2, {5, 6}));
             Land(r, 1, 1, 6, 0); // square: (6,0) (5,-1) (5,0) (6,-1)
         },
         2,
         [](const Playfield &p) {
             // Row 0 (the pivot's) goes first; full row -1 drops into it and goes at the
             // look at the third cell, which lies in row 0 too.
             EXPECT_EQ(RowAt(p, 0), Marker(12));
             EXPECT_EQ(RowAt(p, -1), Marker(12));
             EXPECT_EQ(RowAt(p, -2), Marker(12));
         }},
        {"full row -2, which play cannot build",
         [](Rig &r) {
             SetRow(r.game, -2, FullRow(2, {6}));
             Land(r, 0, 2, 6, 0); // upright straight: column 6, rows -2 to 1
         },
         3, // the row cannot move, so every look at it counts it again
         [](const Playfield &p) {
             EXPECT_EQ(RowAt(p, -2), (Row{2, 2, 2, 2, 2, 1, 2, 2, 2, 2}));
             EXPECT_EQ(RowAt(p, -1), (Row{0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
         }},
    };

    for (const auto &c : cases) {
        Rig r;
        r.game.ResetBoard();
        // Each case gets a fresh Rig. Score is set to 10 after prepare so that only the points of
        // this CheckLines are measured, and the log is cleared so that only its calls remain.
        c.prepare(r);
        r.game.Score = 10;
        r.game.Lines = 0;
        r.log.Clear();
        r.game.CheckLines();
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.game.Lines, c.cleared);
        // kLandingPoints gives the whole award of one landing by the number of rows cleared.
        EXPECT_EQ(r.game.Score, 10 + kLandingPoints[static_cast<std::size_t>(c.cleared)]);
        // One ClearField per removed row, then the counters and a single redraw.
        Names want(static_cast<std::size_t>(c.cleared), "ClearField");
        want.push_back("ShowCounters");
        want.push_back("RedrawField");
        EXPECT_EQ(r.log.Names(), want);
        EXPECT_EQ(r.shell.shownScore, r.game.Score);
        EXPECT_EQ(r.shell.shownLines, r.game.Lines);
        // Removing rows must not shift the walls or the floor.
        EXPECT_TRUE(WallsIntact(r.game));
        c.check(r.game);
    }
}

TEST_F(RulesTest, EndlessRefillFromRowMinus2ScoresAsFourRows)
{
    // A full row -2 copies itself into row -1 at every removal, so a landing on such a
    // prepared board counts more than four rows; it must not read past the points.
    SetRow(rig.game, -2, FullRow(2, {6}));
    SetRow(rig.game, 0, FullRow(2, {6}));
    SetRow(rig.game, 1, FullRow(2, {6}));
    Land(rig, 0, 2, 6, 0);
    rig.game.CheckLines();
    // Ten rows are counted, yet 301 is the same total a four-row landing reaches from 0.
    EXPECT_EQ(rig.game.Lines, 10);
    EXPECT_EQ(rig.game.Score, 301);
    EXPECT_TRUE(WallsIntact(rig.game));
}

TEST_F(RulesTest, PointsByRowsCleared)
{
    for (int rows = 0; rows <= 4; ++rows) {
        Rig r;
        r.game.ResetBoard();
        // For rows = 0 no row is set; otherwise rows 21 - rows to 20 lack only column 10, which
        // the upright straight fills.
        for (int y = 21 - rows; y <= 20; ++y)
            SetRow(r.game, y, FullRow(1, {10}));
        Land(r, 0, 2, 10, 19);
        r.game.CheckLines();
        // 1 point for a landing alone, and 21, 61, 141 and 301 for one to four rows.
        const std::array<int, 5> points{1, 21, 61, 141, 301};
        EXPECT_EQ(r.game.Score, points[static_cast<std::size_t>(rows)]) << rows;
        EXPECT_EQ(r.game.Lines, rows);
    }
}

// Clears one row with Lines and Interval set as given; returns the new Interval.
int IntervalAfterOneRow(int lines, int interval)
{
    Rig r;
    r.game.ResetBoard();
    // Row 20 lacks columns 1 to 4 and the straight lands over them, so exactly one row goes and
    // Lines moves from lines to lines + 1.
    SetRow(r.game, 20, FullRow(1, {1, 2, 3, 4}));
    Land(r, 0, 1, 3, 20);
    r.game.Lines = lines;
    r.game.Interval = interval;
    r.game.CheckLines();
    return r.game.Interval;
}

TEST_F(RulesTest, SpeedUpRoundsHalvesToEven)
{
    // Each pair is the interval before and after, 90% rounded half to even: 225 * 0.9 = 202.5
    // gives 202, 295 * 0.9 = 265.5 gives 266, 5 * 0.9 = 4.5 gives 4, and 4 * 0.9 = 3.6 rounds back
    // up to 4.
    const std::pair<int, int> table[] = {{225, 202}, {295, 266}, {185, 166}, {5, 4}, {4, 4},
                                         {250, 225}, {500, 450}, {1000, 900}, {6, 5}, {15, 14},
                                         {25, 22},   {35, 32},   {45, 40},   {55, 50}};
    for (const auto &[before, after] : table)
        EXPECT_EQ(IntervalAfterOneRow(9, before), after) << before;
    // The speed-up comes when Lines reaches a multiple of ten: 9 to 10 triggers it, while 10 to 11
    // and 0 to 1 do not.
    EXPECT_EQ(IntervalAfterOneRow(10, 225), 225); // only the tenth row counts
    EXPECT_EQ(IntervalAfterOneRow(0, 225), 225);
}

// Nearest integer of n * 9 / 10 in exact integers, a half to the even one.
int NinetyPercent(int n)
{
    // For n = 225, 2025 gives q = 202 and rest 5 with q even, so 202; for n = 295, 2655 gives q =
    // 265 and rest 5 with q odd, so 266.
    const int q = n * 9 / 10;
    const int rest = n * 9 % 10;
    if (rest > 5 || (rest == 5 && q % 2 == 1))
        return q + 1;
    return q;
}

TEST_F(RulesTest, SpeedUpSequencesEndAtFour)
{
    const std::map<int, std::vector<int>> starts = {
        {250, {225, 202, 182, 164, 148, 133, 120, 108, 97, 87}},
        {500, {450, 405, 364, 328, 295, 266, 239, 215, 194, 175}},
        {1000, {900, 810, 729, 656, 590, 531, 478, 430, 387, 348}},
    };
    for (const auto &[start, head] : starts) {
        std::vector<int> seen;
        int interval = start;
        // 80 clears are more than enough to take 1000 down to 4, where the value then stays.
        for (int step = 0; step < 80; ++step) {
            const int next = IntervalAfterOneRow(9, interval);
            ASSERT_EQ(next, NinetyPercent(interval)) << interval;
            seen.push_back(next);
            interval = next;
        }
        EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 10), head) << start;
        EXPECT_EQ(seen.back(), 4);
        // The tail runs ..., 7, 6, 5, 4 and stays.
        const auto four = std::find(seen.begin(), seen.end(), 4);
        // The first 4 must have three values before it; 8 * 0.9 = 7.2 gives 7, then 6.3 gives 6,
        // 5.4 gives 5 and 4.5 gives 4.
        ASSERT_GE(four - seen.begin(), 3);
        EXPECT_EQ(std::vector<int>(four - 3, four + 1), (std::vector<int>{7, 6, 5, 4}));
        EXPECT_TRUE(std::all_of(four, seen.end(), [](int v) { return v == 4; }));
    }
}

TEST_F(RulesTest, SpeedUpOncePerTenRowsWithinOneLanding)
{
    struct Case {
        int linesBefore;
        int rows;
        int interval;
        int want;
    };
    const Case cases[] = {
        {9, 2, 500, 450},   // 9 -> 11: once, at 10
        {18, 3, 500, 450},  // 18 -> 21: once, at 20
        {6, 4, 500, 450},   // 6 -> 10
        {10, 4, 500, 500},  // 10 -> 14: none
        {9, 1, 250, 225},   // the Expert level's tenth row
        {19, 1, 225, 202},  // and its twentieth
    };
    for (const auto &c : cases) {
        Rig r;
        r.game.ResetBoard();
        // Rows 21 - rows to 20 lack only column 10, and the rows from 17 up to those lack columns
        // 1 and 10, so the straight, which fills column 10 of rows 17 to 20, completes exactly
        // `rows` rows.
        for (int y = 21 - c.rows; y <= 20; ++y)
            SetRow(r.game, y, FullRow(1, {10}));
        for (int y = 17; y < 21 - c.rows; ++y)
            SetRow(r.game, y, FullRow(1, {1, 10}));
        Land(r, 0, 2, 10, 19);
        r.game.Lines = c.linesBefore;
        r.game.Interval = c.interval;
        r.game.CheckLines();
        EXPECT_EQ(r.game.Lines, c.linesBefore + c.rows);
        EXPECT_EQ(r.game.Interval, c.want) << c.linesBefore << "+" << c.rows;
    }
}

TEST_F(RulesTest, ExpertSpeedsUpAtTenAndTwentyRowsAndTheNextPieceTakesIt)
{
    // NewGame at Expert sets the starting period of 250 ms.
    rig.shell.level = Level::Expert;
    rig.NewGame();
    EXPECT_EQ(rig.shell.timerInterval, 250);
    std::vector<int> periods;
    for (int row = 0; row < 20; ++row) {
        // Each pass resets the board and sets Lines to the pass number, then removes one row; the
        // period the shell holds after the following spawn shows whether a speed-up took effect.
        rig.game.ResetBoard();
        rig.game.Flags.GameActive = 1;
        rig.game.Lines = row;
        SetRow(rig.game, 20, FullRow(1, {1, 2, 3, 4}));
        rig.Put(0, 1, 3, 20);
        rig.game.StepDown(); // lands on the floor at once
        periods.push_back(rig.shell.timerInterval);
    }
    EXPECT_EQ(periods[8], 250);
    EXPECT_EQ(periods[9], 225);
    EXPECT_EQ(periods[18], 225);
    EXPECT_EQ(periods[19], 202);
    EXPECT_EQ(rig.game.Lines, 20);
}

// ---- Piece supply and preview -----------------------------------------------------------

const std::array<Cells, 7> kSpawnCells = {{
    {{6, 0}, {4, 0}, {5, 0}, {7, 0}},
    {{6, 0}, {5, -1}, {5, 0}, {6, -1}},
    {{6, 0}, {5, 0}, {6, 1}, {7, 0}},
    {{6, 0}, {5, 0}, {7, 0}, {7, 1}},
    {{6, 0}, {5, 0}, {5, 1}, {7, 0}},
    {{6, 0}, {5, 0}, {6, 1}, {7, 1}},
    {{6, 0}, {5, 1}, {6, 1}, {7, 0}},
}};

// Each preview shape is its spawn shape moved by (-2, +3), with the pivot at (4, 3); the square is
// moved by (-2, +4) instead, so that its top row, one above its pivot, is row 3.
const std::array<Cells, 7> kPreviewCells = {{
    {{4, 3}, {2, 3}, {3, 3}, {5, 3}},
    {{4, 4}, {3, 3}, {3, 4}, {4, 3}},
    {{4, 3}, {3, 3}, {4, 4}, {5, 3}},
    {{4, 3}, {3, 3}, {5, 3}, {5, 4}},
    {{4, 3}, {3, 3}, {3, 4}, {5, 3}},
    {{4, 3}, {3, 3}, {4, 4}, {5, 4}},
    {{4, 3}, {3, 4}, {4, 4}, {5, 3}},
}};

TEST_F(RulesTest, SpawnPlacesEveryKindAtTheTop)
{
    for (int kind = 0; kind < 7; ++kind) {
        Rig r;
        r.game.ResetBoard();
        // Interval and Rotation start at odd values to show that NewPiece passes Interval to the
        // timer and resets Rotation to 1.
        r.game.Interval = 333;
        r.game.NextKind = kind;
        r.game.Rotation = 3;
        r.game.NewPiece();
        SCOPED_TRACE(kind);
        EXPECT_EQ(r.game.CurKind, kind);
        EXPECT_EQ(r.game.Rotation, 1);
        EXPECT_EQ(PieceCells(r.game), kSpawnCells[static_cast<std::size_t>(kind)]);
        EXPECT_EQ(r.game.GameOver, 0);
        EXPECT_EQ(r.shell.timerInterval, 333);
        EXPECT_TRUE(r.shell.timerOn);

        const auto &events = r.log.events;
        const Names calls = r.log.NamesWithout("Day");
        ASSERT_EQ(calls, (Names{"SetTimerInterval", "TimerOn", "ClearPreview", "DrawNext", "DrawPiece"}));
        // The last two events are DrawNext and then DrawPiece; by DrawNext, CurKind already holds
        // the spawned kind and NextKind the new draw.
        const Event &next = events[events.size() - 2];
        const Event &piece = events.back();
        // The preview showed the new next kind, at its own cells, before the spawn placement.
        EXPECT_EQ(next.curKind, kind);
        EXPECT_EQ(next.nextKind, r.game.NextKind);
        EXPECT_EQ(next.Cells(), kPreviewCells[static_cast<std::size_t>(r.game.NextKind)]);
        EXPECT_EQ(piece.Cells(), kSpawnCells[static_cast<std::size_t>(kind)]);
        EXPECT_EQ(r.log.Count("DrawNext"), 1);
    }
}

TEST_F(RulesTest, PreviewCellsOfEveryKind)
{
    for (int kind = 0; kind < 7; ++kind) {
        Rig r;
        r.game.NextKind = kind;
        // Rotation is set to 2 to show that ShowNext draws the preview cells without changing it.
        r.game.Rotation = 2;
        r.game.ShowNext();
        ASSERT_EQ(r.log.Names(), (Names{"DrawNext"}));
        EXPECT_EQ(r.log.events[0].Cells(), kPreviewCells[static_cast<std::size_t>(kind)]) << kind;
        EXPECT_EQ(r.game.Rotation, 2) << kind; // the preview leaves the rotation alone
    }
}

TEST_F(RulesTest, TimerPeriodIsSetBeforeItIsSwitchedOn)
{
    rig.game.Interval = 777;
    rig.game.NewPiece();
    ASSERT_GE(rig.log.events.size(), 2u);
    EXPECT_EQ(rig.log.events[0].name, "SetTimerInterval");
    // The period is logged as text, here "777".
    EXPECT_EQ(rig.log.events[0].text, "777");
    EXPECT_EQ(rig.log.events[1].name, "TimerOn");
}

TEST_F(RulesTest, FreeSpawnNeverEndsTheGameEvenIfItCannotMove)
{
    // Everything but the spawn cells of the T is taken.
    for (int y = -3; y <= 20; ++y)
        for (int x = 1; x <= 10; ++x)
            rig.game.Set(x, y, 5);
    // The emptied cells are exactly the T's spawn cells, so the T fits at its spawn with no free
    // cell beside or below it.
    for (const auto &[x, y] : kSpawnCells[2])
        rig.game.Set(x, y, 0);
    rig.game.NextKind = 2;
    rig.game.NewPiece();
    // A spawn that fits never ends the game, even with no room to move.
    EXPECT_EQ(rig.game.GameOver, 0);
    EXPECT_EQ(rig.log.Count("DrawPiece"), 1);
    EXPECT_EQ(rig.game.Flags.GameActive, 1);

    // It lands at its first step and the game ends at the spawn after it.
    rig.log.Clear();
    // The T cannot step down, so it lands; the next spawn finds its cells taken and the game ends
    // with the curtain.
    rig.game.StepDown();
    EXPECT_EQ(rig.game.Landed, 1);
    EXPECT_EQ(rig.log.Count("FillCurtain"), 1);
    EXPECT_EQ(rig.game.Flags.GameActive, 0);
}

TEST_F(RulesTest, SettledCellInAHiddenRowEndsTheGame)
{
    rig.game.Set(5, -1, 3); // left by a piece that landed partly above the field
    rig.game.NextKind = 0;   // the straight spawns in row 0 only: it fits
    rig.game.NewPiece();
    // (5, -1) is not among the straight's spawn cells, so the straight spawns.
    EXPECT_EQ(rig.game.Flags.GameActive, 1);
    EXPECT_EQ(rig.log.Count("FillCurtain"), 0);

    rig.game.NextKind = 1; // the square needs (5, -1)
    rig.log.Clear();
    rig.game.NewPiece();
    EXPECT_EQ(rig.log.Count("FillCurtain"), 1);
    EXPECT_EQ(rig.log.Count("DrawPiece"), 0); // the blocked piece is never drawn
    EXPECT_EQ(PieceCells(rig.game), kSpawnCells[1]); // it keeps its cells
    EXPECT_EQ(rig.game.Flags.GameActive, 0);
}

// A playfield where every spawn is blocked.
void Block(Rig &r)
{
    // (6, 0) is the pivot cell of every kind's spawn, so this one settled cell blocks all seven.
    r.game.Set(6, 0, 2);
}

TEST_F(RulesTest, GameOverRunsItsStepsInOrder)
{
    // The caption is preset to "Expert" to show that EnterScore receives the shell's caption as
    // the level.
    rig.shell.caption = "Expert";
    rig.game.Score = 321;
    rig.game.Lines = 12;
    rig.game.Flags.PlayMusic = 1;
    Block(rig);
    rig.log.Clear();
    rig.game.NewPiece();

    // TimerOff comes twice, once after the curtain and once after the score entry, before the
    // high-score list.
    EXPECT_EQ(rig.log.NamesWithout("Day"),
              (Names{"SetTimerInterval", "TimerOn", "ClearPreview", "DrawNext", "FillCurtain", "TimerOff",
                     "CloseMusic", "ShowResult", "EnterScore", "TimerOff", "ShowHiscore"}));
    EXPECT_EQ(rig.shell.resultText, "Poäng: 321\rRader:  12");
    EXPECT_EQ(rig.shell.enteredLevel, "Expert");
    const auto find = [&](const std::string &name) {
        for (const auto &e : rig.log.events)
            if (e.name == name)
                return e;
        return Event{};
    };
    EXPECT_EQ(find("EnterScore").text, "321/12/Expert");
    // The dialog flag goes up after the score entry, the others come down after the dialog.
    const Event entry = find("EnterScore");
    // The dialog flag is still 0 at EnterScore and 1 by ShowHiscore, while GameActive, PlayMusic
    // and GameOver are still up at ShowHiscore and only come down afterwards.
    EXPECT_EQ(entry.dialogOpen, 0);
    EXPECT_EQ(entry.gameOver, 1);
    const Event hiscore = find("ShowHiscore");
    EXPECT_EQ(hiscore.dialogOpen, 1);
    EXPECT_EQ(hiscore.gameActive, 1);
    EXPECT_EQ(hiscore.playMusic, 1);
    EXPECT_EQ(hiscore.gameOver, 1);

    EXPECT_EQ(rig.game.Flags.DialogOpen, 1);
    EXPECT_EQ(rig.game.Flags.GameActive, 0);
    EXPECT_EQ(rig.game.Flags.PlayMusic, 0);
    EXPECT_EQ(rig.game.GameOver, 0);
    EXPECT_FALSE(rig.shell.timerOn);
    EXPECT_EQ(rig.game.Score, 321); // the final figures stay for the records
    EXPECT_EQ(rig.game.Lines, 12);
}

TEST_F(RulesTest, ResultTextHasOneCarriageReturnAndTwoBlanks)
{
    // The two lines are joined by a single carriage return, with two blanks after "Rader:".
    EXPECT_EQ(Game::ResultText(321, 12), "Po\xC3\xA4ng: 321\rRader:  12");
    EXPECT_EQ(Game::ResultText(0, 0), "Po\xC3\xA4ng: 0\rRader:  0");
}

TEST_F(RulesTest, MusicCloseErrorComesAfterTheWholeSequence)
{
    rig.shell.closeMusicThrows = true;
    Block(rig);
    rig.log.Clear();
    // The close-music error surfaces only after ShowHiscore has run, and the flags end as in a
    // normal game over.
    EXPECT_THROW(rig.game.NewPiece(), std::runtime_error);
    EXPECT_EQ(rig.log.NamesWithout("Day"),
              (Names{"SetTimerInterval", "TimerOn", "ClearPreview", "DrawNext", "FillCurtain", "TimerOff",
                     "CloseMusic", "ShowResult", "EnterScore", "TimerOff", "ShowHiscore"}));
    EXPECT_EQ(rig.game.Flags.DialogOpen, 1);
    EXPECT_EQ(rig.game.Flags.GameActive, 0);
    EXPECT_EQ(rig.game.GameOver, 0);
}

TEST_F(RulesTest, FailedScoreEntryLeavesTheGameIdle)
{
    // Each pass uses a fresh Rig, with the music close either succeeding or failing as well.
    for (bool musicFails : {false, true}) {
        Rig r;
        r.game.ResetBoard();
        r.game.Flags.GameActive = 1;
        r.game.Flags.PlayMusic = 1;
        r.shell.enterScoreThrows = true;
        r.shell.closeMusicThrows = musicFails;
        Block(r);
        try {
            r.game.NewPiece();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            // The records' error wins: it is the one that loses the player something.
            EXPECT_STREQ(e.what(), "options file refused the write");
        }
        const Names calls = r.log.NamesWithout("Day");
        // The first four calls are the spawn's timer and preview calls. After the failed entry
        // ShowHiscore is skipped, but the timer is still switched off and the flags still come
        // down.
        EXPECT_EQ(Names(calls.begin() + 4, calls.end()),
                  (Names{"FillCurtain", "TimerOff", "CloseMusic", "ShowResult", "EnterScore", "TimerOff"}));
        EXPECT_EQ(r.log.Count("ShowHiscore"), 0);
        EXPECT_FALSE(r.shell.timerOn);
        EXPECT_EQ(r.game.Flags.DialogOpen, 1);
        EXPECT_EQ(r.game.Flags.GameActive, 0);
        EXPECT_EQ(r.game.Flags.PlayMusic, 0);
        EXPECT_EQ(r.game.GameOver, 0);
    }
}

TEST_F(RulesTest, NewGameStartsWithThePreviewKindOfTheLastGame)
{
    // With the time of day following the monotonic clock, it advances through the waits of every
    // drop.
    rig.clock.dayFollowsMonotonic = true;
    rig.clock.msOfDay = 1'000;
    rig.game.StartUp();
    rig.NewGame();
    // Fill the field until the game ends, one straight after the other dropped where it is.
    while (rig.game.Flags.GameActive == 1)
        rig.game.DropPiece();
    // After the game over, NextKind still holds the kind the preview last showed.
    const int preview = rig.game.NextKind;
    const Event lastPreview = [&] {
        Event e;
        for (const auto &ev : rig.log.events)
            if (ev.name == "DrawNext")
                e = ev;
        return e;
    }();
    EXPECT_EQ(lastPreview.nextKind, preview);

    // A different time of day at the new game must not change its first piece, because NewGame
    // takes the previewed kind.
    rig.clock.msOfDay = 5'000'000;
    rig.NewGame();
    EXPECT_EQ(rig.game.CurKind, preview);
    EXPECT_EQ(rig.game.Score, 0);
    EXPECT_EQ(rig.game.Flags.GameActive, 1);
    EXPECT_EQ(rig.game.Flags.DialogOpen, 0);
}

} // namespace
} // namespace kvd
