// SPDX-License-Identifier: GPL-3.0-or-later
// The options file at its slowest: the worst score entry and the settings' OK on a file as the
// game leaves it and on a 20 MB one, each replaced by rename and rewritten in place, a showing of the high-score dialog, one key alone.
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
#include <filesystem>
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

// The file at its two sizes: as the game leaves it (1 KB), and with 20 MB of somebody else's
// keys before the game's sections, which a reader must get past.
std::string FileOfSize(std::int64_t which)
{
    if (which == 0)
        return FullFile();
    std::string text = "; edited by hand\r\n[Filler]\r\n";
    for (int k = 0; text.size() < 20u * 1000 * 1000; ++k)
        text += "key" + std::to_string(k) + "=some text that another program keeps here\r\n";
    return text + FullFile();
}

// The sections that a change of the settings or of "Normal" must leave as they were.
bool Intact(const kvd::OptionsFile &file, std::int64_t which)
{
    const kvd::OptionsFile::Contents contents = file.Read();
    return contents.ReadString("Expert", "name1", "") == QStringLiteral("Spelare 1") &&
           contents.ReadString("Beginner", "name10", "") == QStringLiteral("Spelare 10") &&
           (which == 0 || !contents.ReadString("Filler", "key0", "").isEmpty());
}

void Label(benchmark::State &state, const std::string &text)
{
    std::string label = state.range(0) == 0 ? "1 KB" : "20 MB";
    if (state.range(1) != 0)
        label += ", in place";
    state.SetLabel(label);
    state.counters["bytes"] = static_cast<double>(text.size());
}

// The second argument 1: the file has a second name (a hard link), which a new file renamed
// over it would split off, so every change rewrites it in place through the journal.
void SecondName(benchmark::State &state, const QString &path)
{
    if (state.range(1) == 0)
        return;
    const std::filesystem::path file = QFile(path).filesystemFileName();
    std::error_code error;
    std::filesystem::create_hard_link(file, file.string() + ".second", error);
    if (error)
        state.SkipWithError("no second name");
}

// A new first place over a full table: every entry moves down one place, all 31 keys change,
// and the whole reaches the file as one change. Each round's score beats the last one's, so
// every round is this worst case.
void BM_EnterScoreWorst(benchmark::State &state)
{
    auto dir = BenchDir();
    const QString path = dir->filePath("kvdhigh.ini");
    const std::string text = FileOfSize(state.range(0));
    Put(path, text);
    SecondName(state, path);
    const kvd::OptionsFile file = kvd::OptionsFile::AtPath(path);
    std::int32_t score = 20000;
    for (auto _ : state)
        kvd::EnterScore(file, ++score, 200, "Normal", [] { return QStringLiteral("Bäst"); });
    // The first round moves the old first place (9100) to the second.
    const std::int32_t second = state.iterations() > 1 ? score - 1 : 9100;
    if (file.ReadInteger("Normal", "score1", 0) != score ||
        file.ReadInteger("Normal", "score2", 0) != second)
        state.SkipWithError("the entries did not reach the top");
    if (!Intact(file, state.range(0)))
        state.SkipWithError("the file lost its other sections");
    Label(state, text);
}
BENCHMARK(BM_EnterScoreWorst)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The settings' "OK": both keys as one change, as Tsettings1::Button1Click makes it.
void BM_SettingsOk(benchmark::State &state)
{
    auto dir = BenchDir();
    const QString path = dir->filePath("kvdhigh.ini");
    const std::string text = FileOfSize(state.range(0));
    Put(path, text);
    SecondName(state, path);
    const kvd::OptionsFile file = kvd::OptionsFile::AtPath(path);
    std::int32_t anim = 0;
    for (auto _ : state) {
        anim = 1 - anim;
        file.Update([&](kvd::OptionsFile::Transaction &change) {
            change.WriteAnim(anim);
            change.WriteToBottom(1);
        });
    }
    if (file.ReadAnim() != anim)
        state.SkipWithError("the setting did not reach the file");
    if (!Intact(file, state.range(0)))
        state.SkipWithError("the file lost its other sections");
    Label(state, text);
}
BENCHMARK(BM_SettingsOk)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What a showing of the high-score dialog reads: three tables of ten places from one reading.
void BM_LoadScores(benchmark::State &state)
{
    auto dir = BenchDir();
    const QString path = dir->filePath("kvdhigh.ini");
    const std::string text = FileOfSize(state.range(0));
    Put(path, text);
    const kvd::OptionsFile file = kvd::OptionsFile::AtPath(path);
    for (auto _ : state) {
        const kvd::OptionsFile::Contents contents = file.Read();
        std::int64_t sum = 0;
        for (const char *section : {"Beginner", "Normal", "Expert"}) {
            for (int i = 1; i <= 10; ++i) {
                sum += contents.ReadString(section, kvd::OptionsFile::NameKey(i), "Unknown").size();
                sum += contents.ReadInteger(section, kvd::OptionsFile::ScoreKey(i), 0);
                sum += contents.ReadInteger(section, kvd::OptionsFile::LinesKey(i), 0);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    Label(state, text);
}
BENCHMARK(BM_LoadScores)->ArgsProduct({{0, 1}, {0}})->Unit(benchmark::kMillisecond);

// One key written alone, through the same kind of change.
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
