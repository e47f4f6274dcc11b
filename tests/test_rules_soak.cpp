// SPDX-License-Identifier: GPL-3.0-or-later
// Whole games played headless, with the playfield checked after every landing.
#include "game/rules.h"
#include "tests/test_rules_fakes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace kvd {
namespace {

using testing::kLandingPoints;
using testing::Rig;

int SettledCells(const Playfield &p)
{
    int n = 0;
    for (int y = -3; y <= 20; ++y)
        for (int x = 1; x <= 10; ++x)
            n += p.At(x, y) != 0 ? 1 : 0;
    return n;
}

int RowCells(const Playfield &p, int y)
{
    int n = 0;
    for (int x = 1; x <= 10; ++x)
        n += p.At(x, y) != 0 ? 1 : 0;
    return n;
}

// What the recordings say about one game, counted apart from the game's own counters.
struct Tally {
    long landings = 0;
    long rows = 0;
    long expectedScore = 0;
    long clearsBefore = 0; // ClearField calls up to the last landing
    int cells = 0;         // settled cells after the last landing
    int rowMinus2 = 0;     // settled cells of row -2 after the last landing
    int interval = 0;
    long drawn = 0;
    std::set<int> clearSizes;
    bool failed = false;
};

TEST(RulesSoak, ThousandGamesKeepThePlayfieldSound)
{
    Rig rig;
    rig.log.enabled = false; // the invariants below read the fakes' counters instead
    rig.clock.dayFollowsMonotonic = true;
    Game &game = rig.game;
    Tally t;

    // After every landing: CheckLines has run, the next piece has not come yet.
    rig.shell.onCounters = [&](std::int32_t score, std::int32_t lines) {
        const long cleared = rig.view.clearFields - t.clearsBefore;
        t.clearsBefore = rig.view.clearFields;
        ++t.landings;
        ASSERT_GE(cleared, 0);
        ASSERT_LE(cleared, 4);
        t.clearSizes.insert(static_cast<int>(cleared));
        t.rows += cleared;
        t.expectedScore += kLandingPoints[static_cast<std::size_t>(cleared)];
        EXPECT_EQ(score, game.Score);
        EXPECT_EQ(lines, game.Lines);
        EXPECT_EQ(game.Score, t.expectedScore);
        EXPECT_EQ(game.Lines, t.rows);

        for (int y = -3; y <= 21; ++y)
            ASSERT_TRUE(game.At(0, y) == 1 && game.At(11, y) == 1) << "wall, row " << y;
        for (int x = 0; x <= 11; ++x)
            ASSERT_EQ(game.At(x, 21), 1) << "floor, column " << x;
        for (int y = -3; y <= 20; ++y)
            for (int x = 1; x <= 10; ++x)
                ASSERT_LE(game.At(x, y), 7) << x << "," << y;
        ASSERT_EQ(RowCells(game, -3), 0);
        for (int y = -2; y <= 20; ++y)
            ASSERT_LT(RowCells(game, y), 10) << "full row left at " << y;

        // Four cells came in; each removed row took ten and row -2 copied into row -1.
        const int cells = SettledCells(game);
        EXPECT_EQ(cells, t.cells + 4 - static_cast<int>(cleared) * (10 - RowCells(game, -2)));
        t.cells = cells;

        // Faster only when a tenth row was passed, never below 4.
        const bool tenth = lines / 10 != (lines - cleared) / 10;
        if (tenth)
            EXPECT_LT(game.Interval, t.interval);
        else
            EXPECT_EQ(game.Interval, t.interval);
        EXPECT_GE(game.Interval, 4);
        t.interval = game.Interval;
        if (::testing::Test::HasFailure())
            t.failed = true;
    };
    // Every drawing of the falling piece shows it on free cells inside the walls.
    rig.view.onDrawPiece = [&]() {
        ++t.drawn;
        std::set<std::pair<int, int>> cells;
        for (int i = 0; i < 4; ++i) {
            const int x = game.PieceX[i];
            const int y = game.PieceY[i];
            ASSERT_GE(x, 1);
            ASSERT_LE(x, 10);
            ASSERT_GE(y, -2);
            ASSERT_LE(y, 20);
            ASSERT_EQ(game.At(x, y), 0) << "piece drawn over a settled cell at " << x << "," << y;
            cells.emplace(x, y);
        }
        ASSERT_EQ(cells.size(), 4u);
    };

    rig.clock.msOfDay = 3'600'000;
    game.StartUp();
    std::set<int> levels;
    long pieces = 0;
    long maxLines = 0;
    std::set<int> lastInterval;
    for (int g = 0; g < 1000 && !t.failed; ++g) {
        const Level level = static_cast<Level>(g % 3);
        rig.shell.level = level;
        rig.shell.toBottom = g % 2;
        // The new game shows its counters at 0 once, before any landing.
        const auto afterLanding = std::exchange(rig.shell.onCounters, [](std::int32_t score, std::int32_t lines) {
            EXPECT_EQ(score, 0);
            EXPECT_EQ(lines, 0);
        });
        rig.NewGame();
        rig.shell.onCounters = afterLanding;
        ASSERT_EQ(game.Flags.GameActive, 1);
        ASSERT_TRUE(rig.shell.timerOn);
        t.landings = t.rows = t.expectedScore = 0;
        t.clearsBefore = rig.view.clearFields;
        t.cells = 0;
        t.interval = game.Interval;

        testing::AutoPlayer player(game, static_cast<std::uint32_t>(g));
        player.blunder = 0.05 + 0.5 * (g % 10) / 10.0;
        const long landed = player.PlayPieces();
        pieces += landed;

        EXPECT_EQ(landed, t.landings);
        EXPECT_EQ(game.Flags.GameActive, 0);
        EXPECT_EQ(game.Flags.DialogOpen, 1);
        EXPECT_EQ(game.GameOver, 0);
        EXPECT_FALSE(rig.shell.timerOn);
        EXPECT_EQ(rig.shell.resultText, Game::ResultText(game.Score, game.Lines));
        maxLines = std::max<long>(maxLines, game.Lines);
        lastInterval.insert(game.Interval);
    }
    // The games went through what they are meant to: every size of clear and speed-ups.
    EXPECT_EQ(t.clearSizes, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_GE(maxLines, 20);
    EXPECT_GT(pieces, 20'000);
    RecordProperty("pieces", std::to_string(pieces));
    RecordProperty("most_lines", std::to_string(maxLines));
    std::printf("%ld pieces, most rows in one game %ld, %zu final speeds\n", pieces, maxLines, lastInterval.size());
}

} // namespace
} // namespace kvd
