// SPDX-License-Identifier: GPL-3.0-or-later
// The options file as players really keep it: behind links, shared in a group folder, with ACL
// entries, under a strict umask, replaced by something that is no file, locked by a game that
// was killed or stopped; and a change rewritten in place, failed or killed at each of its steps.
// Real files and real user ids: as root, each save runs in a child under ordinary ids of its own
// (cases that need them are skipped otherwise).
#include "core/errors.h"
#include "records/diskfile.h"
#include "records/optionsfile.h"
#include "tests/records_testkit.h"
#include "tests/test_skip.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvd {
namespace {

using testkit::Become;
using testkit::Holder;
using testkit::KillAtStep;
using testkit::kGames;
using testkit::kNew;
using testkit::kOld;
using testkit::kPlayerA;
using testkit::kPlayerB;
using testkit::Link;
using testkit::Outcome;
using testkit::Player;
using testkit::Put;
using testkit::ReadBytes;
using testkit::Root;
using testkit::RunAs;
using testkit::SaveAnim;
using testkit::Stat;
using testkit::WriteBytes;

// One layout of the player's file, the save, and what must hold afterwards.
struct Layout {
    QString root;   // open to everybody
    QString folder; // the game's folder
    QString path;   // what the game is pointed at
    QString other;  // a folder elsewhere (a synced drive)
    QString data;   // the player's own data folder ($XDG_DATA_HOME)
    Player player;
};

struct KeepCase {
    const char *label;
    bool needsRoot;
    std::function<void(Layout &)> setUp;
    std::function<void(const Layout &, const Outcome &)> check;
};

void PrintTo(const KeepCase &c, std::ostream *out)
{
    *out << c.label;
}

std::string NotAFile(const Layout &l)
{
    return "Unable to write to " + l.path.toStdString() + ": it is not an ordinary file";
}

QString Acl(const QString &path)
{
    QProcess getfacl;
    getfacl.start(QStringLiteral("getfacl"), {QStringLiteral("-cpn"), path});
    getfacl.waitForFinished();
    return QString::fromLocal8Bit(getfacl.readAllStandardOutput());
}

std::vector<KeepCase> KeepCases()
{
    return {
        {"LiveSymlink", false,
         [](Layout &l) {
             WriteBytes(QDir(l.other).filePath("scores.ini"), kOld);
             Link("../other/scores.ini", l.path);
         },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, "");
             EXPECT_TRUE(QFileInfo(l.path).isSymLink()) << "the link became a plain file";
             EXPECT_EQ(ReadBytes(QDir(l.other).filePath("scores.ini")), kNew);
             EXPECT_TRUE(QFileInfo::exists(QDir(l.other).filePath("scores.ini.lock")))
                 << "the lock belongs beside the file the link names";
         }},
        {"DanglingSymlink", false,
         [](Layout &l) { Link(QDir(l.other).filePath("scores.ini"), l.path); },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, "");
             EXPECT_TRUE(QFileInfo(l.path).isSymLink());
             EXPECT_EQ(ReadBytes(QDir(l.other).filePath("scores.ini")),
                       "[Settings]\r\nAnim=1\r\n");
         }},
        {"SymlinkIntoAMissingFolder", false,
         [](Layout &l) { Link(QDir(l.root).filePath("unmounted/scores.ini"), l.path); },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, "Unable to write to " + l.path.toStdString());
             EXPECT_TRUE(QFileInfo(l.path).isSymLink());
             EXPECT_FALSE(QFileInfo::exists(QDir(l.root).filePath("unmounted")));
         }},
        {"SymlinkToDevNull", false, [](Layout &l) { Link("/dev/null", l.path); },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, NotAFile(l));
             EXPECT_TRUE(QFileInfo(l.path).isSymLink());
             EXPECT_TRUE(S_ISCHR(Stat("/dev/null").st_mode)) << "/dev/null was replaced";
         }},
        // The kernel follows store to its folder first, and ".." leads out of that folder: a
        // reading of the text alone would find real.ini beside the link instead.
        {"LinkThroughALinkedFolderAndDotDot", false,
         [](Layout &l) {
             ASSERT_TRUE(QDir().mkpath(QDir(l.other).filePath("deep/inner")));
             WriteBytes(QDir(l.other).filePath("deep/real.ini"), kOld);
             WriteBytes(QDir(l.folder).filePath("real.ini"), "[Normal]\r\nname1=Decoy\r\n");
             Link("../other/deep/inner", QDir(l.folder).filePath("store"));
             Link("store/../real.ini", l.path);
         },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, "");
             EXPECT_TRUE(QFileInfo(l.path).isSymLink());
             EXPECT_EQ(ReadBytes(QDir(l.other).filePath("deep/real.ini")), kNew);
             EXPECT_EQ(ReadBytes(QDir(l.folder).filePath("real.ini")), "[Normal]\r\nname1=Decoy\r\n");
             EXPECT_TRUE(QFileInfo::exists(QDir(l.other).filePath("deep/real.ini.lock")));
             EXPECT_FALSE(QFileInfo::exists(QDir(l.folder).filePath("real.ini.lock")))
                 << "the save went where the text of the link leads";
             EXPECT_EQ(OptionsFile::AtPath(l.path).ReadString("Normal", "name1", ""),
                       QStringLiteral("Eva"));
         }},
        {"HardLink", false,
         [](Layout &l) {
             WriteBytes(l.path, kOld);
             ASSERT_EQ(::link(QFile::encodeName(l.path).constData(),
                              QFile::encodeName(QDir(l.other).filePath("copy.ini")).constData()),
                       0);
         },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, "");
             EXPECT_EQ(ReadBytes(l.path), kNew);
             EXPECT_EQ(ReadBytes(QDir(l.other).filePath("copy.ini")), kNew)
                 << "the other name kept the old table";
             EXPECT_EQ(Stat(l.path).st_nlink, 2u);
         }},
        {"AnotherOwnerInAGroupFolder", true,
         [](Layout &l) {
             ASSERT_EQ(::chown(QFile::encodeName(l.folder).constData(), 0, kGames), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(l.folder).constData(), 02775), 0);
             Put(l.path, kOld, kPlayerA, kGames, 0664);
             l.player = {kPlayerB, kPlayerB, {kGames}, 022};
         },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, "");
             EXPECT_EQ(ReadBytes(l.path), kNew);
             const struct stat st = Stat(l.path);
             EXPECT_EQ(st.st_uid, kPlayerA) << "the file was taken over";
             EXPECT_EQ(st.st_gid, kGames);
             EXPECT_EQ(st.st_mode & 07777, 0664u);
             // The owner's next save still goes through.
             const Outcome again = RunAs({kPlayerA, kPlayerA, {kGames}, 022}, [&] {
                 OptionsFile::AtPath(l.path).WriteToBottom(0);
             });
             EXPECT_EQ(again.error, "");
             EXPECT_EQ(again.status, 0);
         }},
        {"AclEntries", false,
         [](Layout &l) {
             WriteBytes(l.path, kOld);
             ::chmod(QFile::encodeName(l.path).constData(), 0640);
             const int set = QProcess::execute(QStringLiteral("setfacl"),
                                               {QStringLiteral("-m"), QStringLiteral("u:60002:rw"), l.path});
             ASSERT_EQ(set, 0) << "setfacl (the acl package) failed or is missing";
         },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, "");
             EXPECT_EQ(ReadBytes(l.path), kNew);
             EXPECT_TRUE(Acl(l.path).contains(QStringLiteral("user:60002:rw-")))
                 << Acl(l.path).toStdString();
             EXPECT_EQ(Stat(l.path).st_mode & 0777, 0660u) << "owner rw, the ACL's mask rw";
         }},
        {"NewFileUmask077", false, [](Layout &l) { l.player.umask = 077; },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, "");
             EXPECT_EQ(Stat(l.path).st_mode & 0777, 0600u);
         }},
        {"NewFileUmask002", false, [](Layout &l) { l.player.umask = 002; },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, "");
             EXPECT_EQ(Stat(l.path).st_mode & 0777, 0664u);
         }},
        {"Fifo", false,
         [](Layout &l) { ASSERT_EQ(::mkfifo(QFile::encodeName(l.path).constData(), 0644), 0); },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, NotAFile(l));
             EXPECT_TRUE(S_ISFIFO(Stat(l.path).st_mode));
         }},
        {"Directory", false, [](Layout &l) { ASSERT_TRUE(QDir().mkpath(l.path)); },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, NotAFile(l));
             EXPECT_TRUE(QFileInfo(l.path).isDir());
         }},
        {"LockFileIsAFolder", false,
         [](Layout &l) {
             WriteBytes(l.path, kOld);
             ASSERT_TRUE(QDir().mkpath(l.path + ".lock"));
         },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, "");
             EXPECT_EQ(ReadBytes(l.path), kNew);
         }},
        // A portable copy in a folder the player may not write, whose kvdhigh.ini the player
        // may: with no lock file there (nor any to be made), or one made by whoever may.
        {"ReadOnlyFolderWritableFile", true,
         [](Layout &l) {
             Put(l.path, kOld, kPlayerB, kPlayerB, 0644);
             ASSERT_EQ(::chmod(QFile::encodeName(l.folder).constData(), 0555), 0);
             l.player = {kPlayerB, kPlayerB, {}, 022};
         },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, "");
             EXPECT_EQ(ReadBytes(l.path), kNew);
             EXPECT_EQ(Stat(l.path).st_uid, kPlayerB);
             EXPECT_FALSE(QFileInfo::exists(l.path + ".lock"));
         }},
        {"ReadOnlyFolderWithAnotherPlayersLockFile", true,
         [](Layout &l) {
             Put(l.path, kOld, kPlayerA, kGames, 0664);
             Put(l.path + ".lock", "", kPlayerA, kPlayerA, 0644);
             ASSERT_EQ(::chown(QFile::encodeName(l.folder).constData(), kPlayerA, kPlayerA), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(l.folder).constData(), 0755), 0);
             l.player = {kPlayerB, kPlayerB, {kGames}, 022};
         },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, "");
             EXPECT_EQ(ReadBytes(l.path), kNew);
             EXPECT_EQ(Stat(l.path).st_uid, kPlayerA);
         }},
        {"ReadOnlyFolderNoFileYet", true,
         [](Layout &l) {
             ASSERT_EQ(::chmod(QFile::encodeName(l.folder).constData(), 0555), 0);
             l.player = {kPlayerB, kPlayerB, {}, 022};
         },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, "Unable to write to " + l.path.toStdString());
             EXPECT_FALSE(QFileInfo::exists(l.path));
         }},
        {"StaleLockOfAnotherUserInAStickyFolder", true,
         [](Layout &l) {
             ASSERT_EQ(::chmod(QFile::encodeName(l.folder).constData(), 01777), 0);
             // Left by player A's game, killed while it held the lock.
             Put(l.path + ".lock", "", kPlayerA, kPlayerA, 0644);
             Put(l.path, kOld, kPlayerB, kPlayerB, 0644);
             l.player = {kPlayerB, kPlayerB, {}, 022};
         },
         [](const Layout &l, const Outcome &o) {
             EXPECT_EQ(o.error, "");
             EXPECT_EQ(ReadBytes(l.path), kNew);
             EXPECT_EQ(Stat(l.path + ".lock").st_uid, kPlayerA);
         }},
    };
}

