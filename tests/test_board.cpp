// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/board.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <utility>
#include <vector>

namespace kvd {
namespace {

using Offsets = std::array<std::pair<int, int>, 3>;

// Cells 2 to 4 of every shape 1..28 as offsets (dx, dy) from the pivot.
const std::array<Offsets, 28> kShapeCells = {{
    {{{-2, 0}, {-1, 0}, {1, 0}}},  {{{0, -2}, {0, -1}, {0, 1}}}, {{{-2, 0}, {-1, 0}, {1, 0}}},
    {{{0, -2}, {0, -1}, {0, 1}}},  {{{-1, -1}, {-1, 0}, {0, -1}}}, {{{-1, -1}, {-1, 0}, {0, -1}}},
    {{{-1, -1}, {-1, 0}, {0, -1}}}, {{{-1, -1}, {-1, 0}, {0, -1}}}, {{{-1, 0}, {0, 1}, {1, 0}}},
    {{{0, -1}, {0, 1}, {1, 0}}},   {{{-1, 0}, {0, -1}, {1, 0}}},  {{{-1, 0}, {0, -1}, {0, 1}}},
    {{{-1, 0}, {1, 0}, {1, 1}}},   {{{0, -1}, {0, 1}, {1, -1}}},  {{{-1, -1}, {-1, 0}, {1, 0}}},
    {{{-1, 1}, {0, -1}, {0, 1}}},  {{{-1, 0}, {-1, 1}, {1, 0}}},  {{{0, -1}, {0, 1}, {1, 1}}},
    {{{-1, 0}, {1, -1}, {1, 0}}},  {{{-1, -1}, {0, -1}, {0, 1}}}, {{{-1, 0}, {0, 1}, {1, 1}}},
    {{{0, 1}, {1, -1}, {1, 0}}},   {{{-1, 0}, {0, 1}, {1, 1}}},   {{{0, 1}, {1, -1}, {1, 0}}},
    {{{-1, 1}, {0, 1}, {1, 0}}},   {{{0, -1}, {1, 0}, {1, 1}}},   {{{-1, 1}, {0, 1}, {1, 0}}},
    {{{0, -1}, {1, 0}, {1, 1}}},
}};

// Gathers the four piece cells as (x, y) pairs in PieceX/PieceY order, which after PlacePiece is
// the pivot first and then the table's three offsets.
std::vector<std::pair<int, int>> Cells(const Playfield &p)
{
    std::vector<std::pair<int, int>> cells;
    for (int i = 0; i < 4; ++i)
        cells.emplace_back(p.PieceX[i], p.PieceY[i]);
    return cells;
}

TEST(Board, ResetBoardBuildsWallsFloorAndEmptyField)
{
    Playfield p;
    p.Board.fill(5);
    p.PieceX = {3, 4, 5, 6};
    p.PieceY = {-1, 2, 7, 9};
    p.Lines = 17;
    p.Score = 999;
    p.CurKind = 3;
    p.NextKind = 6;
    p.Rotation = 2;
    p.Flags = music{1, 1, 1, 1, "tune.mid"};

    p.ResetBoard();

    for (int x = 0; x <= 11; ++x)
        for (int y = -3; y <= 21; ++y) {
            const bool wall = x == 0 || x == 11 || y == 21;
            // The board holds columns 0 to 11 and rows -3 to 21 column by column, 25 cells per
            // column, so (x, y) lies at x * 25 + y + 3; the walls, columns 0 and 11, and the
            // floor, row 21, are 1.
            EXPECT_EQ(p.Board[static_cast<std::size_t>(x * 25 + y + 3)], wall ? 1 : 0) << x << "," << y;
        }
    EXPECT_EQ(p.PieceX, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(p.PieceY, (std::array<std::int8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(p.Lines, 0);
    EXPECT_EQ(p.Score, 0);
    EXPECT_EQ(p.Flags.PlayMusic, 0);
    EXPECT_EQ(p.Flags.GameActive, 0);
    EXPECT_EQ(p.Flags.DialogOpen, 0);
    EXPECT_EQ(p.Flags.MusicChanged, 0);
    // MusicFile survives the reset while the four flag bytes are cleared.
    EXPECT_EQ(p.Flags.MusicFile, "tune.mid");
    // The kinds and the rotation belong to the piece supply, not to the reset.
    EXPECT_EQ(p.CurKind, 3);
    EXPECT_EQ(p.NextKind, 6);
    EXPECT_EQ(p.Rotation, 2);
}

TEST(Board, CellsLieColumnByColumn)
{
    Playfield p;
    // (0,-3) is index 0, (0,21) is 24, (1,-3) is 25 and (11,21) is 11 * 25 + 24 = 299, the last of
    // the 300 cells.
    p.Set(0, -3, 7);
    p.Set(0, 21, 8);
    p.Set(1, -3, 9);
    p.Set(11, 21, 4);
    EXPECT_EQ(p.Board[0], 7);
    EXPECT_EQ(p.Board[24], 8);
    EXPECT_EQ(p.Board[25], 9);
    EXPECT_EQ(p.Board[299], 4);
    // Reading outside columns 0 to 11 or rows -3 to 21 gives 1, so out-of-range cells read like
    // walls.
    EXPECT_EQ(p.At(-1, 5), 1);
    EXPECT_EQ(p.At(12, 5), 1);
    EXPECT_EQ(p.At(5, -4), 1);
    EXPECT_EQ(p.At(5, 22), 1);
}

TEST(Board, EveryShapeYieldsItsCellsInTableOrder)
{
    // Shapes are numbered kind * 4 + rotation, kinds 0 to 6 and rotations 1 to 4, so shape s uses
    // row s - 1 of the table.
    for (int shape = 1; shape <= 28; ++shape) {
        Playfield p;
        p.ResetBoard();
        p.Rotation = 1;
        // On an empty board at (5,6) every shape fits, so the tested placement succeeds and
        // Rotation stays as set.
        p.PlacePiece(5, 6, static_cast<std::uint8_t>(shape), false);
        std::vector<std::pair<int, int>> want{{5, 6}};
        for (const auto &[dx, dy] : kShapeCells[static_cast<std::size_t>(shape - 1)])
            want.emplace_back(5 + dx, 6 + dy);
        EXPECT_EQ(Cells(p), want) << "shape " << shape;
        // Also checks the table itself: the pivot and its three offsets give four distinct cells.
        EXPECT_EQ((std::set<std::pair<int, int>>(want.begin(), want.end()).size()), 4u) << "shape " << shape;
        EXPECT_EQ(p.Rotation, 1) << "shape " << shape;
    }
}

TEST(Board, AlikeRotationsGiveTheSameCells)
{
    auto cellsOf = [](int shape) {
        Playfield p;
        p.ResetBoard();
        p.PlacePiece(5, 5, static_cast<std::uint8_t>(shape), true);
        return Cells(p);
    };
    // Kinds 0, 5 and 6 have two orientations: rotations 1 and 3 match, 2 and 4 match, and 1
    // differs from 2.
    for (int kind : {0, 5, 6}) {
        EXPECT_EQ(cellsOf(kind * 4 + 1), cellsOf(kind * 4 + 3)) << kind;
        EXPECT_EQ(cellsOf(kind * 4 + 2), cellsOf(kind * 4 + 4)) << kind;
        EXPECT_NE(cellsOf(kind * 4 + 1), cellsOf(kind * 4 + 2)) << kind;
    }
    // Kind 1's shapes 5 to 8 all give the same cells.
    for (int rotation = 2; rotation <= 4; ++rotation)
        EXPECT_EQ(cellsOf(4 + rotation), cellsOf(5));
}

TEST(Board, QuarterTurnsOfTAndLsAreAnticlockwise)
{
    // Each step r -> r + 1 maps an offset (dx, dy) to (dy, -dx).
    for (int kind : {2, 3, 4})
        for (int rotation = 1; rotation <= 4; ++rotation) {
            // Rotation r of a kind is index kind * 4 + r - 1, and rotation % 4 indexes the next
            // one, wrapping 4 to 1. For shape 9, (-1,0), (0,1), (1,0) turn into (0,1), (1,0),
            // (0,-1), the cells of shape 10.
            const auto &from = kShapeCells[static_cast<std::size_t>(kind * 4 + rotation - 1)];
            const auto &to = kShapeCells[static_cast<std::size_t>(kind * 4 + rotation % 4)];
            std::set<std::pair<int, int>> turned;
            for (const auto &[dx, dy] : from)
                turned.emplace(dy, -dx);
            // Compared as sets, since the turned offsets need not come out in table order.
            EXPECT_EQ(turned, (std::set<std::pair<int, int>>(to.begin(), to.end()))) << kind << "/" << rotation;
        }
}

TEST(Board, UprightStraightAtTheWallCannotTurn)
{
    Playfield p;
    p.ResetBoard();
    p.Rotation = 2;
    // Shape 2 at (1,10) stands vertically in column 1; shape 3 would need cells at x = -1 and 0,
    // outside the array and on the wall.
    p.PlacePiece(1, 10, 2, true);
    const auto before = Cells(p);

    p.Rotation = 3; // the turn's own step forward
    // A tested placement that collides leaves the cells unchanged and takes Rotation back one
    // step, here from 3 to 2.
    p.PlacePiece(1, 10, 3, false);

    EXPECT_EQ(Cells(p), before);
    EXPECT_EQ(p.Rotation, 2);
}

TEST(Board, BlockedTurnFromFourToOneStaysAtFour)
{
    Playfield p;
    p.ResetBoard();
    p.Rotation = 4;
    p.PlacePiece(5, 10, 2 * 4 + 4, true); // T, rotation 4
    const auto before = Cells(p);
    // Shape 12's cells at (5,10) are (4,10), (5,9) and (5,11), so only the turn reaches this
    // settled cell.
    p.Set(6, 10, 3); // rotation 1 needs (1, 0)

    p.Rotation = 1;
    // The step back wraps: Rotation 1 returns to 4.
    p.PlacePiece(5, 10, 2 * 4 + 1, false);

    EXPECT_EQ(Cells(p), before);
    EXPECT_EQ(p.Rotation, 4);
}

TEST(Board, CellsOutsideTheArrayCollide)
{
    Playfield p;
    p.ResetBoard();
    p.Rotation = 1;
    p.PlacePiece(5, -2, 1, true);
    const auto before = Cells(p);
    p.Rotation = 2;
    // At reads the cell above row -3 as 1, so the turn fails and Rotation returns to 1.
    p.PlacePiece(5, -2, 2, false); // upright: a cell in row -4, above the array

    EXPECT_EQ(Cells(p), before);
    EXPECT_EQ(p.Rotation, 1);
}

TEST(Board, PlacementWithoutTestGoesOverWallsAndSettledCells)
{
    Playfield p;
    p.ResetBoard();
    p.Set(2, 20, 4);
    p.Rotation = 3;
    // The last argument true skips the collision test, so the piece is placed over occupied cells
    // and Rotation is left at 3.
    p.PlacePiece(2, 20, 1, true); // straight over the wall and a settled cell
    const std::vector<std::pair<int, int>> straight{{2, 20}, {0, 20}, {1, 20}, {3, 20}};
    EXPECT_EQ(Cells(p), straight);
    EXPECT_EQ(p.Rotation, 3);

    // With offsets (-1,-1), (-1,0), (0,-1) at (5,21) the cells fall in rows 20 and 21, the latter
    // the floor row.
    p.PlacePiece(5, 21, 5, true); // square on the floor
    const std::vector<std::pair<int, int>> square{{5, 21}, {4, 20}, {4, 21}, {5, 20}};
    EXPECT_EQ(Cells(p), square);
}

TEST(Board, TurnInTheHiddenRowsTestsThem)
{
    Playfield p;
    p.ResetBoard();
    p.Rotation = 1;
    p.PlacePiece(6, 0, 1, true);
    p.Rotation = 2;
    // Shape 2 at (6,0) covers rows -2 to 1 in column 6; the hidden rows above 0 are tested like
    // visible ones.
    p.PlacePiece(6, 0, 2, false); // rows -2 to 1, all empty
    EXPECT_EQ(Cells(p), (std::vector<std::pair<int, int>>{{6, 0}, {6, -2}, {6, -1}, {6, 1}}));

    // With (6,-2) settled, the same turn must now fail.
    p.Set(6, -2, 1);
    p.Rotation = 1;
    p.PlacePiece(6, 0, 1, true);
    p.Rotation = 2;
    p.PlacePiece(6, 0, 2, false); // a settled cell in row -2 blocks
    EXPECT_EQ(p.Rotation, 1);
    EXPECT_EQ(Cells(p), (std::vector<std::pair<int, int>>{{6, 0}, {4, 0}, {5, 0}, {7, 0}}));
}

TEST(Board, Power2IsExact)
{
    // Power2 raises its first argument to the second; 2 to the 27th still fits an int, so 1 << e
    // is the reference.
    for (int e = 0; e <= 27; ++e)
        EXPECT_EQ(Power2(2, static_cast<std::uint8_t>(e)), 1 << e) << e;
    EXPECT_EQ(Power2(3, 4), 81);
    EXPECT_EQ(Power2(10, 0), 1);
}

} // namespace
} // namespace kvd
