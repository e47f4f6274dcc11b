// SPDX-License-Identifier: GPL-3.0-or-later
// Entering a result into the high-score table, over prepared files in a temporary folder.
#include "core/errors.h"
#include "records/hiscore.h"
#include "tests/records_testkit.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ostream>

#include <sys/wait.h>
#include <unistd.h>

namespace kvd {
namespace {

using testkit::ReadBytes;
using testkit::WriteBytes;
using testkit::KillAtStep;

struct Entry {
    std::string name;
    int score;
    int lines;
    bool operator==(const Entry &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Entry &e)
{
    return out << '{' << e.name << ' ' << e.score << ' ' << e.lines << '}';
}

using Table = std::vector<Entry>;

// The section as the Windows version writes it, places 1 to n.
QByteArray SectionText(const std::string &section, const Table &table)
{
    std::string text = "[" + section + "]\r\n";
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        text += "name" + n + "=" + table[i].name + "\r\n";
        text += "score" + n + "=" + std::to_string(table[i].score) + "\r\n";
        text += "lines" + n + "=" + std::to_string(table[i].lines) + "\r\n";
    }
    return QByteArray::fromStdString(text);
}

// Places 1 to 10 as the file holds them; "-" and -1 mark a missing key.
Table Read(const OptionsFile &file, const QString &section)
{
    Table t;
    for (int i = 1; i <= 10; ++i)
        t.push_back({file.ReadString(section, OptionsFile::NameKey(i), "-").toStdString(),
                     file.ReadInteger(section, OptionsFile::ScoreKey(i), -1),
                     file.ReadInteger(section, OptionsFile::LinesKey(i), -1)});
    return t;
}

// Ten places with the given scores, named after their place.
Table Scores(std::initializer_list<int> scores)
{
    Table t;
    int place = 1;
    for (int s : scores) {
        t.push_back({"P" + std::to_string(place), s, place});
        ++place;
    }
    return t;
}

const Table kFull = Scores({100, 90, 80, 70, 60, 50, 40, 30, 20, 10});
const Entry kTovle{"Tovle", 0, 0};

struct ScoreCase {
    const char *label;
    QByteArray before;                // file content; empty: no file
    int score;
    int lines;
    std::string level;
    std::optional<QString> answer;    // the name typed; nothing: Cancel
    QString section;                  // where to look afterwards
    std::optional<Table> after;       // nothing: no prompt, the file unchanged byte for byte
};

Table With(Table t, std::size_t place, const Entry &e)
{
    t.insert(t.begin() + static_cast<long>(place - 1), e);
    t.resize(10);
    return t;
}

std::vector<ScoreCase> Cases()
{
    Table emptyAfter(10, kTovle);
    emptyAfter[0] = {"Anna", 100, 5};
    Table outOfOrder = Scores({50, 40, 30, 20, 100, 5, 4, 3, 2, 1});
    Table tieAbove = Scores({100, 90, 80, 80, 80, 50, 40, 30, 20, 10});
    Table nineTen = kFull;
    nineTen[9] = {"Nina", 15, 7};
    Table equalNine = kFull;
    equalNine[9] = kFull[8];
    equalNine[8] = {"Nina", 20, 7};
    Table cancelled = With(kFull, 1, {"Tovle", 500, 50});
    Table empty = With(kFull, 4, {"", 75, 1});
    Table beginner(10, kTovle);
    beginner[0] = {"Ella", 3, 0};
    return {
        {"EmptyTable", {}, 100, 5, "Normal", QString("Anna"), "Normal", emptyAfter},
        {"MissingSectionBesideOthers", SectionText("Normal", kFull), 100, 5, "Expert",
         QString("Anna"), "Expert", emptyAfter},
        {"ZeroOnEmptyTable", {}, 0, 3, "Normal", QString("x"), "Normal", std::nullopt},
        {"EqualToPlaceTen", SectionText("Normal", kFull), 10, 3, "Normal", QString("x"),
         "Normal", std::nullopt},
        {"BelowPlaceTen", SectionText("Normal", kFull), -4, 3, "Normal", QString("x"), "Normal",
         std::nullopt},
        {"TieGoesAboveEveryEqualScore", SectionText("Expert", tieAbove), 80, 9, "Expert",
         QString("Tia"), "Expert", With(tieAbove, 3, {"Tia", 80, 9})},
        {"BetweenPlacesNineAndTen", SectionText("Normal", kFull), 15, 7, "Normal",
         QString("Nina"), "Normal", nineTen},
        {"EqualToPlaceNine", SectionText("Normal", kFull), 20, 7, "Normal", QString("Nina"),
         "Normal", equalNine},
        {"NewFirstPlace", SectionText("Normal", kFull), 500, 50, "Normal", QString("Åsa"),
         "Normal", With(kFull, 1, {"Åsa", 500, 50})},
        {"CancelGivesTovle", SectionText("Normal", kFull), 500, 50, "Normal", std::nullopt,
         "Normal", cancelled},
        {"EmptyNameStaysEmpty", SectionText("Normal", kFull), 75, 1, "Normal", QString(""),
         "Normal", empty},
        {"NyborjareGoesToBeginner", {}, 3, 0, "Nybörjare", QString("Ella"), "Beginner",
         beginner},
        {"HandEditedOutOfOrder", SectionText("Normal", outOfOrder), 25, 8, "Normal",
         QString("Olle"), "Normal", With(outOfOrder, 6, {"Olle", 25, 8})},
    };
}

class EnterScoreTable : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(EnterScoreTable, EntersTheResultWhereItBelongs)
{
    const ScoreCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("kvdhigh.ini");
    if (!c.before.isEmpty())
        WriteBytes(path, c.before);
    const OptionsFile file = OptionsFile::AtPath(path);
    testkit::PromptsGuard guard;
    guard.prompts.answer = c.answer;

