// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/midifile.h"

#include <algorithm>

namespace kvd {

namespace {


// Past this a piece would last for centuries; such a count is a broken file, not music.
constexpr std::int64_t MaxTicks = 0x3FFFFFFF;
constexpr std::int64_t DefaultTempo = 500000; // 120 beats a minute

class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size, const std::string &name)
        : data_(data), size_(size), name_(name) {}

    std::size_t Left() const { return size_ - pos_; }
    std::size_t Pos() const { return pos_; }

    std::uint8_t Byte()
    {
        if (pos_ >= size_)
            Damaged();
        return data_[pos_++];
    }
    std::uint32_t Be(int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | Byte();
        return value;
    }
    // A variable-length quantity: at most four bytes, seven bits each.
    std::uint32_t Var()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = Byte();
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return value;
        }
        Damaged();
    }
    const std::uint8_t *Take(std::size_t count)
    {
        if (count > Left())
            Damaged();
        const std::uint8_t *at = data_ + pos_;
        pos_ += count;
        return at;
    }
    bool Starts(const char *tag) const
    {
        return Left() >= 4 && std::equal(tag, tag + 4, data_ + pos_);
    }

    [[noreturn]] void Damaged() const
    {
        throw EMCIDeviceError("The MIDI file \"" + name_ + "\" is damaged or incomplete.");
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    const std::string &name_;
};

[[noreturn]] void NotMidi(const std::string &name)
{
    throw EMCIDeviceError("\"" + name + "\" is not a MIDI file.");
}

// One track chunk's events up to its end-of-track; the end tick comes back separately. Meta
// events other than tempo changes are checked and dropped: nothing sounds from them.
std::vector<MidiEvent> ReadTrack(Reader &in, std::int64_t &endTick,
                                 std::vector<std::pair<std::int64_t, std::int64_t>> &tempos)
{
    std::vector<MidiEvent> events;
    std::int64_t tick = 0;
    std::uint8_t running = 0;
    for (;;) {
        tick += in.Var();
        if (tick > MaxTicks)
            in.Damaged();
        std::uint8_t status = in.Byte();
        MidiEvent event;
        event.tick = tick;
        if (status < 0x80) {
            // Running status: the byte just read is the first data byte.
            if (running == 0)
                in.Damaged();
            event.bytes = {running, status};
            status = running;
        } else if (status < 0xF0) {
            running = status;
            event.bytes = {status};
        }

        if (status < 0xF0) {
            const std::size_t wanted = (status & 0xE0) == 0xC0 ? 1 : 2;
            while (event.bytes.size() < wanted + 1) {
                const std::uint8_t data = in.Byte();
                if (data >= 0x80)
                    in.Damaged();
                event.bytes.push_back(data);
            }
            if (event.bytes[1] >= 0x80)
                in.Damaged();
            events.push_back(std::move(event));
            continue;
        }

        running = 0; // system exclusive and meta events cancel running status
        if (status == 0xF0 || status == 0xF7) {
            const std::uint32_t length = in.Var();
            const std::uint8_t *data = in.Take(length);
            // A complete message (F0 ... F7) goes to the synthesizer; continuation packets
            // and escapes are nothing it understands.
            if (status == 0xF0 && length > 0 && data[length - 1] == 0xF7) {
                event.bytes = {0xF0};
                event.bytes.insert(event.bytes.end(), data, data + length - 1);
                events.push_back(std::move(event));
            }
            continue;
        }
        if (status != 0xFF)
            in.Damaged(); // real-time and common messages have no place in a file

        const std::uint8_t type = in.Byte();
        const std::uint32_t length = in.Var();
        const std::uint8_t *data = in.Take(length);
        if (type == 0x2F) {
            endTick = tick;
            return events;
        }
        // A tempo, time or key signature of the wrong size marks a broken file.
        if ((type == 0x51 && length != 3) || (type == 0x54 && length != 5) ||
            (type == 0x58 && length != 4) || (type == 0x59 && length != 2))
            in.Damaged();
        if (type == 0x51) {
            const std::int64_t tempo = (data[0] << 16) | (data[1] << 8) | data[2];
            if (tempo == 0)
                in.Damaged();
            tempos.emplace_back(tick, tempo);
        }
    }
}

