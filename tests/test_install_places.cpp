// SPDX-License-Identifier: GPL-3.0-or-later
// Where the game keeps kvdhigh.ini and finds the data and media module it ships with. Each case
// lays out a program folder on disk, puts a copy of this test in it as the "program" and runs
// it there; the copy answers through the real platform layer and the real options file.
// As root the copies run as the user nobody, unless a case runs one as root on purpose.
#include "core/places.h"
#include "records/optionsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include "tests/test_skip.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <exception>
#include <optional>

namespace {

// What a copy does: "where" prints the three places, "read" the setting "Anim", "write" sets it.
int Child(const QString &action)
{
    QTextStream out(stdout);
    try {
        const kvd::OptionsFile file;
        if (action == QLatin1String("where"))
            out << file.Path() << '\n' << kvd::GameDataDir() << '\n' << kvd::MediaModuleDir() << '\n';
        else if (action == QLatin1String("read"))
            out << file.ReadAnim() << '\n';
        else if (action == QLatin1String("write"))
            file.WriteAnim(7);
        else
            return 2;
    } catch (const std::exception &error) {
        out << "error: " << error.what() << '\n';
        return 1;
    }
    return 0;
}

constexpr uint kNobody = 65534;

QString ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// How a copy is started: as the ordinary user (root runs it as nobody) or as whoever runs the
// test, and with which HOME.
struct As {
    bool ordinary = true;
    uint uid = kNobody;
    std::optional<QString> home; // unset: the test's home folder
    bool noHome = false;         // no HOME at all
};

class InstallPlaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        // The copies may run as nobody: the tree must be open to them.
        QFile::setPermissions(root_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                QFile::ExeOther);
        home = Folder(QStringLiteral("home"));
        Open(home);
    }
    void TearDown() override
    {
        for (const QString &dir : readOnly_)
            Open(dir); // so that the temporary tree can go
    }

    QString Folder(const QString &relative)
    {
        const QString path = QDir(root_.path()).filePath(relative);
        EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
        return path;
    }
    // Writable by whoever runs the copies.
    static void Open(const QString &dir)
    {
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                       QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                       QFile::WriteOther | QFile::ExeOther);
    }
    void MakeReadOnly(const QString &dir)
    {
        readOnly_.push_back(dir);
        ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                   QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    }
    // This test, copied into dir under the name the game has.
    QString PutProgram(const QString &dir)
    {
        const QString program = QDir(dir).filePath(QStringLiteral("kvadrol"));
        EXPECT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
        return program;
    }
    static void PutFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }

    struct Run {
        int status = -1;
        QStringList lines;
    };
    // The copy, started in home with HOME set to home and XDG_DATA_HOME as given (unset: none).
    Run Start(const QString &program, const QString &action, const std::optional<QString> &xdgDataHome,
              const As &as = As())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), as.home.value_or(home));
        if (as.noHome)
            env.remove(QStringLiteral("HOME"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        if (xdgDataHome)
            env.insert(QStringLiteral("XDG_DATA_HOME"), *xdgDataHome);
        env.insert(QStringLiteral("KVD_PLACES_CHILD"), action);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home);
        if (geteuid() == 0 && as.ordinary)
            process.start(QStringLiteral("setpriv"),
                          {QStringLiteral("--reuid=%1").arg(as.uid), QStringLiteral("--regid=%1").arg(as.uid),
                           QStringLiteral("--clear-groups"), QStringLiteral("--"), program});
        else
            process.start(program, QStringList());
        Run run;
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << "the copy did not finish: " << process.readAllStandardError().toStdString();
            return run;
        }
        run.status = process.exitCode();
        run.lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return run;
    }

    QString RootPath() const { return root_.path(); }

    // The installed layout under prefix: its program folder, with the data folder beside it
    // holding the intro video (which tells the layout apart from a portable copy).
    QString Installed(const QString &prefix)
    {
        const QString games = Folder(prefix + QStringLiteral("/games"));
        const QString data = QDir::cleanPath(QDir(games).filePath(QStringLiteral(KVD_INSTALLED_DATA_DIR)));
        Folder(QDir(RootPath()).relativeFilePath(data));
        PutFile(QDir(data).filePath(QStringLiteral("kvdsnd.avi")), "RIFF");
        Open(games);
        return games;
    }

    QString home;

private:
    QTemporaryDir root_;
    QStringList readOnly_;
};