class Keeping : public ::testing::TestWithParam<KeepCase> {};

TEST_P(Keeping, TheSaveKeepsWhatThePlayerSetUp)
{
    const KeepCase &c = GetParam();
    if (c.needsRoot && !Root())
        KVD_SKIP_OR_FAIL("needs root, to save as two ordinary user ids");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Layout l;
    l.root = dir.path();
    ::chmod(QFile::encodeName(l.root).constData(), 0755);
    l.folder = QDir(l.root).filePath("game");
    l.other = QDir(l.root).filePath("other");
    l.data = QDir(l.root).filePath("data");
    ASSERT_TRUE(QDir().mkpath(l.folder) && QDir().mkpath(l.other) && QDir().mkpath(l.data));
    for (const QString &f : {l.folder, l.other})
        ::chmod(QFile::encodeName(f).constData(), 0777);
    l.path = QDir(l.folder).filePath("kvdhigh.ini");
    ASSERT_NO_FATAL_FAILURE(c.setUp(l));
    ASSERT_EQ(::chown(QFile::encodeName(l.data).constData(), l.player.uid, l.player.gid), 0);

    const Outcome outcome = RunAs(l.player, [&] {
        qputenv("XDG_DATA_HOME", QFile::encodeName(l.data));
        SaveAnim(l.path);
    }, 20000);
    ASSERT_TRUE(outcome.finished) << "the save hung";
    c.check(l, outcome);
    // Whatever the case, nothing of the game's own is left beside the file, nor in the
    // player's own folder.
    for (const QString &f : {l.folder, l.other})
        for (const QString &name : QDir(f).entryList(QDir::Files | QDir::Hidden | QDir::System))
            EXPECT_FALSE(name.contains("kvadrol-")) << name.toStdString();
    EXPECT_EQ(QDir(l.data + "/kvadrol").entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cases, Keeping, ::testing::ValuesIn(KeepCases()),
                         [](const ::testing::TestParamInfo<KeepCase> &p) {
                             return std::string(p.param.label);
                         });

// A window that counts its paintings, and those made while a command of the game runs.
class PaintCounter : public QWidget {
public:
    int paints = 0;
    int paintsInside = 0;
    const bool *inside = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        if (inside != nullptr && *inside)
            ++paintsInside;
        QPainter(this).fillRect(rect(), paints % 2 ? Qt::black : Qt::white);
    }
};

