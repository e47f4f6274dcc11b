// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Background music of a game: the choice made in the music dialog is applied at the next tick
// of the game clock, and the piece starts again whenever it has reached its end.
#include "core/host.h"
#include "media/mediaplayer.h"

namespace kvd {

// No music wanted, the music label "Ingen". Neither stops nor closes the device.
void MusicOff(Host &host);

// Hands the file named by the music label to the player while a game runs, or stops the
// music when none is wanted. A file that cannot be played turns the music off without a word.
void ApplyMusic(Host &host, MediaPlayer &player);

// The tick's look at the music: a piece that has reached its end starts again. A device error
// turns the music off and the tick goes on; any other error goes to the caller.
void LoopCheck(Host &host, MediaPlayer &player);

} // namespace kvd
