// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI device for real: FluidSynth with the system's SoundFont, rendered into memory
// instead of the sound card, so what it plays can be measured.
#include "media/mididevice.h"
#include "test_music_fixtures.h"

#include <QTemporaryDir>

using namespace kvd;
using namespace kvd::test;

namespace {

// A media player whose MIDI devices render offline; the test pulls their sound.
class OfflinePlayer {
public:
    OfflinePlayer()
        : guard_([this](DeviceKind) {
              auto device = std::make_unique<MidiDevice>(MidiDeviceOptions{false, {}});
              device_ = device.get();
              return device;
          })
    {
    }

    void Open(const std::string &path)
    {
        player.FileName = path;
        player.Open();
    }

    // Renders `ms` milliseconds as the sound card would pull them, in blocks of 512 frames.
    std::vector<float> Render(int ms)
    {
        const int rate = device_->SampleRate();
        int frames = static_cast<int>(static_cast<std::int64_t>(rate) * ms / 1000);
        std::vector<float> out;
        std::vector<float> left(512), right(512);
        while (frames > 0) {
            const int block = std::min(frames, 512);
            device_->Render(left.data(), right.data(), block);
            out.insert(out.end(), left.begin(), left.begin() + block);
            out.insert(out.end(), right.begin(), right.begin() + block);
            frames -= block;
        }
        return out;
    }

    MediaPlayer player;
    MidiDevice *device_ = nullptr;

private:
    FactoryGuard guard_;
};

std::string WriteTemp(QTemporaryDir &dir, const std::string &name, const std::vector<std::uint8_t> &bytes)
{
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    WriteBytes(path, bytes);
    return path;
}

constexpr float Audible = 0.01f; // a note of the SoundFont peaks far above this
constexpr float Silent = 0.001f; // 60 dB below full scale

} // namespace

TEST(MidiDevice, LengthIsKnownFromTheMomentOfOpening)
{
    QTemporaryDir dir;
    OfflinePlayer offline;
    // 960 ticks at 120 beats a minute, then 480 at 60: one second and one second.
    offline.Open(WriteTemp(dir, "two.mid", TwoSecondSong()));
    EXPECT_EQ(offline.player.Length(), 2000);
    EXPECT_EQ(offline.player.Position(), 0);
    EXPECT_EQ(offline.player.Mode(), MediaMode::Stopped);
    EXPECT_NE(offline.player.DeviceID(), 0u);

    // 97 beats at 112 a minute (535714 microseconds each).
    offline.Open(TunePath("polska.mid"));
    EXPECT_EQ(offline.player.Length(), 97LL * 535714 / 1000);
}

TEST(MidiDevice, PlayingSoundsAndThePositionFollowsTheRenderedTime)
{
    OfflinePlayer offline;
    offline.Open(TunePath("polska.mid"));
    EXPECT_LT(Peak(offline.Render(300)), Silent) << "nothing may sound before play";
    EXPECT_EQ(offline.player.Position(), 0);

    offline.player.Play();
    EXPECT_EQ(offline.player.Mode(), MediaMode::Playing);
    const std::vector<float> first = offline.Render(1000);
    EXPECT_GT(Peak(first), Audible);
    EXPECT_NEAR(offline.player.Position(), 1000, 40);
    offline.Render(1500);
    EXPECT_NEAR(offline.player.Position(), 2500, 40);
}