// A command of the game that waits for another game's lock, with the game's clock ticking and
// a call of its own queued meanwhile (as a menu's or a sound's would be): no handler may run
// inside the command. The window paints what it was asked to paint before; the ticks and the
// call come once the command is over.
struct Handlers {
    bool inside = false;
    int ticks = 0;
    int ticksInside = 0;
    int calls = 0;
    int callsInside = 0;
    PaintCounter window;
    QTimer clock;
    QObject receiver;

    Handlers()
    {
        window.inside = &inside;
        window.resize(64, 64);
        window.show();
        QObject::connect(&clock, &QTimer::timeout, &receiver, [this] {
            ++ticks;
            ticksInside += inside ? 1 : 0;
        });
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
    }

    // command run as the game runs one: started by nothing but itself, with the clock due to
    // tick every few milliseconds from now and a call queued.
    void Run(const std::function<void()> &command)
    {
        clock.start(20);
        QMetaObject::invokeMethod(
            &receiver,
            [this] {
                ++calls;
                callsInside += inside ? 1 : 0;
            },
            Qt::QueuedConnection);
        window.update();
        const int paintsBefore = window.paints;
        inside = true;
        command();
        inside = false;
        EXPECT_EQ(ticksInside, 0) << "a tick of the game's clock ran inside the command";
        EXPECT_EQ(callsInside, 0) << "a queued call of the game ran inside the command";
        EXPECT_GT(window.paintsInside, 0) << "the window did not paint what it was asked to";
        EXPECT_GT(window.paints, paintsBefore);
        // Nothing was lost, only held back.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > 0 && calls > 0; }, 5000))
            << "ticks " << ticks << ", calls " << calls;
        clock.stop();
    }
};

