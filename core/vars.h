// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The handful of switches that the windows and the game share.
#include <cstdint>
#include <string>

namespace kvd {

// Record type named after its first use: it began life as the music switches.
struct music {
    std::uint8_t PlayMusic = 0;    // background music is wanted
    std::uint8_t GameActive = 0;   // a game is in progress
    std::uint8_t DialogOpen = 0;   // suspended for a window: keys are ignored
    std::uint8_t MusicChanged = 0; // a music choice waits for the next tick
    std::string MusicFile;         // name last handed to the music device (UTF-8)
};

} // namespace kvd
