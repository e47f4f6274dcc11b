// SPDX-License-Identifier: GPL-3.0-or-later
// Real sound: a tune played through the PulseAudio server that the test script starts (a null
// sink), recorded back from the server and measured.
#include "media/mididevice.h"
#include "test_music_fixtures.h"
#include "tests/test_kit_wait.h"
#include "tests/test_skip.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace kvd;
using namespace kvd::test;

namespace {

std::string Run(const std::string &command)
{
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The server's number for the stream this process plays, or -1.
int OurStream()
{
    const std::string list = Run("pactl list sink-inputs 2>/dev/null");
    const std::string head = "Sink Input #";
    const std::string pid = "application.process.id = \"" + std::to_string(getpid()) + "\"";
    for (std::size_t at = list.find(head); at != std::string::npos;) {
        const std::size_t next = list.find(head, at + head.size());
        const std::string block = list.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (block.find(pid) != std::string::npos)
            return std::atoi(block.c_str() + head.size());
        at = next;
    }
    return -1;
}

// What the server hears of our stream for `ms` milliseconds, as float samples.
std::vector<float> Record(int stream, int ms)
{
    const int bytes = 44100 * 2 * 4 * ms / 1000;
    const std::string raw = Run("parec --monitor-stream=" + std::to_string(stream) +
                                " --format=float32le --rate=44100 --channels=2 --raw --latency-msec=20 2>/dev/null"
                                " | head -c " + std::to_string(bytes));
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

} // namespace

TEST(MusicSound, ATuneIsHeardOnTheServerAndFallsSilentOnPause)
{
    if (std::system("pactl info >/dev/null 2>&1") != 0)
        KVD_SKIP_OR_FAIL("no PulseAudio server answers (PULSE_SERVER="
                         << (std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "")
                         << "); scripts/test.sh starts one for the tests labelled sound");

    MediaPlayer player; // the real devices: the sound card is the server's null sink
    player.FileName = TunePath("marsch.mid");
    player.Open();
    player.Play();

    int stream = -1;
    ASSERT_TRUE(WaitUntil([&] { return (stream = OurStream()) >= 0; }, 20000))
        << "the music's stream never reached the server";

    const std::vector<float> playing = Record(stream, 1500);
    ASSERT_GT(playing.size(), 44100u) << "nothing could be recorded";
    EXPECT_GT(Peak(playing), 0.01f) << "the tune must be heard";
    EXPECT_GT(Rms(playing), 0.002);
    EXPECT_GT(player.Position(), 1000);

    player.Pause();
    // What the server had buffered may still play: waited out, up to a deadline far beyond any
    // buffer, then a whole second must be silent.
    EXPECT_TRUE(WaitUntil([&] { return Peak(Record(stream, 100)) < 0.001f; }, 5000))
        << "the music went on sounding after the pause";
    const std::vector<float> paused = Record(stream, 1000);
    ASSERT_GT(paused.size(), 22050u);
    EXPECT_LT(Peak(paused), 0.001f) << "paused music must be silent";
    const std::int64_t at = player.Position();

    player.Resume();
    const std::vector<float> resumed = Record(stream, 800);
    EXPECT_GT(Peak(resumed), 0.01f);
    EXPECT_GT(player.Position(), at);
}