// Another game stopped (SIGSTOP) while it holds the lock: the save gives up after a few
// seconds with a message that names the lock, running nothing of the game meanwhile; once that
// game is gone the kernel has dropped its lock and the next save goes through at once.
TEST(Lock, AStoppedHolderFailsTheSaveByNameAndNoHandlerRunsMeanwhile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kvdhigh.ini");
    WriteBytes(path, kOld);
    const pid_t holder = Holder([&] {
        auto *folder = new disk::Folder(dir.path()); // held with the lock
        auto *lock = new disk::FileLock;
        return lock->Take(*folder, "kvdhigh.ini.lock", true, std::chrono::milliseconds(1000), {}) ==
               disk::FileLock::Result::Taken;
    });
    ASSERT_GT(holder, 0) << "the other game never took the lock";
    ASSERT_EQ(::kill(holder, SIGSTOP), 0);

    Handlers game;
    std::string error;
    game.Run([&] {
        try {
            SaveAnim(path);
        } catch (const EIniFileError &e) {
            error = e.what();
        }
    });
    EXPECT_EQ(error, "Unable to write to " + path.toStdString() +
                         ": another game is saving and holds the lock " + path.toStdString() +
                         ".lock");
    EXPECT_EQ(ReadBytes(path), kOld);

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    QElapsedTimer clock;
    clock.start();
    SaveAnim(path);
    EXPECT_EQ(ReadBytes(path), kNew);
    EXPECT_LT(clock.elapsed(), 2500) << "the dead game's lock held up the next save";
}

