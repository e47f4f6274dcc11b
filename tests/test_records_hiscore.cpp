// Entering a result into the high-score table, over prepared files in a temporary folder.
#include "app/errors.h"
#include "records/hiscore.h"
#include "tests/records_testkit.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace kvd {
namespace {

using testkit::ReadBytes;
using testkit::WriteBytes;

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

// The section as the original program writes it, places 1 to n.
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

} // namespace
} // namespace kvd