TEST(MidiDevice, AtTheEndThePositionIsTheLengthAndPlayStartsAgainFromTheBeginning)
{
    QTemporaryDir dir;
    OfflinePlayer offline;
    offline.Open(WriteTemp(dir, "two.mid", TwoSecondSong()));
    offline.player.Play();

    int rendered = 0;
    while (offline.player.Mode() == MediaMode::Playing && rendered < 4000) {
        offline.Render(10);
        rendered += 10;
        if (offline.player.Mode() == MediaMode::Playing) {
            EXPECT_LT(offline.player.Position(), offline.player.Length()) << "at " << rendered << " ms";
        }
    }
    EXPECT_EQ(offline.player.Mode(), MediaMode::Stopped);
    EXPECT_NEAR(rendered, 2000, 40) << "the piece ends when its time is up";
    EXPECT_EQ(offline.player.Position(), offline.player.Length());

    // The loop check's play: from the start, as if new.
    offline.player.Play();
    EXPECT_EQ(offline.player.Position(), 0);
    EXPECT_EQ(offline.player.Mode(), MediaMode::Playing);
    const std::vector<float> again = offline.Render(500);
    EXPECT_GT(Peak(again), Audible);
    EXPECT_NEAR(offline.player.Position(), 500, 40);

    // And once more through to the end, so a piece can loop for a whole game.
    for (int i = 0; i < 300 && offline.player.Mode() == MediaMode::Playing; ++i)
        offline.Render(10);
    EXPECT_EQ(offline.player.Position(), offline.player.Length());
    offline.player.Play();
    offline.Render(200);
    EXPECT_NEAR(offline.player.Position(), 200, 40);
}

TEST(MidiDevice, PauseFreezesThePositionAndSilencesAtOnceAndResumeGoesOn)
{
    OfflinePlayer offline;
    offline.Open(TunePath("polska.mid"));
    offline.player.Play();
    offline.Render(1500);

    offline.player.Pause(); // the toggle of the pause command
    EXPECT_EQ(offline.player.Mode(), MediaMode::Paused);
    const std::int64_t frozen = offline.player.Position();
    EXPECT_NEAR(frozen, 1500, 40);
    offline.Render(15); // the synthesizer's own blocks: notes end within one of them
    const std::vector<float> paused = offline.Render(800);
    EXPECT_LT(Peak(paused), Silent) << "paused music must fall silent at once";
    EXPECT_EQ(offline.player.Position(), frozen);

    offline.player.Resume();
    EXPECT_EQ(offline.player.Mode(), MediaMode::Playing);
    const std::vector<float> resumed = offline.Render(700);
    EXPECT_GT(Peak(resumed), Audible);
    EXPECT_NEAR(offline.player.Position(), frozen + 700, 40);
}

TEST(MidiDevice, PauseTogglesAndResumeOfADeviceThatIsNotPausedPlaysInstead)
{
    OfflinePlayer offline;
    offline.Open(TunePath("vals.mid"));
    EXPECT_THROW(offline.device_->Resume(), EMCIDeviceError);

    offline.player.Pause(); // a stopped device is left alone
    EXPECT_EQ(offline.player.Mode(), MediaMode::Stopped);

    offline.player.Resume(); // refused by the device, so the player is told to play
    EXPECT_EQ(offline.player.Mode(), MediaMode::Playing);
    offline.Render(600);
    offline.player.Pause();
    EXPECT_EQ(offline.player.Mode(), MediaMode::Paused);
    offline.player.Pause(); // the second toggle goes on
    EXPECT_EQ(offline.player.Mode(), MediaMode::Playing);
    EXPECT_THROW(offline.device_->Resume(), EMCIDeviceError);
}

TEST(MidiDevice, StopSilencesAndStaysOpenAtItsPosition)
{
    OfflinePlayer offline;
    offline.Open(TunePath("marsch.mid"));
    offline.player.Play();
    offline.Render(1200);
    offline.player.Stop();
    EXPECT_EQ(offline.player.Mode(), MediaMode::Stopped);
    EXPECT_NE(offline.player.DeviceID(), 0u);
    const std::int64_t at = offline.player.Position();
    EXPECT_NEAR(at, 1200, 40);
    offline.Render(15);
    EXPECT_LT(Peak(offline.Render(500)), Silent);
    EXPECT_EQ(offline.player.Position(), at);

    offline.player.Play(); // not at the end: goes on from where it stood
    offline.Render(400);
    EXPECT_NEAR(offline.player.Position(), at + 400, 40);
}

