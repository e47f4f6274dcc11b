// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The playfield, the falling piece and the two counters of a game.
//
// Plain data and two routines, no Qt: the rules and the tests work on it headless. Column 0
// and 11 are walls, row 21 the floor, and rows -3 to 0 hidden rows above the visible field
// (columns 1-10, rows 1-20). Rows grow downwards.
#include "core/vars.h"

#include <array>
#include <cstdint>

namespace kvd {

inline constexpr int kBoardColumns = 12;
inline constexpr int kBoardRows = 25;
inline constexpr int kTopRow = -3;
inline constexpr int kFloorRow = 21;

// Shapes[c][r] for row offset dy = c - 2 and column offset dx = r - 2 (0-based here); bit
// s - 1 is set when shape s = kind * 4 + rotation has a cell there. The pivot is implied.
using ShapeTable = std::array<std::array<std::uint32_t, 4>, 4>;
extern const ShapeTable Shapes;

// base^exponent through exp(exponent * ln base), rounded: the shape bit is Power2(2, s - 1).
std::int32_t Power2(std::uint8_t base, std::uint8_t exponent);

struct Playfield {
    // Byte of (x, y) at x * 25 + (y + 3): each column's 25 rows lie together.
    std::array<std::uint8_t, kBoardColumns * kBoardRows> Board{};

    // The falling piece; index 0 is cell 1, the pivot.
    std::array<std::uint8_t, 4> PieceX{};
    std::array<std::int8_t, 4> PieceY{};
    std::int32_t CurKind = 0;
    std::int32_t NextKind = 0;
    std::int32_t Rotation = 0; // 1..4; 0 only before the first placement of a run

    std::int32_t Lines = 0;
    std::int32_t Score = 0;

    music Flags;

    static bool Inside(int x, int y) {
        return x >= 0 && x < kBoardColumns && y >= kTopRow && y <= kFloorRow;
    }
    static int Index(int x, int y) { return x * kBoardRows + (y + 3); }

    // Cells outside the array read as occupied, so every test treats them as walls.
    std::uint8_t At(int x, int y) const { return Inside(x, y) ? Board[Index(x, y)] : 1; }
    void Set(int x, int y, std::uint8_t value) {
        if (Inside(x, y))
            Board[Index(x, y)] = value;
    }

    void PlacePiece(std::uint8_t column, std::int8_t row, std::uint8_t shape, bool noTest);
    void ResetBoard();
};

} // namespace kvd
