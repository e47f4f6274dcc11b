// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Standard MIDI Files read into memory: their timing, their tempo map and their playable events,
// checked as they are read. No synthesizer is needed for it.
#include "core/errors.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvd {

// One event of a track: a channel message, or system exclusive data without its F0/F7.
struct MidiEvent {
    std::int64_t tick = 0;
    std::vector<std::uint8_t> bytes; // channel messages: status and data; sysex: F0 then data
};

// A Standard MIDI File as far as the game needs it: its timing and its playable events.
struct MidiSong {
    int division = 0;                 // ticks per quarter note
    std::int64_t lengthTicks = 0;     // the latest end of track
    // Tempo changes (tick, microseconds per quarter note), sorted by tick, starting at tick 0.
    std::vector<std::pair<std::int64_t, std::int64_t>> tempos;
    // The events of all tracks in the order they sound; at one tick, earlier tracks first.
    std::vector<MidiEvent> events;

    std::int64_t TicksToMicros(std::int64_t ticks) const;
    std::int64_t TicksToMs(std::int64_t ticks) const { return TicksToMicros(ticks) / 1000; }
    std::int64_t LengthMs() const { return TicksToMs(lengthTicks); }
};

// Reads a Standard MIDI File from memory; throws EMCIDeviceError when it is not one, is cut
// short, or uses timing that the player cannot follow. `name` goes into the message.
MidiSong ParseMidi(const std::vector<std::uint8_t> &bytes, const std::string &name);

} // namespace kvd
