// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/board.h"

#include <cmath>

namespace kvd {

const ShapeTable Shapes = {{
    {0x00000000, 0x00000000, 0x0000000A, 0x00000000},
    {0x00000000, 0x000840F0, 0x0A0AAEFA, 0x00A42000},
    {0x00000005, 0x00555DF5, 0x00000000, 0x0FA55705},
    {0x00000000, 0x05018000, 0x05FAAB0A, 0x0A521000},
}};

std::int32_t Power2(std::uint8_t base, std::uint8_t exponent)
{
    // Floating point on purpose: exp(0 * ln 0) would be NaN, so base 0 is answered directly.
    if (base == 0)
        return exponent == 0 ? 1 : 0;
    return static_cast<std::int32_t>(std::lround(std::exp(exponent * std::log(static_cast<double>(base)))));
}

void Playfield::PlacePiece(std::uint8_t column, std::int8_t row, std::uint8_t shape, bool noTest)
{
    std::array<int, 4> x{column, 0, 0, 0};
    std::array<int, 4> y{row, 0, 0, 0};
    int next = 1;
    if (shape >= 1 && shape <= 28) {
        const auto bit = static_cast<std::uint32_t>(Power2(2, static_cast<std::uint8_t>(shape - 1)));
        // Column offset outermost, row offset inside: the cells come out in the table's order.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if ((Shapes[c][r] & bit) != 0 && next < 4) {
                    x[next] = column + (r - 2);
                    y[next] = row + (c - 2);
                    ++next;
                }
    }

    bool collides = false;
    if (!noTest)
        for (int i = 0; i < 4; ++i)
            if (At(x[i], y[i]) != 0)
                collides = true;

    if (!collides) {
        for (int i = 0; i < 4; ++i) {
            PieceX[i] = static_cast<std::uint8_t>(x[i]);
            PieceY[i] = static_cast<std::int8_t>(y[i]);
        }
    } else {
        --Rotation;
    }
    // Together with the step back above this undoes a blocked turn, 4 -> 1 -> 0 -> 4.
    if (Rotation == 0)
        Rotation = 4;
}

void Playfield::ResetBoard()
{
    for (int y = kTopRow; y <= kFloorRow - 1; ++y)
        for (int x = 0; x < kBoardColumns; ++x)
            Set(x, y, (x == 0 || x == kBoardColumns - 1) ? 1 : 0);
    for (int x = 0; x < kBoardColumns; ++x)
        Set(x, kFloorRow, 1);
    PieceX.fill(0);
    PieceY.fill(0);
    Lines = 0;
    Score = 0;
    Flags.PlayMusic = 0;
    Flags.GameActive = 0;
    Flags.DialogOpen = 0;
    Flags.MusicChanged = 0;
}

} // namespace kvd
