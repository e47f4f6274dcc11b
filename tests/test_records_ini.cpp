// SPDX-License-Identifier: GPL-3.0-or-later
// The options file on real files in a temporary folder.
#include "core/errors.h"
#include "records/initext.h"
#include "records/optionsfile.h"
#include "tests/records_testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <sys/wait.h>

namespace kvd {
namespace {

using testkit::ReadBytes;
using testkit::WriteBytes;

class OptionsFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("kvdhigh.ini")); }
    OptionsFile file() const { return OptionsFile::InFolder(dir.path()); }
};

struct IntCase {
    const char *text;
    std::optional<std::int32_t> value;
};

TEST(IniInteger, ConvertsLikeTheWindowsProfileFunctions)
{
    const IntCase cases[] = {
        {"1", 1},
        {" 7", 7},
        {"-3", -3},
        {"+4", 4},
        {"0x1", 1},
        {"0X1F", 31},
        {"0x", std::nullopt},
        {"$ff", 255},
        {"12abc", std::nullopt},
        {"", std::nullopt},
        {"99999999999", std::nullopt},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$FFFFFFFF", -1},       // eight hex digits are the 32-bit pattern
        {"0x80000000", -2147483647 - 1},
        {"$100000000", std::nullopt},
        {"$", std::nullopt},
        {"-$1", std::nullopt},
        {"0x-1", std::nullopt},
        {"0x 1", std::nullopt},
        {"- 3", std::nullopt},
        {"+", std::nullopt},
        {"007", 7},
        {"1 ", std::nullopt},
        {"0xg", std::nullopt},
    };
    for (const IntCase &c : cases)
        EXPECT_EQ(ini::ToInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(OptionsFileTest, IntegersReadThroughTheFileGiveTheDefaultWhenTheyDoNotConvert)
{
    WriteBytes(path(), "[Settings]\r\nA=0x1\r\nB=  12 \r\nC=12abc\r\nD=\r\nE=$10\r\nF=-0\r\n");
    const OptionsFile f = file();
    EXPECT_EQ(f.ReadInteger("Settings", "A", -9), 1);
    EXPECT_EQ(f.ReadInteger("Settings", "B", -9), 12);
    EXPECT_EQ(f.ReadInteger("Settings", "C", -9), -9);
    EXPECT_EQ(f.ReadInteger("Settings", "D", -9), -9);
    EXPECT_EQ(f.ReadInteger("Settings", "E", -9), 16);
    EXPECT_EQ(f.ReadInteger("Settings", "F", -9), 0);
    EXPECT_EQ(f.ReadInteger("Settings", "Missing", -9), -9);
}

TEST_F(OptionsFileTest, WithoutAFileEveryReadGivesItsDefaultAndCreatesNothing)
{
    const OptionsFile f = file();
    EXPECT_EQ(f.ReadAnim(), 0);
    EXPECT_EQ(f.ReadToBottom(), 1);
    EXPECT_EQ(f.ReadString("Beginner", "name1", "Unknown"), QStringLiteral("Unknown"));
    EXPECT_EQ(f.ReadInteger("Beginner", "score1", 0), 0);
    EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(OptionsFileTest, AMissingSectionOrKeyGivesTheDefault)
{
    WriteBytes(path(), "[Normal]\r\nname1=Eva\r\n");
    EXPECT_EQ(file().ReadToBottom(), 1);
    EXPECT_EQ(file().ReadString("Normal", "name2", "Tovle"), QStringLiteral("Tovle"));
    EXPECT_EQ(file().ReadString("Normal", "name1", "Tovle"), QStringLiteral("Eva"));
}

TEST_F(OptionsFileTest, ANewFileHasCrlfLines)
{
    file().WriteAnim(0);
    file().WriteToBottom(1);
    EXPECT_EQ(ReadBytes(path()), QByteArray("[Settings]\r\nAnim=0\r\nToBottom=1\r\n"));
}

// A file as the game's Windows version leaves it: Windows-1252, CRLF, with a comment, a
// section nobody knows and blank lines that a tidy writer might be tempted to drop.
const QByteArray kWindowsFile =
    "; kept by hand\r\n"
    "[Settings]\r\n"
    "Anim=1\r\n"
    "ToBottom=0\r\n"
    "\r\n"
    "[Beginner]\r\n"
    "name1=\xC5sa H\xE4gnl\xF6" "f-Lind\xE9\r\n"
    "score1=1200\r\n"
    "lines1=30\r\n"
    "name2=\xD6rjan \xC4ng\r\n"
    "score2=800\r\n"
    "\r\n"
    "[Mine]\r\n"
    "; a comment inside an unknown section\r\n"
    "colour=gr\xF6n\r\n";

TEST_F(OptionsFileTest, AFileOfTheWindowsVersionReadsLetterForLetter)
{
    WriteBytes(path(), kWindowsFile);
    const OptionsFile f = file();
    EXPECT_EQ(f.ReadString("Beginner", "name1", ""), QStringLiteral("Åsa Hägnlöf-Lindé"));
    EXPECT_EQ(f.ReadString("Beginner", "name2", ""), QStringLiteral("Örjan Äng"));
    EXPECT_EQ(f.ReadString("Mine", "colour", ""), QStringLiteral("grön"));
    EXPECT_EQ(f.ReadInteger("Beginner", "score1", 0), 1200);
    EXPECT_EQ(f.ReadAnim(), 1);
    EXPECT_EQ(f.ReadToBottom(), 0);
}

TEST_F(OptionsFileTest, AWriteChangesOnlyItsOwnLine)
{
    WriteBytes(path(), kWindowsFile);
    file().WriteString("Beginner", "name2", QStringLiteral("Åke Öberg"));
    QByteArray expected = kWindowsFile;
    expected.replace("name2=\xD6rjan \xC4ng\r\n", "name2=\xC5ke \xD6" "berg\r\n");
    EXPECT_EQ(ReadBytes(path()), expected);

    file().WriteToBottom(1);
    expected.replace("ToBottom=0\r\n", "ToBottom=1\r\n");
    EXPECT_EQ(ReadBytes(path()), expected);
}

TEST_F(OptionsFileTest, ANewKeyGoesAfterTheLastLineOfItsSectionAndANewSectionAtTheEnd)
{
    WriteBytes(path(), kWindowsFile);
    file().WriteInteger("Beginner", "lines2", 17);
    QByteArray expected = kWindowsFile;
    expected.replace("score2=800\r\n", "score2=800\r\nlines2=17\r\n");
    EXPECT_EQ(ReadBytes(path()), expected);

    file().WriteInteger("Expert", "score1", -5);
    expected += "[Expert]\r\nscore1=-5\r\n";
    EXPECT_EQ(ReadBytes(path()), expected);
    EXPECT_EQ(file().ReadString("Mine", "colour", ""), QStringLiteral("grön"));
}

TEST_F(OptionsFileTest, AFileWithUnixLinesKeepsThem)
{
    WriteBytes(path(), "[Settings]\nAnim=1\n[Normal]\nname1=Eva");
    file().WriteAnim(0);
    file().WriteString("Normal", "name2", "Bo");
    file().WriteString("Expert", "name1", "Li");
    EXPECT_EQ(ReadBytes(path()),
              QByteArray("[Settings]\nAnim=0\n[Normal]\nname1=Eva\nname2=Bo\n[Expert]\nname1=Li\n"));
}

TEST_F(OptionsFileTest, NamesMatchWithoutRegardToCaseOrBlanks)
{
    WriteBytes(path(), "[ settings ]\r\n  ANIM  =  1  \r\ntobottom=\"0\"\r\n"
                       "[NYB\xD6RJARE]\r\nNAME1 = 'Kim' \r\n");
    const OptionsFile f = file();
    EXPECT_EQ(f.ReadAnim(), 1);
    EXPECT_EQ(f.ReadToBottom(), 0); // quotes around a value are not part of it
    EXPECT_EQ(f.ReadString(QStringLiteral("Nybörjare"), "name1", ""), QStringLiteral("Kim"));

    // A write finds the same line and keeps its spelling rather than adding a second key.
    f.WriteAnim(0);
    EXPECT_EQ(ReadBytes(path()), QByteArray("[ settings ]\r\n  ANIM  =0\r\ntobottom=\"0\"\r\n"
                                            "[NYB\xD6RJARE]\r\nNAME1 = 'Kim' \r\n"));
}

TEST_F(OptionsFileTest, TheFirstOfTwoEqualSectionsAndKeysCounts)
{
    WriteBytes(path(), "[Normal]\r\nname1=A\r\nname1=B\r\n[Normal]\r\nname1=C\r\nname2=D\r\n");
    EXPECT_EQ(file().ReadString("Normal", "name1", ""), QStringLiteral("A"));
    EXPECT_EQ(file().ReadString("Normal", "name2", "-"), QStringLiteral("-"));
    file().WriteString("Normal", "name1", "E");
    EXPECT_EQ(ReadBytes(path()),
              QByteArray("[Normal]\r\nname1=E\r\nname1=B\r\n[Normal]\r\nname1=C\r\nname2=D\r\n"));
}

TEST_F(OptionsFileTest, ALineBreakInAValueCannotMakeKeysOrSections)
{
    file().WriteAnim(0);
    file().WriteString("Normal", "name1", QStringLiteral("Eva\r\n[Settings]\r\nAnim=1\nx\ry"));
    EXPECT_EQ(file().ReadAnim(), 0);
    EXPECT_EQ(file().ReadString("Normal", "name1", ""),
              QStringLiteral("Eva [Settings] Anim=1 x y"));
    EXPECT_EQ(ReadBytes(path()),
              QByteArray("[Settings]\r\nAnim=0\r\n[Normal]\r\nname1=Eva [Settings] Anim=1 x y\r\n"));
}

TEST_F(OptionsFileTest, CharactersThatWindows1252CannotHoldBecomeQuestionMarks)
{
    file().WriteString("Normal", "name1", QStringLiteral("Zoë € Ω 😀 Š"));
    EXPECT_EQ(ReadBytes(path()), QByteArray("[Normal]\r\nname1=Zo\xEB \x80 ? ? \x8A\r\n"));
    EXPECT_EQ(file().ReadString("Normal", "name1", ""), QStringLiteral("Zoë € ? ? Š"));
}

// The document that a change works on must give, read for read and byte for byte, what the
// single-key functions give one after the other: the file's end state may not depend on how
// many changes went into one replace. Random files made of the lines that matter (sections
// twice, case and blanks, keys without sections, comments, quotes, a last line without a line
// ending) and random runs of writes and reads.
TEST(IniDocument, ReadsAndWritesAsTheSingleKeyFunctionsDo)
{
    const std::vector<std::string> lines = {
        "[Normal]", "[ normal ]", "[Expert]", "[Settings]", "[NYB\xD6RJARE]", "[Other]",
        "name1=Eva", "NAME1 = 'Bo' ", "score1=100", "score10=  7", "lines2=\"3\"", "Anim=1",
        "tobottom=0x1", "; a comment", "", "   ", "no equals sign", "=empty key", "[broken",
        "name2=", "key with blanks = x",
    };
    const std::vector<std::string> sections = {"Normal", "EXPERT", "Settings", "Nyb\xF6rjare",
                                               "New", "Other", " new "};
    const std::vector<std::string> keys = {"name1", "Name2", "score1", "score10", "lines2",
                                           "Anim", "ToBottom", "fresh", "key with blanks"};
    const std::vector<std::string> values = {"", "1", "-5", "Åsa", " padded ", "'quoted'",
                                             "x=y", "[not a section]"};
    std::mt19937 random(7);
    auto pick = [&](const std::vector<std::string> &from) -> const std::string & {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = std::uniform_int_distribution<int>(0, 12)(random);
        const std::string eol = random() % 3 == 0 ? "\n" : "\r\n";
        for (int i = 0; i < count; ++i)
            text += pick(lines) + (i + 1 < count || random() % 2 ? eol : "");
        ini::Document doc(text);
        std::string expected = text;
        const int changes = std::uniform_int_distribution<int>(0, 8)(random);
        for (int i = 0; i < changes; ++i) {
            const std::string &section = pick(sections);
            const std::string &key = pick(keys);
            const std::string &value = pick(values);
            doc.Set(section, key, value);
            expected = ini::SetValue(expected, section, key, value);
            for (int r = 0; r < 3; ++r) {
                const std::string &s2 = pick(sections);
                const std::string &k2 = pick(keys);
                ASSERT_EQ(doc.Find(s2, k2), ini::FindValue(expected, s2, k2))
                    << "round " << round << ": [" << s2 << "] " << k2 << " in\n" << expected;
            }
        }
        ASSERT_EQ(doc.Text(), expected) << "round " << round << " from\n" << text;
        EXPECT_EQ(doc.Changed(), changes > 0);
    }
}

TEST(Windows1252, EveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = FromWindows1252(all);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));
    EXPECT_EQ(text.at(0x9F), QChar(0x0178));
    EXPECT_EQ(text.at(0xE5), QChar(0x00E5));
    EXPECT_EQ(ToWindows1252(text), all);
}

TEST_F(OptionsFileTest, ReadTextIsAtMost1023Characters)
{
    const QString longName(2000, QChar('x'));
    file().WriteString("Normal", "name1", longName);
    EXPECT_EQ(file().ReadString("Normal", "name1", ""), longName.left(1023));
}

TEST(OptionsFilePath, LiesBesideTheProgramFile)
{
    int argc = 1;
    char name[] = "test_records_ini";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    EXPECT_EQ(OptionsFile().Path(),
              QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/kvdhigh.ini"));
    EXPECT_EQ(OptionsFile::InFolder("/").Path(), QStringLiteral("/kvdhigh.ini"));
}

// ---- refused writes ------------------------------------------------------------------------

enum class Refusal { None, ReadOnlyFile, ReadOnlyFolder, MissingFolder };

struct RefusalCase {
    const char *label;
    Refusal refusal;
};

class RefusedWrite : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedWrite, FailsWithTheFullPathAndLeavesTheFileAsItWas)
{
    QTemporaryDir root;
    const QString folder = testkit::OrdinaryFolder(root.path(), "game");
    QString path = QDir(folder).filePath("kvdhigh.ini");
    const Refusal refusal = GetParam().refusal;
    if (refusal == Refusal::MissingFolder)
        path = QDir(folder).filePath("gone/kvdhigh.ini");
    else {
        WriteBytes(path, kWindowsFile);
        testkit::GiveToOrdinaryUser(path);
    }
    if (refusal == Refusal::ReadOnlyFile)
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    if (refusal == Refusal::ReadOnlyFolder)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::ExeOther);
    const QByteArray before = ReadBytes(path);
    const OptionsFile f = OptionsFile::AtPath(path);

    std::string error;
    {
        testkit::Unprivileged user;
        if (refusal == Refusal::ReadOnlyFile) {
            // The system itself must refuse, or this case proves nothing.
            errno = 0;
            EXPECT_EQ(::open(QFile::encodeName(path).constData(), O_WRONLY), -1);
            EXPECT_EQ(errno, EACCES);
        }
        try {
            f.WriteString("Beginner", "name2", QStringLiteral("Ny"));
        } catch (const EIniFileError &e) {
            error = e.what();
        }
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    if (refusal == Refusal::None) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(f.ReadString("Beginner", "name2", ""), QStringLiteral("Ny"));
        return;
    }
    EXPECT_EQ(error, "Unable to write to " + QDir::toNativeSeparators(path).toStdString());
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(QFileInfo::exists(path), refusal != Refusal::MissingFolder);
    // no half-written file left beside it
    EXPECT_EQ(testkit::Others(folder), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedWrite,
    ::testing::Values(RefusalCase{"Writable", Refusal::None},
                      RefusalCase{"ReadOnlyFile", Refusal::ReadOnlyFile},
                      RefusalCase{"ReadOnlyFolder", Refusal::ReadOnlyFolder},
                      RefusalCase{"MissingFolder", Refusal::MissingFolder}),
    [](const ::testing::TestParamInfo<RefusalCase> &p) { return p.param.label; });

// ---- interrupted writes --------------------------------------------------------------------

// Step n of the writer sets key "k<n % 5>" of [Counter] to n.
constexpr int kKeys = 5;
std::string StepKey(long n)
{
    return "k" + std::to_string(n % kKeys);
}

// Reports every completed step through report, so that the parent can kill it after a number
// of steps rather than after a time, which a loaded machine stretches at will.
[[noreturn]] void WriteForever(const QString &path, long from, int report)
{
    try {
        const OptionsFile f = OptionsFile::AtPath(path);
        for (long n = from;; ++n) {
            f.WriteInteger("Counter", QString::fromStdString(StepKey(n)),
                           static_cast<std::int32_t>(n));
            if (::write(report, &n, sizeof n) != static_cast<ssize_t>(sizeof n))
                _exit(4);
        }
    } catch (...) {
        _exit(3);
    }
}

TEST(InterruptedWrite, LeavesAWholeFileOfSomeStepEveryTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kvdhigh.ini");
    // A large file makes every write long, so the kills land inside writes.
    std::string start = "[Settings]\r\nAnim=1\r\n[Filler]\r\n";
    for (int i = 0; start.size() < 400000; ++i)
        start += "key" + std::to_string(i) + "=some hand-written text to make the file long\r\n";
    WriteBytes(path, QByteArray::fromStdString(start));

    // Every complete state the file may be in, built the same way in memory.
    std::vector<std::string> states{start};
    auto state = [&](long n) -> const std::string & {
        while (static_cast<long>(states.size()) <= n + 1) {
            long step = static_cast<long>(states.size()) - 1;
            states.push_back(ini::SetValue(states.back(), "Counter", StepKey(step),
                                           std::to_string(step)));
        }
        return states[static_cast<std::size_t>(n + 1)]; // state after step n; -1: the start
    };

    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> steps(1, 6);
    long done = -1; // last step found complete in the file
    int killedMidway = 0;
    int strays = 0;
    for (int round = 0; round < 12; ++round) {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            WriteForever(path, done + 1, report[1]);
        }
        ::close(report[1]);
        // The kill comes after a number of finished writes and lands in one of the next.
        const int wanted = steps(random);
        long reported = done;
        for (int n = 0; n < wanted; ++n) {
            ASSERT_EQ(::read(report[0], &reported, sizeof reported),
                      static_cast<ssize_t>(sizeof reported))
                << "round " << round << ": the writer stopped after " << n << " writes";
        }
        ASSERT_EQ(kill(child, SIGKILL), 0);
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

        const QByteArray bytes = ReadBytes(path);
        const std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        long last = done;
        for (int k = 0; k < kKeys; ++k) {
            auto v = ini::FindValue(text, "Counter", "k" + std::to_string(k));
            if (v)
                last = std::max<long>(last, ini::ToInteger(*v).value_or(-1000));
        }
        ASSERT_GE(last, reported) << "round " << round << ": a reported write is not in the file";
        ASSERT_TRUE(text == state(last)) << "round " << round << ": not the whole state of step "
                                        << last << " (" << text.size() << " bytes)";
        killedMidway += last > done ? 1 : 0;
        done = last;
        // A kill between naming the new file and renaming it over the old one leaves the new
        // file beside it under a temporary name: whole, but never half-written.
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
            // The lock of a killed writer stays; the next one takes it over.
            if (name == QStringLiteral("kvdhigh.ini") || name.startsWith("kvdhigh.ini.lock"))
                continue;
            ++strays;
            EXPECT_TRUE(name.startsWith(QStringLiteral("kvdhigh.ini."))) << name.toStdString();
            const QByteArray stray = ReadBytes(dir.filePath(name));
            const std::string strayText(stray.constData(), static_cast<std::size_t>(stray.size()));
            bool whole = false;
            for (long n = done - 2; n <= done + 2 && !whole; ++n)
                whole = n >= -1 && strayText == state(n);
            EXPECT_TRUE(whole) << name.toStdString() << " is not a whole state";
            QFile::remove(dir.filePath(name));
        }
    }
    if (strays > 0)
        std::cout << strays << " whole new file(s) left under a temporary name\n";
    EXPECT_GT(done, 10) << "the writer hardly wrote: the test proved little";
    EXPECT_EQ(killedMidway, 12);
}

} // namespace
} // namespace kvd