// The new game's reading of the settings while another game's change holds the file: the
// reading waits, then reads the file as it stands, and no tick of the game's clock runs
// between the player's "Ja" and the board's reset.
TEST(Lock, AReadingThatWaitsForAChangeRunsNoHandler)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kvdhigh.ini");
    WriteBytes(path, "[Settings]\r\nToBottom=0\r\n");
    const pid_t holder = Holder([&] {
        auto *folder = new disk::Folder(dir.path());
        auto *lock = new disk::FileLock;
        return lock->TakeFile(*folder, "kvdhigh.ini", true, std::chrono::milliseconds(1000), {}) ==
               disk::FileLock::Result::Taken;
    });
    ASSERT_GT(holder, 0) << "the other game never took the lock";

    Handlers game;
    int toBottom = -1;
    game.Run([&] { toBottom = OptionsFile::AtPath(path).ReadToBottom(); });
    EXPECT_EQ(toBottom, 0);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

// A lock file that cannot be opened at all is named in the message.
TEST(Lock, ALockFileThatCannotBeOpenedIsNamed)
{
    if (!Root())
        KVD_SKIP_OR_FAIL("needs root, to make a lock file another user cannot open");
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    const QString path = dir.filePath("kvdhigh.ini");
    Put(path, kOld, kPlayerB, kPlayerB, 0644);
    Put(path + ".lock", "", kPlayerA, kPlayerA, 0600);
    const Outcome o = RunAs({kPlayerB, kPlayerB, {}, 022}, [&] { SaveAnim(path); });
    EXPECT_EQ(o.error, "Unable to write to " + path.toStdString() + ": the lock file " +
                           path.toStdString() + ".lock cannot be opened");
    EXPECT_EQ(ReadBytes(path), kOld);
}

// ---- the change rewritten in place ---------------------------------------------------------

// A file with a second name is rewritten in place. What each step's failure or a kill before it
// leaves, as the game reads it: the old table, or the new one whole.
struct InPlaceStep {
    const char *label;
    ChangeStep step;
    bool newAfterFailure;
    bool newAfterKill;
};

void PrintTo(const InPlaceStep &c, std::ostream *out)
{
    *out << c.label;
}

const InPlaceStep kInPlaceSteps[] = {
    {"Lock", ChangeStep::Lock, false, false},
    {"Read", ChangeStep::Read, false, false},
    {"Journal", ChangeStep::Journal, false, false},
    {"JournalSync", ChangeStep::JournalSync, false, true},
    {"Rewrite", ChangeStep::Rewrite, false, true},
    {"RewriteSync", ChangeStep::RewriteSync, false, true},
    {"Unjournal", ChangeStep::Unjournal, true, true},
    {"Unlock", ChangeStep::Unlock, true, true},
};

