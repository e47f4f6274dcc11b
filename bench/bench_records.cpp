// The options file at its slowest: the worst score entry and a read from a very large file.
// The folder is KVD_BENCH_DIR when set (to compare disks), else a temporary folder under the
// build's program folder, which lies on the disk the game runs from.
#include "records/hiscore.h"
#include "records/initext.h"
#include "records/optionsfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::unique_ptr<QTemporaryDir> BenchDir()
{
    const char *where = std::getenv("KVD_BENCH_DIR");
    QString base = where ? QString::fromLocal8Bit(where) : QDir::currentPath();
    QDir().mkpath(base);
    return std::make_unique<QTemporaryDir>(QDir(base).filePath("kvd-bench-XXXXXX"));
}

void Put(const QString &path, const std::string &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
        std::abort();
}

// Three full tables and the settings, as a long-played game leaves the file.
std::string FullFile()
{
    std::string text = "[Settings]\r\nAnim=0\r\nToBottom=1\r\n";
    for (const char *section : {"Beginner", "Normal", "Expert"}) {
        text += std::string("[") + section + "]\r\n";
        for (int i = 1; i <= 10; ++i) {
            const std::string n = std::to_string(i);
            text += "name" + n + "=Spelare " + n + "\r\nscore" + n + "=" +
                    std::to_string(10000 - i * 900) + "\r\nlines" + n + "=" +
                    std::to_string(100 - i * 9) + "\r\n";
        }
    }
    return text;
}

// A new first place over a full table: 31 writes, each an atomic replace of the file.
void BM_EnterScoreWorst(benchmark::State &state)
{
    auto dir = BenchDir();
    const QString path = dir->filePath("kvdhigh.ini");
    const kvd::OptionsFile file = kvd::OptionsFile::AtPath(path);
    const std::string full = FullFile();
    for (auto _ : state) {
        state.PauseTiming();
        Put(path, full);
        state.ResumeTiming();
        kvd::EnterScore(file, 20000, 200, "Normal", [] { return QStringLiteral("Bäst"); });
    }
    if (file.ReadString("Normal", "name1", "") != QStringLiteral("Bäst"))
        state.SkipWithError("the entry did not reach place 1");
}
BENCHMARK(BM_EnterScoreWorst)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One write alone, for the cost of each of the 31.
void BM_WriteOneKey(benchmark::State &state)
{
    auto dir = BenchDir();
    const QString path = dir->filePath("kvdhigh.ini");
    Put(path, FullFile());
    const kvd::OptionsFile file = kvd::OptionsFile::AtPath(path);
    int n = 0;
    for (auto _ : state)
        file.WriteInteger("Normal", "score5", ++n);
}
BENCHMARK(BM_WriteOneKey)->Unit(benchmark::kMillisecond);

// A hand-edited file of 1 MB with the key asked for in its last section.
void BM_ReadKeyFrom1MB(benchmark::State &state)
{
    auto dir = BenchDir();
    const QString path = dir->filePath("kvdhigh.ini");
    std::string text = "; edited by hand\r\n";
    for (int s = 0; text.size() < 1000000; ++s) {
        text += "[Section" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < 20; ++k)
            text += "key" + std::to_string(k) + " = value number " + std::to_string(k) + "\r\n";
    }
    text += "[Settings]\r\nAnim=0\r\nToBottom=0x1\r\n";
    Put(path, text);
    const kvd::OptionsFile file = kvd::OptionsFile::AtPath(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(file.ReadToBottom());
    if (file.ReadToBottom() != 1)
        state.SkipWithError("wrong value");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadKeyFrom1MB)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
