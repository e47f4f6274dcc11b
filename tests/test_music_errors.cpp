// SPDX-License-Identifier: GPL-3.0-or-later
// Music that cannot play: every failure is the device error at open, and through ApplyMusic
// it turns the music off without a word. Broken files by the thousand must never crash.
#include "media/mididevice.h"
#include "media/music.h"
#include "test_music_fixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <random>

using namespace kvd;
using namespace kvd::test;

namespace {

// Each test runs in a folder of its own (InFolder), as the game runs in its program folder.

// Sets an environment variable for one scope.
class EnvGuard {
public:
    EnvGuard(const char *name, const char *value) : name_(name)
    {
        if (const char *old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
    }
    ~EnvGuard()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> old_;
};

std::vector<std::uint8_t> RandomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto &b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

struct FailureCase {
    const char *what;
    std::string fileName;                                      // as the music label holds it
    std::function<void(const InFolder &, const std::string &)> make; // puts the file there
    MidiDeviceOptions options;
    const char *pulseServer = nullptr; // set for the case, when not null
    const char *message;               // a piece of the error's text
};

std::vector<FailureCase> Failures()
{
    const auto write = [](std::vector<std::uint8_t> bytes) {
        return [bytes](const InFolder &folder, const std::string &name) { WriteBytes(folder.Path(name), bytes); };
    };
    const auto none = [](const InFolder &, const std::string &) {};
    const std::vector<std::uint8_t> polska = ReadBytes(TunePath("polska.mid"));
    std::vector<std::uint8_t> truncated(polska.begin(), polska.begin() + polska.size() / 2);
    std::vector<std::uint8_t> header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 1, 0xE0};
    const std::vector<std::uint8_t> noise = RandomBytes(4096, 5);
    std::vector<std::uint8_t> headerAndNoise = header;
    headerAndNoise.insert(headerAndNoise.end(), noise.begin(), noise.end());

    return {
        {"a missing file", "borta.mid", none, {false, {}}, nullptr, "cannot be found"},
        {"the name Ingen", "Ingen", none, {false, {}}, nullptr, "cannot be found"},
        {"random bytes", "brus.mid", write(noise), {false, {}}, nullptr, "not a MIDI file"},
        {"an empty file", "tom.mid", write({}), {false, {}}, nullptr, "not a MIDI file"},
        {"a header followed by noise", "trasig.mid", write(headerAndNoise), {false, {}}, nullptr, "damaged"},
        {"a truncated MIDI file", "halv.mid", write(truncated), {false, {}}, nullptr, "damaged"},
        {"no SoundFont", "polska.mid", write(polska), {false, "/nonexistent/kvd-none.sf2"}, nullptr, "SoundFont"},
        {"no audio output", "polska.mid", write(polska), {true, {}}, "unix:/nonexistent/kvd-pulse", "audio"},
    };
}

} // namespace

TEST(MusicErrors, EachFailureIsTheDeviceErrorAtOpenAndTurnsTheMusicOffSilently)
{
    for (const FailureCase &c : Failures()) {
        SCOPED_TRACE(c.what);
        InFolder folder;
        c.make(folder, c.fileName);
        EnvGuard server("PULSE_SERVER", c.pulseServer);
        // Whatever the file's type, a MIDI device as the case asks: the failures are its own.
        FactoryGuard factory([&c](DeviceKind) { return std::make_unique<MidiDevice>(c.options); });
        PromptsGuard prompts;

        MediaPlayer player;
        player.FileName = c.fileName;
        try {
            player.Open();
            ADD_FAILURE() << "open succeeded";
        } catch (const EMCIDeviceError &error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(player.DeviceID(), 0u);

        FakeHost host;
        host.flags.GameActive = 1;
        host.flags.PlayMusic = 1;
        host.flags.MusicChanged = 1;
        host.label = c.fileName;
        ApplyMusic(host, player);
        EXPECT_EQ(host.label, "Ingen");
        EXPECT_EQ(host.flags.PlayMusic, 0);
        EXPECT_EQ(host.flags.MusicChanged, 0);
        EXPECT_EQ(host.flags.MusicFile, c.fileName);
        EXPECT_EQ(player.DeviceID(), 0u);
    }
}

TEST(MusicErrors, FilesTheReaderRefusesWithTheDeviceError)
{
    const auto refuses = [](std::vector<std::uint8_t> bytes, const char *what) {
        SCOPED_TRACE(what);
        EXPECT_THROW(ParseMidi(bytes, "x.mid"), EMCIDeviceError);
    };
    std::vector<std::uint8_t> smpte = TwoSecondSong();
    smpte[12] = 0xE7; // 25 frames a second
    smpte[13] = 0x28;
    refuses(smpte, "SMPTE time");
    std::vector<std::uint8_t> noTracks = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 1, 0xE0};
    refuses(noTracks, "no tracks");
    std::vector<std::uint8_t> zeroDivision = TwoSecondSong();
    zeroDivision[12] = zeroDivision[13] = 0;
    refuses(zeroDivision, "zero ticks a quarter");

    Smf zeroTempo;
    zeroTempo.Tempo(zeroTempo.Track(), 0, 0);
    refuses(zeroTempo.Bytes(), "a tempo of zero");

    Smf badMeta;
    badMeta.Event(badMeta.Track(), 0, {0xFF, 0x51, 0x02, 0x07, 0xA1});
    refuses(badMeta.Bytes(), "a tempo of two bytes");

    // A running-status byte with nothing to run on.
    std::vector<std::uint8_t> running = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0,
                                         'M', 'T', 'r', 'k', 0, 0, 0, 7, 0x00, 60, 100, 0x00, 0xFF, 0x2F, 0x00};
    refuses(running, "running status without a status");

    // A track without its end.
    std::vector<std::uint8_t> endless = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0,
                                         'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0x90, 60, 100};
    refuses(endless, "no end of track");

    // A delta of five bytes.
    std::vector<std::uint8_t> longDelta = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0,
                                           'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x81, 0x81, 0x81, 0x81, 0x01, 0xFF, 0x2F, 0x00};
    refuses(longDelta, "an overlong number");
}