// A table long enough that a rewrite is not one page.
QByteArray BigOld()
{
    QByteArray text = kOld;
    text += "[Filler]\r\n";
    for (int i = 0; text.size() < 200000; ++i)
        text += "key" + QByteArray::number(i) + "=text kept by another program\r\n";
    return text;
}

QByteArray BigNew()
{
    QByteArray text = BigOld();
    text.replace("Anim=0", "Anim=1");
    return text;
}

// The rest of the table after one more change on top.
QByteArray Then(QByteArray text)
{
    return text.replace("name1=Eva", "name1=Efter");
}

void NextChange(const QString &path)
{
    OptionsFile::AtPath(path).WriteString("Normal", "name1", "Efter");
}

class InPlace : public ::testing::TestWithParam<InPlaceStep> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("kvdhigh.ini");
        second = dir.filePath("backup-name.ini");
        WriteBytes(path, BigOld());
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()),
                  0);
        inode = Stat(path).st_ino;
    }

    // What the game reads, and both names hold one file.
    void ExpectTable(const QByteArray &expected, const char *when)
    {
        const OptionsFile file = OptionsFile::AtPath(path);
        EXPECT_EQ(file.ReadAnim(), expected.contains("Anim=1") ? 1 : 0) << when;
        EXPECT_EQ(file.ReadString("Filler", "key4000", ""), QStringLiteral("text kept by another program"))
            << when;
        EXPECT_EQ(Stat(path).st_ino, inode) << when << ": the file was replaced";
    }

    // No stray, and the file as the next change leaves it, on both names.
    void ExpectTheNextChangeClearsUp(const QByteArray &before)
    {
        NextChange(path);
        EXPECT_EQ(ReadBytes(path), Then(before));
        EXPECT_EQ(ReadBytes(second), Then(before));
        QStringList others = testkit::Others(dir.path());
        others.removeAll("backup-name.ini");
        EXPECT_EQ(others, QStringList());
    }

    QTemporaryDir dir;
    QString path;
    QString second;
    ino_t inode = 0;
};

TEST_P(InPlace, AFailedStepLeavesTheOldTableOrTheWholeNewOne)
{
    const InPlaceStep &c = GetParam();
    std::vector<ChangeStep> reached;
    std::string error;
    {
        testkit::ObserverGuard fail([&](ChangeStep step) {
            reached.push_back(step);
            return step != c.step;
        });
        try {
            SaveAnim(path);
        } catch (const EIniFileError &e) {
            error = e.what();
        }
    }
    ASSERT_NE(std::find(reached.begin(), reached.end(), c.step), reached.end());
    EXPECT_EQ(std::find(reached.begin(), reached.end(), ChangeStep::Rename), reached.end())
        << "a file with two names was replaced by rename";
    EXPECT_EQ(error, c.newAfterFailure ? "" : "Unable to write to " + path.toStdString());
    const QByteArray expected = c.newAfterFailure ? BigNew() : BigOld();
    ExpectTable(expected, "after the failure");
    ExpectTheNextChangeClearsUp(expected);
}