MidiSong ParseSmf(Reader &in, const std::string &name)
{
    if (!in.Starts("MThd"))
        NotMidi(name);
    in.Take(4);
    const std::uint32_t headerLength = in.Be(4);
    if (headerLength < 6)
        NotMidi(name);
    const std::uint32_t format = in.Be(2);
    const std::uint32_t trackCount = in.Be(2);
    const std::uint32_t division = in.Be(2);
    in.Take(headerLength - 6);
    if (format > 2)
        NotMidi(name);
    if (division & 0x8000)
        throw EMCIDeviceError("The MIDI file \"" + name + "\" counts time in SMPTE frames, which cannot be played.");
    if (division == 0 || trackCount == 0)
        in.Damaged();

    MidiSong song;
    song.division = static_cast<int>(division);
    std::vector<std::pair<std::int64_t, std::int64_t>> tempos;
    std::vector<std::vector<MidiEvent>> tracks;
    while (tracks.size() < trackCount) {
        const bool isTrack = in.Starts("MTrk");
        in.Take(4);
        const std::uint32_t length = in.Be(4);
        const std::uint8_t *body = in.Take(length);
        if (!isTrack)
            continue; // chunks of other kinds are skipped, as the format asks
        Reader track(body, length, name);
        std::int64_t end = 0;
        tracks.push_back(ReadTrack(track, end, tempos));
        song.lengthTicks = std::max(song.lengthTicks, end);
    }

    // Tempo changes count from any track; at one tick the last track's wins.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    song.tempos.emplace_back(0, DefaultTempo);
    for (const auto &change : tempos) {
        if (change.first == song.tempos.back().first)
            song.tempos.back().second = change.second;
        else
            song.tempos.push_back(change);
    }

    // All tracks in one list, in the order they sound.
    for (auto &track : tracks)
        song.events.insert(song.events.end(), std::make_move_iterator(track.begin()),
                           std::make_move_iterator(track.end()));
    std::stable_sort(song.events.begin(), song.events.end(),
                     [](const MidiEvent &a, const MidiEvent &b) { return a.tick < b.tick; });
    return song;
}

} // namespace

std::int64_t MidiSong::TicksToMicros(std::int64_t ticks) const
{
    if (division <= 0 || tempos.empty())
        return 0;
    std::int64_t microTicks = 0; // microseconds times division
    for (std::size_t i = 0; i < tempos.size(); ++i) {
        const std::int64_t from = tempos[i].first;
        if (ticks <= from)
            break;
        const std::int64_t to = i + 1 < tempos.size() ? std::min(ticks, tempos[i + 1].first) : ticks;
        microTicks += (to - from) * tempos[i].second;
    }
    return microTicks / division;
}

MidiSong ParseMidi(const std::vector<std::uint8_t> &bytes, const std::string &name)
{
    Reader in(bytes.data(), bytes.size(), name);
    if (in.Starts("RIFF")) {
        // An RMID file: the same music wrapped in a RIFF "data" chunk.
        in.Take(8);
        if (!in.Starts("RMID"))
            NotMidi(name);
        in.Take(4);
        while (in.Left() >= 8) {
            const bool isData = in.Starts("data");
            in.Take(4);
            const std::uint32_t length = in.Be(1) | (in.Be(1) << 8) | (in.Be(1) << 16) | (in.Be(1) << 24);
            const std::uint8_t *body = in.Take(length);
            if (isData) {
                Reader inner(body, length, name);
                return ParseSmf(inner, name);
            }
            if (length % 2 && in.Left() > 0)
                in.Take(1);
        }
        NotMidi(name);
    }
    return ParseSmf(in, name);
}

} // namespace kvd
