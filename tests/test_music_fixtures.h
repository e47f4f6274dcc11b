// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the music tests share: small MIDI files written on the spot, the kit's fake main window
// and prompts (tests/test_kit.h) set to fail the test when a box would appear, and a device that
// is told what to report.
#include "core/host.h"
#include "core/prompts.h"
#include "media/mediaplayer.h"
#include "tests/test_kit.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvd::test {

inline std::string SourceDir()
{
    const char *dir = std::getenv("KVD_SOURCE_DIR");
    return dir ? dir : ".";
}

inline std::string TunePath(const std::string &name)
{
    return SourceDir() + "/media/tunes/" + name;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return {data.begin(), data.end()};
}

inline void WriteBytes(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// A Standard MIDI File put together event by event. Ticks are absolute within each track.
class Smf {
public:
    explicit Smf(int division = 480) : division_(division) {}

    int Track()
    {
        tracks_.emplace_back();
        return static_cast<int>(tracks_.size()) - 1;
    }
    void Event(int track, std::int64_t tick, std::vector<std::uint8_t> bytes)
    {
        tracks_[track].push_back({tick, std::move(bytes)});
    }
    void Tempo(int track, std::int64_t tick, int microsPerQuarter)
    {
        Event(track, tick, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microsPerQuarter >> 16),
                            static_cast<std::uint8_t>(microsPerQuarter >> 8),
                            static_cast<std::uint8_t>(microsPerQuarter)});
    }
    void Program(int track, int channel, int program)
    {
        Event(track, 0, {static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(program)});
    }
    void Note(int track, int channel, std::int64_t from, std::int64_t to, int key, int velocity = 100)
    {
        Event(track, from, {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key),
                            static_cast<std::uint8_t>(velocity)});
        Event(track, to, {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0});
    }
    void End(int track, std::int64_t tick) { ends_[track] = tick; }

    std::vector<std::uint8_t> Bytes()
    {
        std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
        Be(out, tracks_.size(), 2);
        Be(out, division_, 2);
        for (std::size_t t = 0; t < tracks_.size(); ++t) {
            auto events = tracks_[t];
            std::stable_sort(events.begin(), events.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            std::vector<std::uint8_t> body;
            std::int64_t last = 0;
            for (const auto &[tick, bytes] : events) {
                Var(body, tick - last);
                body.insert(body.end(), bytes.begin(), bytes.end());
                last = tick;
            }
            const std::int64_t end = ends_.count(t) ? ends_[t] : last;
            Var(body, end - last);
            body.insert(body.end(), {0xFF, 0x2F, 0x00});
            out.insert(out.end(), {'M', 'T', 'r', 'k'});
            Be(out, body.size(), 4);
            out.insert(out.end(), body.begin(), body.end());
        }
        return out;
    }

private:
    static void Be(std::vector<std::uint8_t> &out, std::uint64_t value, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    static void Var(std::vector<std::uint8_t> &out, std::uint64_t value)
    {
        std::vector<std::uint8_t> tmp = {static_cast<std::uint8_t>(value & 0x7F)};
        while ((value >>= 7) != 0)
            tmp.push_back(static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
        out.insert(out.end(), tmp.rbegin(), tmp.rend());
    }

    int division_;
    std::vector<std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>>> tracks_;
    std::map<std::size_t, std::int64_t> ends_;
};

// Two seconds: one second of a held piano chord at 120 beats a minute (two quarters of 480
// ticks), then the tempo halves and one more quarter of chord follows.
inline std::vector<std::uint8_t> TwoSecondSong()
{
    Smf smf;
    const int conductor = smf.Track();
    smf.Tempo(conductor, 0, 500000);
    smf.Tempo(conductor, 960, 1000000);
    const int piano = smf.Track();
    smf.Program(piano, 0, 0);
    for (int key : {60, 64, 67}) {
        smf.Note(piano, 0, 0, 900, key);
        smf.Note(piano, 0, 960, 1420, key);
    }
    smf.End(piano, 1440);
    return smf.Bytes();
}

// Loudest sample of a stretch of rendered sound, and its root mean square.
inline float Peak(const std::vector<float> &samples)
{
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

inline double Rms(const std::vector<float> &samples)
{
    double sum = 0;
    for (float s : samples)
        sum += static_cast<double>(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// Music errors must pass without a word: any box that would be shown fails the test, error
// boxes too unless the test allows them.
class PromptsGuard : public ScriptedPromptsGuard {
public:
    PromptsGuard() : ScriptedPromptsGuard(ScriptedPrompts::QuestionBox | ScriptedPrompts::MessageBox |
                                          ScriptedPrompts::ErrorBox | ScriptedPrompts::InputBox) {}
    void AllowErrors() { prompts.unexpected &= ~ScriptedPrompts::ErrorBox; }
};

// A device that reports what the test tells it, for the logic around the device.
struct FakeState {
    std::string opened;         // path of the last open
    int opens = 0, plays = 0, stops = 0, pauses = 0, resumes = 0, seeks = 0, alive = 0;
    std::int64_t position = 0, length = 60000;
    MediaMode mode = MediaMode::Stopped;
    bool failOpen = false, failStop = false, failPosition = false, otherErrorInPosition = false;
};

class FakeDevice : public MediaDevice {
public:
    explicit FakeDevice(FakeState &state) : s_(state) { ++s_.alive; }
    ~FakeDevice() override { --s_.alive; }
    void Open(const std::string &path) override
    {
        ++s_.opens;
        if (s_.failOpen)
            throw EMCIDeviceError("cannot open");
        s_.opened = path;
        s_.position = 0;
        s_.mode = MediaMode::Stopped;
    }
    void Play() override { ++s_.plays; s_.mode = MediaMode::Playing; }
    void Stop() override
    {
        ++s_.stops;
        if (s_.failStop)
            throw EMCIDeviceError("cannot stop");
        s_.mode = MediaMode::Stopped;
    }
    void Pause() override { ++s_.pauses; s_.mode = MediaMode::Paused; }
    void Resume() override
    {
        if (s_.mode != MediaMode::Paused)
            throw EMCIDeviceError("not paused");
        ++s_.resumes;
        s_.mode = MediaMode::Playing;
    }
    void Seek(std::int64_t position) override { ++s_.seeks; s_.position = position; }
    MediaMode Mode() const override { return s_.mode; }
    std::int64_t Position() const override
    {
        if (s_.otherErrorInPosition)
            throw std::runtime_error("something else");
        if (s_.failPosition)
            throw EMCIDeviceError("device lost");
        return s_.position;
    }
    std::int64_t Length() const override { return s_.length; }

private:
    FakeState &s_;
};

// Puts a factory in place for one test and takes it away after.
class FactoryGuard {
public:
    explicit FactoryGuard(MediaPlayer::Factory factory) { MediaPlayer::SetFactory(std::move(factory)); }
    ~FactoryGuard() { MediaPlayer::SetFactory({}); }
};

} // namespace kvd::test