    EnterScore(file, c.score, c.lines, c.level, NamePrompt());

    if (!c.after) {
        EXPECT_TRUE(guard.prompts.inputs.empty());
        EXPECT_EQ(QFileInfo::exists(path), !c.before.isEmpty());
        EXPECT_EQ(ReadBytes(path), c.before);
        return;
    }
    ASSERT_EQ(guard.prompts.inputs.size(), 1u);
    EXPECT_EQ(guard.prompts.inputs[0],
              QStringList({"Grattis!", "Ange ditt namn:", "Tovle"}));
    EXPECT_EQ(Read(file, c.section), *c.after);
    if (!c.before.startsWith(("[" + c.section + "]").toUtf8())) {
        EXPECT_TRUE(ReadBytes(path).startsWith(c.before)) << "another level was touched";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EnterScoreTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ScoreCase> &p) {
                             return std::string(p.param.label);
                         });

// The keys reach the file in this order: the moved entries from place 10 upwards (name, score,
// lines), then the new entry. A new section shows that order line by line.
TEST(EnterScore, WritesEveryKeyInOrder)
{
    QTemporaryDir dir;
    const OptionsFile file = OptionsFile::InFolder(dir.path());
    EnterScore(file, 7, 2, "Normal", [] { return QStringLiteral("Bo"); });
    std::string expected = "[Normal]\r\n";
    for (int p = 10; p >= 2; --p) {
        const std::string n = std::to_string(p);
        expected += "name" + n + "=Tovle\r\nscore" + n + "=0\r\nlines" + n + "=0\r\n";
    }
    expected += "name1=Bo\r\nscore1=7\r\nlines1=2\r\n";
    EXPECT_EQ(ReadBytes(file.Path()).toStdString(), expected);
}

// A refused write ends the entry with the error and writes nothing of it.
TEST(EnterScore, ARefusedWriteEndsItWithTheErrorAndKeepsTheFile)
{
    QTemporaryDir root;
    const QString folder = testkit::OrdinaryFolder(root.path(), "game");
    const QString path = QDir(folder).filePath("kvdhigh.ini");
    WriteBytes(path, SectionText("Normal", kFull));
    testkit::GiveToOrdinaryUser(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadOther);
    bool asked = false;
    std::string error;
    {
        testkit::Unprivileged user;
        try {
            EnterScore(OptionsFile::AtPath(path), 55, 1, "Normal", [&] {
                asked = true;
                return QStringLiteral("X");
            });
        } catch (const EIniFileError &e) {
            error = e.what();
        }
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(error, "Unable to write to " + path.toStdString());
    EXPECT_EQ(ReadBytes(path), SectionText("Normal", kFull));
}

// ---- one change per entry ------------------------------------------------------------------

// A file as a long-played game leaves it: a comment, the settings, two full tables, a section
// of somebody else's.
QByteArray PlayedFile()
{
    return "; kept by hand\r\n[Settings]\r\nAnim=0\r\nToBottom=1\r\n" +
           SectionText("Expert", Scores({900, 800, 700, 600, 500, 400, 300, 200, 100, 50})) +
           SectionText("Normal", kFull) + "[Mine]\r\ncolour=gr\xF6n\r\n";
}

// The file after a new first place in "Normal", made by a change that nothing disturbs.
QByteArray EnteredFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kvdhigh.ini");
    WriteBytes(path, PlayedFile());
    EnterScore(OptionsFile::AtPath(path), 500, 50, "Normal", [] { return QStringLiteral("Ny"); });
    return ReadBytes(path);
}

using testkit::ChangeStepCase;
using testkit::ObserverGuard;
using testkit::Others;

class EntryStep : public ::testing::TestWithParam<ChangeStepCase> {};

// A step that fails, as a full or broken disk fails it: the error, the old file byte for byte
// and nothing left beside it. A folder that cannot be synced is no failure: by then every
// reader already sees the new file.
TEST_P(EntryStep, AFailureLeavesTheOldFileAndNothingBesideIt)
{
    const ChangeStepCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("kvdhigh.ini");
    WriteBytes(path, PlayedFile());
    std::vector<ChangeStep> reached;
    std::string error;
    {
        ObserverGuard fail([&](ChangeStep step) {
            reached.push_back(step);
            return step != c.step;
        });
        try {
            EnterScore(OptionsFile::AtPath(path), 500, 50, "Normal",
                       [] { return QStringLiteral("Ny"); });
        } catch (const EIniFileError &e) {
            error = e.what();
        }
    }
    ASSERT_NE(std::find(reached.begin(), reached.end(), c.step), reached.end());
    if (c.renamed) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(ReadBytes(path), EnteredFile());
    } else {
        EXPECT_EQ(error, "Unable to write to " + path.toStdString());
        EXPECT_EQ(ReadBytes(path), PlayedFile());
    }
    EXPECT_EQ(Others(dir.path()), QStringList());
}

// The game killed before each step of an entry, by a parent that waits for the child to report
// the step: the old table or the new one, whole, and the next game's entry is not held up by the
// lock that the killed one left.
TEST_P(EntryStep, AKillLeavesTheOldTableOrTheNewOne)
{
    const ChangeStepCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("kvdhigh.ini");
    WriteBytes(path, PlayedFile());
    ASSERT_TRUE(KillAtStep(c.step, {}, [&] {
        EnterScore(OptionsFile::AtPath(path), 500, 50, "Normal", [] { return QStringLiteral("Ny"); });
    }));

    const QByteArray after = ReadBytes(path);
    EXPECT_EQ(after, c.renamed ? EnteredFile() : PlayedFile());
    // Whatever a kill leaves beside the file is a lock or a whole new file, never a part of
    // the table where the game reads it.
    for (const QString &name : Others(dir.path()))
        EXPECT_TRUE(name.startsWith(QStringLiteral("kvdhigh.ini."))) << name.toStdString();

    // The next game takes over the dead game's lock and enters its own result on top.
    const OptionsFile file = OptionsFile::AtPath(path);
    EnterScore(file, 1000, 9, "Normal", [] { return QStringLiteral("Efter"); });
    const Table killed = c.renamed ? With(kFull, 1, {"Ny", 500, 50}) : kFull;
    EXPECT_EQ(Read(file, "Normal"), With(killed, 1, {"Efter", 1000, 9}));
}

INSTANTIATE_TEST_SUITE_P(Steps, EntryStep, ::testing::ValuesIn(testkit::kChangeSteps),
                         [](const ::testing::TestParamInfo<ChangeStepCase> &p) {
                             return std::string(p.param.label);
                         });

// Two games in one folder confirm their names at the same moment, round after round: every
// result lands, once, in its place. Each game enters five results on an empty table, so all
// ten fit; a large section of somebody else's makes each entry long enough to overlap.
TEST(EnterScore, TwoGamesAtOnceLoseNoResult)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kvdhigh.ini");
    std::string filler = "[Filler]\r\n";
    for (int i = 0; filler.size() < 300000; ++i)
        filler += "key" + std::to_string(i) + "=text written by some other program\r\n";
    constexpr int kEach = 5;
    for (int round = 0; round < 12; ++round) {
        WriteBytes(path, QByteArray::fromStdString(filler));
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        fflush(nullptr);
        std::vector<pid_t> games;
        for (int g = 0; g < 2; ++g) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(start[1]);
                char go;
                if (::read(start[0], &go, 1) != 0) // released together when the pipe closes
                    _exit(4);
                try {
                    const OptionsFile file = OptionsFile::AtPath(path);
                    for (int i = 0; i < kEach; ++i) {
                        // Interleaved scores, so that each game's results go between the other's.
                        const int score = 10 + 2 * (kEach * round + i) + g;
                        EnterScore(file, score, g * 100 + i, "Normal", [&] {
                            return QStringLiteral("%1%2").arg(QChar('A' + g)).arg(i);
                        });
                    }
                } catch (...) {
                    _exit(3);
                }
                _exit(0);
            }
            games.push_back(child);
        }
        ::close(start[0]);
        ::close(start[1]);
        for (pid_t child : games) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        Table expected;
        for (int g = 0; g < 2; ++g)
            for (int i = 0; i < kEach; ++i)
                expected.push_back({std::string(1, static_cast<char>('A' + g)) + std::to_string(i),
                                    10 + 2 * (kEach * round + i) + g, g * 100 + i});
        std::sort(expected.begin(), expected.end(),
                  [](const Entry &a, const Entry &b) { return a.score > b.score; });
        ASSERT_EQ(Read(OptionsFile::AtPath(path), "Normal"), expected) << "round " << round;
        EXPECT_TRUE(ReadBytes(path).startsWith(QByteArray::fromStdString(filler)));
        EXPECT_EQ(Others(dir.path()), QStringList()) << "round " << round;
    }
}

} // namespace
} // namespace kvd