// The game killed before each step, by a parent that waits for the child to report it. Where
// the journal is whole the file is then also torn by hand, as a kill in the midst of the rewrite
// leaves it: the journal still gives the new table whole.
TEST_P(InPlace, AKillLeavesTheOldTableOrTheWholeNewOne)
{
    const InPlaceStep &c = GetParam();
    ASSERT_TRUE(KillAtStep(c.step, {}, [&] { SaveAnim(path); }));

    const QString journal = path + ".kvadrol-journal";
    if (c.newAfterKill && c.step != ChangeStep::Unlock) {
        ASSERT_TRUE(QFileInfo::exists(journal));
        QFile torn(path);
        ASSERT_TRUE(torn.open(QIODevice::ReadWrite));
        torn.seek(100);
        torn.write(QByteArray(5000, '#'));
        torn.resize(50000);
    }
    const QByteArray expected = c.newAfterKill ? BigNew() : BigOld();
    ExpectTable(expected, "after the kill");
    ExpectTheNextChangeClearsUp(expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, InPlace, ::testing::ValuesIn(kInPlaceSteps),
                         [](const ::testing::TestParamInfo<InPlaceStep> &p) {
                             return std::string(p.param.label);
                         });

// A journal torn by a kill while it was written (here: its last bytes lost) is no table: the
// game reads the file, and the next change removes it. Temporary files of the game's own left
// by a kill go too; a player's file of a similar name stays.
TEST(InPlaceJournal, ATornJournalAndStrayNewFilesAreClearedByTheNextChange)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kvdhigh.ini");
    WriteBytes(path, kOld);
    WriteBytes(path + ".kvadrol-journal", "kvadrol-journal 00000000000000ff 0123456789abcdef0123456789abcdef\n[Settings]\r\nAn");
    WriteBytes(path + ".kvadrol-new-Ab12Cd", "[Settings]\r\n");
    WriteBytes(path + ".backup", "mine");
    EXPECT_EQ(OptionsFile::AtPath(path).ReadString("Normal", "name1", ""), QStringLiteral("Eva"));
    EXPECT_EQ(OptionsFile::AtPath(path).ReadAnim(), 0);
    NextChange(path);
    EXPECT_EQ(ReadBytes(path), Then(kOld));
    EXPECT_EQ(testkit::Others(dir.path()), QStringList{"kvdhigh.ini.backup"});
}

// ---- a portable copy in a folder the player may not write --------------------------------

// The player's game comes back to a file whose folder allows it neither a lock file nor a
// journal: the journal it kept in the player's own folder is found by the same player's next
// reading and change.
class ReadOnlyFolder : public ::testing::TestWithParam<InPlaceStep> {
protected:
    void SetUp() override
    {
        if (!Root())
            KVD_SKIP_OR_FAIL("needs root, to make a folder an ordinary user may not write");
        ASSERT_TRUE(dir.isValid());
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        folder = dir.filePath("game");
        data = dir.filePath("data");
        ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(data));
        ASSERT_EQ(::chown(QFile::encodeName(data).constData(), kPlayerB, kPlayerB), 0);
        path = QDir(folder).filePath("kvdhigh.ini");
        Put(path, BigOld(), kPlayerB, kPlayerB, 0644);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        inode = Stat(path).st_ino;
    }

    // action as the player, with the player's own data folder.
    Outcome As(const std::function<void()> &action)
    {
        return RunAs(player, [&] {
            qputenv("XDG_DATA_HOME", QFile::encodeName(data));
            action();
        });
    }

    // What the player's game reads (sent back as the child's answer).
    std::string Reads()
    {
        return As([&] {
                   const OptionsFile file = OptionsFile::AtPath(path);
                   throw EIniFileError("Anim=" + std::to_string(file.ReadAnim()) + " name1=" +
                                       file.ReadString("Normal", "name1", "").toStdString() +
                                       " key4000=" +
                                       file.ReadString("Filler", "key4000", "").toStdString());
               })
            .error;
    }

    static std::string Table(const QByteArray &text)
    {
        return std::string("Anim=") + (text.contains("Anim=1") ? "1" : "0") + " name1=" +
               (text.contains("name1=Efter") ? "Efter" : "Eva") +
               " key4000=text kept by another program";
    }

    QStringList Own() const
    {
        return QDir(data + "/kvadrol").entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // Killed before step, as the player.
    void KillAt(ChangeStep at)
    {
        ASSERT_TRUE(KillAtStep(
            at,
            [&] {
                Become(player);
                qputenv("XDG_DATA_HOME", QFile::encodeName(data));
            },
            [&] { SaveAnim(path); }));
    }

    QTemporaryDir dir;
    QString folder;
    QString data;
    QString path;
    ino_t inode = 0;
    Player player{kPlayerB, kPlayerB, {}, 022};
};