TEST_F(InstallPlaces, APortableFolderKeepsTheFileBesideTheProgram)
{
    const QString dir = Folder(QStringLiteral("portable"));
    Open(dir);
    const QString program = PutProgram(dir);
    const QString xdg = QDir(home).filePath(QStringLiteral("xdg"));

    const Run where = Start(program, QStringLiteral("where"), xdg);
    ASSERT_EQ(where.status, 0);
    ASSERT_GE(where.lines.size(), 1);
    EXPECT_EQ(where.lines[0], QDir(dir).filePath(QStringLiteral("kvdhigh.ini")));

    EXPECT_EQ(Start(program, QStringLiteral("write"), xdg).status, 0);
    EXPECT_EQ(ReadFile(QDir(dir).filePath(QStringLiteral("kvdhigh.ini"))), QStringLiteral("[Settings]\r\nAnim=7\r\n"));
    EXPECT_FALSE(QFileInfo::exists(xdg)) << "a portable copy wrote into the player's data folder";
    const Run read = Start(program, QStringLiteral("read"), xdg);
    EXPECT_EQ(read.lines, QStringList{QStringLiteral("7")});
}

// XDG_DATA_HOME given, not given, or not an absolute path (which the XDG rules say to ignore):
// the player's folder, made at the first write.
struct DataHome {
    const char *name;
    const char *xdg; // relative to home when it starts with no "/"; nullptr: unset
    bool relative;   // given as it stands, not made absolute
    const char *expected; // relative to home
};

class InstalledGame : public InstallPlaces, public ::testing::WithParamInterface<DataHome> {};

TEST_P(InstalledGame, UsesThePlayersOwnFileMadeAtTheFirstWrite)
{
    const DataHome &param = GetParam();
    const QString dir = Installed(QStringLiteral("usr"));
    const QString program = PutProgram(dir);
    std::optional<QString> xdg;
    if (param.xdg != nullptr)
        xdg = param.relative ? QString::fromUtf8(param.xdg) : QDir(home).filePath(QString::fromUtf8(param.xdg));
    const QString expected = QDir(home).filePath(QString::fromUtf8(param.expected));

    const Run where = Start(program, QStringLiteral("where"), xdg);
    ASSERT_EQ(where.status, 0);
    ASSERT_GE(where.lines.size(), 1);
    EXPECT_EQ(where.lines[0], expected);
    const Run before = Start(program, QStringLiteral("read"), xdg);
    EXPECT_EQ(before.lines, QStringList{QStringLiteral("0")}) << "no file yet: the default";
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(expected).absolutePath())) << "reading made the folder";

    const Run write = Start(program, QStringLiteral("write"), xdg);
    EXPECT_EQ(write.status, 0) << write.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ReadFile(expected), QStringLiteral("[Settings]\r\nAnim=7\r\n"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("kvadrol")})
        << "the installed game wrote beside the program";
    if (param.relative) {
        EXPECT_FALSE(QFileInfo::exists(QDir(home).filePath(QString::fromUtf8(param.xdg))));
    }
    const Run after = Start(program, QStringLiteral("read"), xdg);
    EXPECT_EQ(after.lines, QStringList{QStringLiteral("7")});
}

INSTANTIATE_TEST_SUITE_P(DataHomes, InstalledGame,
                         ::testing::Values(DataHome{"XdgDataHome", "data home", false, "data home/kvadrol/kvdhigh.ini"},
                                           DataHome{"DefaultDataHome", nullptr, false, ".local/share/kvadrol/kvdhigh.ini"},
                                           DataHome{"RelativeXdgDataHome", "foo", true, ".local/share/kvadrol/kvdhigh.ini"}),
                         [](const auto &test) { return std::string(test.param.name); });

