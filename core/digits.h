// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The digits at the heart of the game's two integer conversions: the platform's (the colour
// depth) and the options file's. Their rules around the digits (blanks, signs, prefixes) differ
// and stay each its own; the digits are read one way.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvd {

// Decimal (base 10) or hexadecimal (base 16) digits as an unsigned number no larger than
// `limit`; nothing when the text is empty, a character is not a digit of the base, or the
// number passes the limit.
inline std::optional<std::uint64_t> Digits(std::string_view text, int base, std::uint64_t limit)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

} // namespace kvd