TEST_F(ReadOnlyFolder, ASaveRewritesTheFileWithNothingLeftAnywhere)
{
    const Outcome o = As([&] { SaveAnim(path); });
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(ReadBytes(path), BigNew());
    EXPECT_EQ(Stat(path).st_ino, inode);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{"kvdhigh.ini"});
    EXPECT_EQ(Own(), QStringList());
}

TEST_P(ReadOnlyFolder, AKillLeavesTheOldTableOrTheWholeNewOneAsThePlayerReadsIt)
{
    const InPlaceStep &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(KillAt(c.step));
    if (c.newAfterKill && c.step != ChangeStep::Unlock && c.step != ChangeStep::Unjournal) {
        EXPECT_EQ(Own().size(), 1) << "no journal in the player's folder";
    }
    const QByteArray expected = c.newAfterKill ? BigNew() : BigOld();
    EXPECT_EQ(Reads(), Table(expected)) << "after the kill";
    EXPECT_EQ(Stat(path).st_ino, inode);

    const Outcome next = As([&] { NextChange(path); });
    EXPECT_EQ(next.error, "");
    EXPECT_EQ(ReadBytes(path), Then(expected));
    EXPECT_EQ(Own(), QStringList()) << "a stray file in the player's folder";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{"kvdhigh.ini"});
}

INSTANTIATE_TEST_SUITE_P(Steps, ReadOnlyFolder, ::testing::ValuesIn(kInPlaceSteps),
                         [](const ::testing::TestParamInfo<InPlaceStep> &p) {
                             return std::string(p.param.label);
                         });

// A change by another game (here whoever may write the folder) after the kill never saw the
// journal in the player's own folder: that change stands, and the stale journal is dropped,
// not rolled over it.
TEST_F(ReadOnlyFolder, AnotherGamesChangeAfterTheKillStands)
{
    ASSERT_NO_FATAL_FAILURE(KillAt(ChangeStep::Rewrite));
    ASSERT_EQ(Own().size(), 1);
    EXPECT_EQ(Reads(), Table(BigNew())) << "the player's own journal is the table";
    NextChange(path); // as root, who may write the folder and the file
    EXPECT_EQ(Reads(), Table(Then(BigOld())));
    const Outcome next = As([&] { OptionsFile::AtPath(path).WriteToBottom(0); });
    EXPECT_EQ(next.error, "");
    EXPECT_EQ(Reads(), Table(Then(BigOld())));
    EXPECT_EQ(Own(), QStringList());
}

// A game that can make no lock file locks the file itself; every other change takes that lock
// as well, whether it holds the lock file's or not.
TEST_F(ReadOnlyFolder, AGameWithoutALockFileAndOneWithItNeverWriteAtOnce)
{
    const pid_t holder = Holder([&] {
        Become(player);
        auto *place = new disk::Folder(folder); // held with the lock until the child is killed
        auto *lock = new disk::FileLock;
        return lock->Take(*place, "kvdhigh.ini.lock", true, std::chrono::milliseconds(1000), {}) ==
                   disk::FileLock::Result::NotAllowed &&
               lock->TakeFile(*place, "kvdhigh.ini", true, std::chrono::milliseconds(1000), {}) ==
                   disk::FileLock::Result::Taken;
    });
    ASSERT_GT(holder, 0) << "the holder could not lock the file itself";

    const std::string busy = "Unable to write to " + path.toStdString() +
                             ": another game is saving and holds the lock " + path.toStdString();
    EXPECT_EQ(As([&] { SaveAnim(path); }).error, busy) << "another game without a lock file";
    std::string error;
    try {
        SaveAnim(path); // root: makes the lock file and holds it
    } catch (const EIniFileError &e) {
        error = e.what();
    }
    EXPECT_EQ(error, busy) << "a game that holds the lock file";
    EXPECT_EQ(ReadBytes(path), BigOld());

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(As([&] { SaveAnim(path); }).error, "");
    EXPECT_EQ(ReadBytes(path), BigNew());
}

} // namespace
} // namespace kvd