// Thousands of damaged copies of the tunes: each is refused with the device error or plays,
// seeks, pauses and stops like any other. Run under the sanitizers this finds memory faults.
TEST(MusicErrors, ACorpusOfDamagedFilesNeverCrashes)
{
    std::vector<std::vector<std::uint8_t>> seeds = {TwoSecondSong()};
    for (const char *tune : {"polska.mid", "marsch.mid", "vals.mid", "visa.mid"})
        seeds.push_back(ReadBytes(TunePath(tune)));

    std::mt19937 random(20240611);
    const auto pick = [&random](std::size_t n) { return n == 0 ? 0 : random() % n; };
    InFolder folder;
    int refused = 0, accepted = 0, played = 0;
    for (int round = 0; round < 10000; ++round) {
        std::vector<std::uint8_t> bytes = seeds[round % seeds.size()];
        switch (random() % 6) {
        case 0: // a few bytes changed anywhere
            for (int i = 0, n = 1 + random() % 8; i < n; ++i)
                bytes[pick(bytes.size())] = static_cast<std::uint8_t>(random());
            break;
        case 1: // cut short
            bytes.resize(pick(bytes.size()));
            break;
        case 2: { // bytes slipped in
            const std::vector<std::uint8_t> extra = RandomBytes(1 + random() % 16, random());
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pick(bytes.size())), extra.begin(), extra.end());
            break;
        }
        case 3: { // a length field of the first track made up
            const std::size_t at = 18;
            for (int i = 0; i < 4 && at + i < bytes.size(); ++i)
                bytes[at + i] = static_cast<std::uint8_t>(random());
            break;
        }
        case 4: { // a stretch repeated
            const std::size_t from = pick(bytes.size()), count = pick(64);
            std::vector<std::uint8_t> part(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                           bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), from + count)));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(from), part.begin(), part.end());
            break;
        }
        default: // status bytes flipped into data and back
            for (int i = 0, n = 1 + random() % 4; i < n; ++i)
                bytes[pick(bytes.size())] ^= 0x80;
            break;
        }

        try {
            const MidiSong song = ParseMidi(bytes, "mutant.mid");
            ++accepted;
            EXPECT_GE(song.LengthMs(), 0);
            if (accepted % 5 != 1)
                continue;
            // Some of those that read well are played for a moment, every command tried.
            WriteBytes(folder.Path("mutant.mid"), bytes);
            MidiDevice device({false, {}});
            device.Open(folder.Path("mutant.mid"));
            std::vector<float> left(700), right(700);
            device.Play();
            device.Render(left.data(), right.data(), 700);
            device.Seek(device.Length() / 2);
            device.Render(left.data(), right.data(), 700);
            device.Pause();
            device.Resume();
            device.Seek(device.Length());
            device.Render(left.data(), right.data(), 700);
            device.Stop();
            EXPECT_LE(device.Position(), device.Length());
            ++played;
        } catch (const EMCIDeviceError &) {
            ++refused;
        }
    }
    // Both roads must be taken, or the corpus tests nothing.
    EXPECT_GT(refused, 1000);
    EXPECT_GT(accepted, 200);
    EXPECT_GT(played, 40);
}