TEST(MidiDevice, EveryTuneThatShipsPlaysForHalfAMinuteToAMinuteAndAHalf)
{
    for (const char *tune : {"polska.mid", "marsch.mid", "vals.mid", "visa.mid"}) {
        SCOPED_TRACE(tune);
        OfflinePlayer offline;
        offline.Open(TunePath(tune));
        EXPECT_GE(offline.player.Length(), 30000);
        EXPECT_LE(offline.player.Length(), 90000);
        offline.player.Play();
        EXPECT_GT(Rms(offline.Render(2000)), 0.002);
    }
}

TEST(MidiDevice, TheSoundFontIsLoadedOnceForTheWholeRun)
{
    PreloadSoundFont();
    const auto first = SharedSoundFont();
    OfflinePlayer offline;
    offline.Open(TunePath("visa.mid"));
    offline.Open(TunePath("vals.mid"));
    EXPECT_EQ(SharedSoundFont().get(), first.get());
    EXPECT_FALSE(first->Path().empty());
}

TEST(MidiDevice, FilesTheReaderMustAcceptBesidesPlainOnes)
{
    // Running status, a chunk of an unknown kind, format 0, an RMID wrapper.
    std::vector<std::uint8_t> running = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                         'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2,
                                         'M', 'T', 'r', 'k', 0, 0, 0, 13,
                                         0x00, 0x90, 60, 100, 0x83, 0x60, 60, 0, 0x00, 0xFF, 0x2F, 0x00, 0x00};
    // The track claims 13 bytes but its end comes after 12: the rest is ignored.
    MidiSong song = ParseMidi(running, "running.mid");
    EXPECT_EQ(song.lengthTicks, 480);
    EXPECT_EQ(song.LengthMs(), 500);

    std::vector<std::uint8_t> inner = TwoSecondSong();
    std::vector<std::uint8_t> rmid = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
    const std::uint32_t size = static_cast<std::uint32_t>(inner.size());
    for (int i = 0; i < 4; ++i)
        rmid.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    rmid.insert(rmid.end(), inner.begin(), inner.end());
    EXPECT_EQ(ParseMidi(rmid, "wrapped.rmi").LengthMs(), 2000);

    // Events of all tracks merge in time order, earlier tracks first at one tick; meta
    // events are gone, complete system exclusive messages stay.
    Smf smf;
    const int a = smf.Track(), b = smf.Track();
    smf.Note(a, 0, 0, 100, 60);
    smf.Note(b, 1, 0, 50, 62);
    smf.Event(b, 10, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    smf.Event(a, 20, {0xFF, 0x01, 0x02, 'h', 'i'});
    const MidiSong merged = ParseMidi(smf.Bytes(), "merged.mid");
    ASSERT_EQ(merged.events.size(), 5u);
    EXPECT_EQ(merged.events[0].bytes, (std::vector<std::uint8_t>{0x90, 60, 100}));
    EXPECT_EQ(merged.events[1].bytes, (std::vector<std::uint8_t>{0x91, 62, 100}));
    EXPECT_EQ(merged.events[2].bytes, (std::vector<std::uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01}));
    EXPECT_EQ(merged.events[3].tick, 50);
    EXPECT_EQ(merged.events[4].tick, 100);
}

TEST(MidiDevice, TicksBecomeTimeThroughTheTempoMap)
{
    const MidiSong song = ParseMidi(TwoSecondSong(), "two.mid");
    EXPECT_EQ(song.TicksToMs(480), 500);
    EXPECT_EQ(song.TicksToMs(960), 1000);
    EXPECT_EQ(song.TicksToMs(1200), 1500);
    EXPECT_EQ(song.TicksToMicros(1), 1041); // 500000 / 480, rounded down
    EXPECT_EQ(song.LengthMs(), 2000);
}
