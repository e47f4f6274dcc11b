// SPDX-License-Identifier: GPL-3.0-or-later
// What music costs the game: the memory it adds and the share of one core while a tune plays
// (measured first, in a fresh process, against the same time idle), the SoundFont's load, and
// applying a choice on the UI thread once the SoundFont is loaded. Needs a PulseAudio server
// (PULSE_SERVER) for the parts that play. Run:
//   <build>/bench/bench_music
#include "core/host.h"
#include "media/mididevice.h"
#include "media/music.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace kvd;

namespace {

const char *Tune()
{
    return KVD_SOURCE_DIR "/media/tunes/polska.mid";
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ResidentMB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// CPU share of one core over `seconds` of wall-clock time, sleeping meanwhile.
double CpuShare(double seconds)
{
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return (CpuSeconds() - cpu) / wall;
}

class BenchHost : public Host {
public:
    music &Flags() override { return flags; }
    void EnableGameTimer() override {}
    std::string LevelCaption() const override { return "Normal"; }
    std::string MusicLabel() const override { return label; }
    void SetMusicLabel(const std::string &text) override { label = text; }
    music flags;
    std::string label;
};

// Runs first, before anything of the music is loaded.
void BM_PlayingCostsCpuAndMemory(benchmark::State &state)
{
    for (auto _ : state) {
        const double before = ResidentMB();
        const double idle = CpuShare(4.0);
        MidiDevice device;
        try {
            device.Open(Tune());
        } catch (const EMCIDeviceError &error) {
            state.SkipWithError(error.what());
            return;
        }
        device.Play();
        std::this_thread::sleep_for(std::chrono::seconds(1)); // settle
        const double playing = CpuShare(8.0);
        state.counters["idle_core_pct"] = idle * 100;
        state.counters["playing_core_pct"] = playing * 100;
        state.counters["added_core_pct"] = (playing - idle) * 100;
        state.counters["added_MB"] = ResidentMB() - before;
        device.Stop();
    }
}
BENCHMARK(BM_PlayingCostsCpuAndMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The share of one core while each tune plays, the output included.
void BM_PlayingCpuPerTune(benchmark::State &state)
{
    static const char *const tunes[] = {"polska.mid", "marsch.mid", "vals.mid", "visa.mid"};
    const std::string path = std::string(KVD_SOURCE_DIR "/media/tunes/") + tunes[state.range(0)];
    state.SetLabel(tunes[state.range(0)]);
    for (auto _ : state) {
        MidiDevice device;
        try {
            device.Open(path);
        } catch (const EMCIDeviceError &error) {
            state.SkipWithError(error.what());
            return;
        }
        device.Play();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        state.counters["playing_core_pct"] = CpuShare(6.0) * 100;
    }
}
BENCHMARK(BM_PlayingCpuPerTune)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SoundFontLoad(benchmark::State &state)
{
    const std::string path = FindSoundFont();
    if (path.empty()) {
        state.SkipWithError("no SoundFont");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SoundFont::Load(path));
}
BENCHMARK(BM_SoundFontLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tick's ApplyMusic with a choice waiting: open the tune, connect to the sound server,
// play. The SoundFont is loaded already, as the music dialog starts it at start-up.
void BM_ApplyMusic(benchmark::State &state)
{
    SharedSoundFont();
    QTemporaryDir dir;
    QFile::copy(QString::fromUtf8(Tune()), dir.filePath(QStringLiteral("polska.mid")));
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    BenchHost host;
    MediaPlayer player;
    for (auto _ : state) {
        host.flags.GameActive = 1;
        host.flags.PlayMusic = 1;
        host.label = "polska.mid";
        ApplyMusic(host, player);
        if (host.label != "polska.mid") {
            state.SkipWithError("the tune did not play (no sound server?)");
            break;
        }
    }
    player.Close();
    QDir::setCurrent(old);
}
BENCHMARK(BM_ApplyMusic)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same without a sound server in the way: what is ours in it.
void BM_ApplyMusicOffline(benchmark::State &state)
{
    SharedSoundFont();
    QTemporaryDir dir;
    QFile::copy(QString::fromUtf8(Tune()), dir.filePath(QStringLiteral("polska.mid")));
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    MediaPlayer::SetFactory([](DeviceKind) { return std::make_unique<MidiDevice>(MidiDeviceOptions{false, {}}); });
    BenchHost host;
    MediaPlayer player;
    for (auto _ : state) {
        host.flags.GameActive = 1;
        host.flags.PlayMusic = 1;
        host.label = "polska.mid";
        ApplyMusic(host, player);
    }
    player.Close();
    MediaPlayer::SetFactory({});
    QDir::setCurrent(old);
}
BENCHMARK(BM_ApplyMusicOffline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