// sudo kvadrol of the installed game, then a player: root's run keeps its result in root's own
// folder, and a kvdhigh.ini that an older version left beside the program hides nobody's.
TEST_F(InstallPlaces, ARootRunThenAPlayerEachKeepTheirOwnFile)
{
    if (geteuid() != 0)
        KVD_SKIP_OR_FAIL("needs root, to run the game as root and then as an ordinary user");
    const QString dir = Installed(QStringLiteral("usr"));
    const QString program = PutProgram(dir);
    const QString beside = QDir(dir).filePath(QStringLiteral("kvdhigh.ini"));
    PutFile(beside, "[Settings]\r\nAnim=3\r\n"); // as a root run of an older version left it
    const QString rootHome = Folder(QStringLiteral("roothome"));
    const As root{false, 0, rootHome, false};

    const Run rootWrite = Start(program, QStringLiteral("write"), std::nullopt, root);
    EXPECT_EQ(rootWrite.status, 0) << rootWrite.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ReadFile(QDir(rootHome).filePath(QStringLiteral(".local/share/kvadrol/kvdhigh.ini"))),
              QStringLiteral("[Settings]\r\nAnim=7\r\n"));
    EXPECT_EQ(ReadFile(beside), QStringLiteral("[Settings]\r\nAnim=3\r\n"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), (QStringList{QStringLiteral("kvadrol"), QStringLiteral("kvdhigh.ini")}));

    // The player sees an empty table of their own, not root's, and saves into it.
    EXPECT_EQ(Start(program, QStringLiteral("read"), std::nullopt).lines, QStringList{QStringLiteral("0")});
    const Run write = Start(program, QStringLiteral("write"), std::nullopt);
    EXPECT_EQ(write.status, 0) << write.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ReadFile(QDir(home).filePath(QStringLiteral(".local/share/kvadrol/kvdhigh.ini"))),
              QStringLiteral("[Settings]\r\nAnim=7\r\n"));
}

// No HOME and no home in the password database: readings give the defaults, a change says why
// it cannot be kept, and nothing is written anywhere (once "//.local/share/...").
TEST_F(InstallPlaces, NoHomeFolderAtAllReadsDefaultsAndRefusesChangesClearly)
{
    if (geteuid() != 0)
        KVD_SKIP_OR_FAIL("needs root, to run the game as a user id that has no password entry");
    const QString dir = Installed(QStringLiteral("usr"));
    const QString program = PutProgram(dir);
    const As homeless{true, 54321, std::nullopt, true};
    ASSERT_EQ(::getpwuid(54321), nullptr) << "the test's user id has an entry after all";

    const Run where = Start(program, QStringLiteral("where"), std::nullopt, homeless);
    ASSERT_EQ(where.status, 0);
    ASSERT_EQ(where.lines.size(), 2) << "an empty path, then the data and module folders";
    EXPECT_EQ(Start(program, QStringLiteral("read"), std::nullopt, homeless).lines, QStringList{QStringLiteral("0")});
    const Run write = Start(program, QStringLiteral("write"), std::nullopt, homeless);
    EXPECT_EQ(write.status, 1);
    EXPECT_EQ(write.lines,
              QStringList{QStringLiteral("error: Unable to write to kvdhigh.ini: there is no home folder to keep it in")});
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("kvadrol")});
}

TEST_F(InstallPlaces, DataAndMediaModuleAreFoundBesideThePortableProgramOrInTheInstalledLayout)
{
    // A portable folder holds everything; the installed layout spreads it over the prefix.
    const QString portable = Folder(QStringLiteral("portable"));
    const QString portableProgram = PutProgram(portable);
    PutFile(QDir(portable).filePath(QStringLiteral("kvdsnd.avi")), "RIFF");
    PutFile(QDir(portable).filePath(QStringLiteral("kvadrol-media.so")), "\x7f" "ELF");

    const QString games = Folder(QStringLiteral("usr/games"));
    const QString installedProgram = PutProgram(games);
    const QString data = QDir::cleanPath(QDir(games).filePath(QStringLiteral(KVD_INSTALLED_DATA_DIR)));
    const QString module = QDir::cleanPath(QDir(games).filePath(QStringLiteral(KVD_INSTALLED_MODULE_DIR)));
    Folder(QDir(RootPath()).relativeFilePath(data));
    Folder(QDir(RootPath()).relativeFilePath(module));
    PutFile(QDir(data).filePath(QStringLiteral("kvdsnd.avi")), "RIFF");
    PutFile(QDir(module).filePath(QStringLiteral("kvadrol-media.so")), "\x7f" "ELF");

    const Run p = Start(portableProgram, QStringLiteral("where"), std::nullopt);
    ASSERT_EQ(p.lines.size(), 3);
    EXPECT_EQ(p.lines[1], portable);
    EXPECT_EQ(p.lines[2], portable);
    const Run i = Start(installedProgram, QStringLiteral("where"), std::nullopt);
    ASSERT_EQ(i.lines.size(), 3);
    EXPECT_EQ(i.lines[1], data);
    EXPECT_EQ(i.lines[2], module);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString child = qEnvironmentVariable("KVD_PLACES_CHILD");
    if (!child.isEmpty())
        return Child(child);
    ::testing::InitGoogleTest(&argc, argv);
    return kvd::test::RunAllTests();
}
