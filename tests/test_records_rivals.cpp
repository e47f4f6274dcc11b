// SPDX-License-Identifier: GPL-3.0-or-later
// The options file shared with other players who may write its folder: what one of them puts
// beside the file (a link to the saver's own file, a FIFO, a journal of their own) turns no save
// against the player, and what a killed save of one leaves never stops, nor undoes, another's.
// Real files, real user ids: as root, each player's save runs in a child under ids of its own.
#include "core/errors.h"
#include "records/optionsfile.h"
#include "tests/records_testkit.h"
#include "tests/test_skip.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kvd {
namespace {

using testkit::Become;
using testkit::kGames;
using testkit::KillAtStep;
using testkit::kNew;
using testkit::kOld;
using testkit::kPlayerA;
using testkit::kPlayerB;
using testkit::Link;
using testkit::Outcome;
using testkit::Player;
using testkit::Put;
using testkit::ReadBytes;
using testkit::RunAs;
using testkit::SaveAnim;
using testkit::Stat;
using testkit::WriteBytes;

// A third player, who may write the folder too.
constexpr uid_t kPlayerC = 60003;

// How long a save may take with anything at all beside the file: no wait on a FIFO, no wait
// on a lock that nobody holds.
constexpr int kSaveEnds = 3000;

const QString kJournal = QStringLiteral("kvdhigh.ini.kvadrol-journal");
const QString kLock = QStringLiteral("kvdhigh.ini.lock");

enum class Shared {
    Group,  // 2775 root:games, the file A's of the group, which B may write
    Sticky, // 1777, where only a file's owner may remove it; the file A's, 0666
};

struct Place {
    QTemporaryDir dir;
    QString folder;
    QString path;
    QString mine;  // a private file of B's, in a folder of B's own
    Player b;

    explicit Place(Shared shared)
    {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        folder = dir.filePath("game");
        path = QDir(folder).filePath("kvdhigh.ini");
        const QString home = dir.filePath("home-b");
        EXPECT_TRUE(QDir().mkpath(folder) && QDir().mkpath(home));
        EXPECT_EQ(::chown(QFile::encodeName(home).constData(), kPlayerB, kPlayerB), 0);
        ::chmod(QFile::encodeName(home).constData(), 0700);
        mine = QDir(home).filePath("notes");
        Put(mine, "B's own notes, private\n", kPlayerB, kPlayerB, 0600);
        if (shared == Shared::Group) {
            EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), 0, kGames), 0);
            EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 02775), 0);
            Put(path, kOld, kPlayerA, kGames, 0664);
            b = {kPlayerB, kPlayerB, {kGames}, 022};
        } else {
            EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
            Put(path, kOld, kPlayerA, kPlayerA, 0666);
            b = {kPlayerB, kPlayerB, {}, 022};
        }
    }

    QString At(const QString &name) const { return QDir(folder).filePath(name); }
    QString Nothing() const { return QFileInfo(mine).dir().filePath("made-by-a-link"); }
};

// What a player other than the saver puts at name, owned by that player: a link to a file of
// the saver's own, or to a name in the saver's own folder where nothing is yet, or a FIFO.
enum class Thing { LinkToMine, LinkToNothing, Fifo };

void Plant(const Place &p, const QString &name, Thing thing)
{
    const QByteArray at = QFile::encodeName(p.At(name));
    if (thing == Thing::Fifo)
        ASSERT_EQ(::mkfifo(at.constData(), 0666), 0);
    else
        ASSERT_EQ(::symlink(QFile::encodeName(thing == Thing::LinkToMine ? p.mine : p.Nothing())
                                .constData(),
                            at.constData()),
                  0);
    ASSERT_EQ(::lchown(at.constData(), kPlayerC, kPlayerC), 0);
}

struct PlantCase {
    const char *label;
    Shared shared;
    Thing thing;
    bool atJournal;
    bool atLock;
};

void PrintTo(const PlantCase &c, std::ostream *out)
{
    *out << c.label;
}

const PlantCase kPlantCases[] = {
    {"GroupLinkAtJournal", Shared::Group, Thing::LinkToMine, true, false},
    {"GroupLinkAtLock", Shared::Group, Thing::LinkToMine, false, true},
    {"GroupFifoAtJournal", Shared::Group, Thing::Fifo, true, false},
    {"GroupFifoAtLock", Shared::Group, Thing::Fifo, false, true},
    {"StickyLinkAtJournal", Shared::Sticky, Thing::LinkToMine, true, false},
    {"StickyLinkAtLock", Shared::Sticky, Thing::LinkToMine, false, true},
    {"StickyFifoAtJournal", Shared::Sticky, Thing::Fifo, true, false},
    {"StickyFifoAtLock", Shared::Sticky, Thing::Fifo, false, true},
    {"StickyLinksAtBoth", Shared::Sticky, Thing::LinkToMine, true, true},
    {"GroupFifosAtBoth", Shared::Group, Thing::Fifo, true, true},
    {"GroupLinkToNothingAtJournal", Shared::Group, Thing::LinkToNothing, true, false},
    {"StickyLinkToNothingAtLock", Shared::Sticky, Thing::LinkToNothing, false, true},
};

class Planted : public ::testing::TestWithParam<PlantCase> {};

// C at work while B saves: what the case puts at the lock file's name goes there the moment B's
// save is about to take the lock, and what it puts at the journal's name the moment B's save is
// about to write its journal, after everything the save looked at before. B's save (a child)
// asks through one pipe and waits on the other; a thread of the test plants and answers.
class WhileSaving {
public:
    WhileSaving(const Place &p, const PlantCase &c) : p_(p), c_(c)
    {
        if (::pipe(ask_) != 0 || ::pipe(done_) != 0)
            ADD_FAILURE() << "no pipes";
        server_ = std::thread([this] {
            char what = 0;
            while (::read(ask_[0], &what, 1) == 1) {
                Plant(p_, what == 'l' ? kLock : kJournal, c_.thing);
                if (::write(done_[1], "x", 1) != 1)
                    return;
            }
        });
    }
    ~WhileSaving()
    {
        ::close(ask_[1]); // the thread's read ends once the child's copy is gone too
        server_.join();
        ::close(ask_[0]);
        ::close(done_[0]);
        ::close(done_[1]);
    }
    WhileSaving(const WhileSaving &) = delete;
    WhileSaving &operator=(const WhileSaving &) = delete;

    // In B's save: plants at the step that opens the name, and goes on once it stands.
    bool At(ChangeStep step) const
    {
        const char what = step == ChangeStep::Lock && c_.atLock           ? 'l'
                          : step == ChangeStep::Journal && c_.atJournal ? 'j'
                                                                          : 0;
        char got = 0;
        if (what != 0 && (::write(ask_[1], &what, 1) != 1 || ::read(done_[0], &got, 1) != 1))
            _exit(7);
        return true;
    }

private:
    const Place &p_;
    const PlantCase &c_;
    int ask_[2] = {-1, -1};
    int done_[2] = {-1, -1};
    std::thread server_;
};

// B saves a file that A owns, rewriting it in place through a journal, while C puts a link to
// B's own private file, a link to where nothing is yet in B's folder, or a FIFO, where the
// journal and the lock file go: no file of B's is touched or made, the save is not held up,
// and it lands; what C put there stays as it was.
TEST_P(Planted, TheSaveLandsAndTouchesNothingElse)
{
    if (!testkit::Root())
        KVD_SKIP_OR_FAIL("needs root, to save as three ordinary user ids");
    const PlantCase &c = GetParam();
    const Place p(c.shared);
    const struct stat file = Stat(p.path);
    const QByteArray mine = ReadBytes(p.mine);

    Outcome o;
    {
        const WhileSaving planter(p, c);
        o = RunAs(p.b, [&] {
            SetChangeObserver([&](ChangeStep step) { return planter.At(step); });
            SaveAnim(p.path);
        }, kSaveEnds);
    }
    ASSERT_TRUE(o.finished) << "the save was held up";
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.status, 0);

    EXPECT_EQ(ReadBytes(p.mine), mine) << "the saver's own file was written";
    EXPECT_FALSE(QFileInfo::exists(p.Nothing())) << "a file was made where a link led";
    const struct stat own = Stat(p.mine);
    EXPECT_EQ(own.st_mode & 07777, 0600u);
    EXPECT_EQ(own.st_uid, kPlayerB);
    EXPECT_EQ(ReadBytes(p.path), kNew);
    const struct stat now = Stat(p.path);
    EXPECT_EQ(now.st_ino, file.st_ino) << "another player's file was replaced";
    EXPECT_EQ(now.st_uid, kPlayerA);
    EXPECT_EQ(now.st_mode & 07777, file.st_mode & 07777);
    for (const QString &name : {kJournal, kLock}) {
        if (!(name == kJournal ? c.atJournal : c.atLock))
            continue;
        const struct stat left = Stat(p.At(name), false);
        EXPECT_TRUE(c.thing == Thing::Fifo ? S_ISFIFO(left.st_mode) : S_ISLNK(left.st_mode))
            << name.toStdString() << " was not left as it was";
        EXPECT_EQ(left.st_uid, kPlayerC);
    }
    // Nothing of the game's own is left beside the file but its lock file.
    QStringList others = testkit::Others(p.folder);
    others.removeAll(kJournal);
    EXPECT_EQ(others, QStringList());
    // And the owner reads what B saved.
    const Outcome read = RunAs({kPlayerA, kPlayerA, {kGames}, 022}, [&] {
        throw EIniFileError("Anim=" + std::to_string(OptionsFile::AtPath(p.path).ReadAnim()));
    });
    EXPECT_EQ(read.error, "Anim=1");
}

INSTANTIATE_TEST_SUITE_P(Cases, Planted, ::testing::ValuesIn(kPlantCases),
                         [](const ::testing::TestParamInfo<PlantCase> &p) {
                             return std::string(p.param.label);
                         });

// Before there is a file, nothing but the lock file keeps two games apart: with a link at its
// name the save says why it cannot save, and makes nothing.
TEST(PlantedLock, BeforeThereIsAFileTheSaveSaysWhyItCannotSave)
{
    if (!testkit::Root())
        KVD_SKIP_OR_FAIL("needs root, to save as three ordinary user ids");
    const Place p(Shared::Sticky);
    ASSERT_TRUE(QFile::remove(p.path));
    const QByteArray mine = ReadBytes(p.mine);
    ASSERT_NO_FATAL_FAILURE(Plant(p, kLock, Thing::LinkToMine));

    const Outcome o = RunAs(p.b, [&] { SaveAnim(p.path); }, kSaveEnds);
    ASSERT_TRUE(o.finished) << "the save was held up";
    EXPECT_EQ(o.error, "Unable to write to " + p.path.toStdString() + ": the lock file " +
                           p.path.toStdString() + ".lock is not an ordinary file");
    EXPECT_FALSE(QFileInfo::exists(p.path));
    EXPECT_EQ(ReadBytes(p.mine), mine);
    EXPECT_EQ(Stat(p.mine).st_mode & 07777, 0600u);
    EXPECT_EQ(testkit::Others(p.folder), QStringList());
}

// ---- a journal put there by another player -------------------------------------------------

// A whole journal, as a game writes it: a header of the table's length and MD5, then the table.
QByteArray WholeJournal(const QByteArray &table)
{
    return "kvadrol-journal " + QByteArray::number(table.size(), 16).rightJustified(16, '0') +
           ' ' + QCryptographicHash::hash(table, QCryptographicHash::Md5).toHex() + '\n' + table;
}

const QByteArray kTheirs = "[Settings]\r\nAnim=1\r\n[Normal]\r\nname1=Mallory\r\n";

struct JournalCase {
    const char *label;
    Shared shared;
    bool inPlace; // the owner's file has a second name: the owner's save goes through a journal
};

void PrintTo(const JournalCase &c, std::ostream *out)
{
    *out << c.label;
}

const JournalCase kJournalCases[] = {
    {"GroupByRename", Shared::Group, false},
    {"GroupInPlace", Shared::Group, true},
    {"StickyByRename", Shared::Sticky, false},
    {"StickyInPlace", Shared::Sticky, true},
};

class PlantedJournal : public ::testing::TestWithParam<JournalCase> {};

// The file is A's alone (0644). C, who may write the folder but not the file, puts a whole
// journal of a table of C's own at the journal's name: every reading still shows A's table,
// A's save lands on A's table, and C's journal is left where it is, as it is.
TEST_P(PlantedJournal, TheOwnersTableIsKeptAndTheOwnersSaveLands)
{
    if (!testkit::Root())
        KVD_SKIP_OR_FAIL("needs root, to save as three ordinary user ids");
    const JournalCase &c = GetParam();
    const Place p(c.shared);
    ASSERT_EQ(::chmod(QFile::encodeName(p.path).constData(), 0644), 0);
    if (c.inPlace) {
        ASSERT_EQ(::link(QFile::encodeName(p.path).constData(),
                         QFile::encodeName(p.dir.filePath("second.ini")).constData()),
                  0);
    }
    const QByteArray planted = WholeJournal(kTheirs);
    Put(p.At(kJournal), planted, kPlayerC, c.shared == Shared::Group ? kGames : kPlayerC, 0664);

    const Player a{kPlayerA, kPlayerA, {kGames}, 022};
    const Player them{kPlayerC, kPlayerC, {kGames}, 022};
    auto reads = [&](const Player &who) {
        return RunAs(who, [&] {
                   throw EIniFileError(
                       OptionsFile::AtPath(p.path).ReadString("Normal", "name1", "").toStdString());
               })
            .error;
    };
    EXPECT_EQ(reads(a), "Eva");
    EXPECT_EQ(reads(them), "Eva");

    const Outcome o = RunAs(a, [&] { SaveAnim(p.path); }, kSaveEnds);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(ReadBytes(p.path), kNew);
    EXPECT_EQ(reads(them), "Eva");
    EXPECT_EQ(ReadBytes(p.At(kJournal)), planted) << "the other player's journal was touched";
    EXPECT_EQ(Stat(p.At(kJournal)).st_uid, kPlayerC);
    QStringList others = testkit::Others(p.folder);
    others.removeAll(kJournal);
    EXPECT_EQ(others, QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedJournal, ::testing::ValuesIn(kJournalCases),
                         [](const ::testing::TestParamInfo<JournalCase> &p) {
                             return std::string(p.param.label);
                         });

// A journal far larger than any table, even the owner's own, is not read: a reading that took
// it whole would run out of memory.
TEST(PlantedJournal, AnOutsizedJournalIsNotRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kvdhigh.ini");
    WriteBytes(path, kOld);
    QFile huge(path + ".kvadrol-journal");
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_EQ(huge.write(WholeJournal(kTheirs)), WholeJournal(kTheirs).size());
    ASSERT_TRUE(huge.resize(qint64(100) * 1024 * 1024 * 1024)) << "no sparse file here";
    huge.close();
    EXPECT_EQ(OptionsFile::AtPath(path).ReadString("Normal", "name1", ""), QStringLiteral("Eva"));
    SaveAnim(path);
    EXPECT_EQ(ReadBytes(path), kNew);
}

// ---- a killed save in a sticky folder ------------------------------------------------------

// A table long enough that a rewrite is not one page.
QByteArray BigOld()
{
    QByteArray text = kOld;
    text += "[Filler]\r\n";
    for (int i = 0; text.size() < 200000; ++i)
        text += "key" + QByteArray::number(i) + "=text kept by another program\r\n";
    return text;
}

struct KilledCase {
    const char *label;
    uid_t owner; // of the file: B itself (whose saves rename) or a fourth player
    ChangeStep step;
    bool acl = false; // the file is its owner's alone (0600) but for ACL entries for A and B
};

void PrintTo(const KilledCase &c, std::ostream *out)
{
    *out << c.label;
}

constexpr uid_t kPlayerD = 60004;

const KilledCase kKilledCases[] = {
    {"OwnedByTheNextSaverKilledAtJournalSync", kPlayerB, ChangeStep::JournalSync},
    {"OwnedByTheNextSaverKilledInTheRewrite", kPlayerB, ChangeStep::Rewrite},
    {"OwnedByTheNextSaverKilledAtUnjournal", kPlayerB, ChangeStep::Unjournal},
    {"OwnedByAnotherKilledAtJournalSync", kPlayerD, ChangeStep::JournalSync},
    {"OwnedByAnotherKilledInTheRewrite", kPlayerD, ChangeStep::Rewrite},
    {"OwnedByAnotherKilledAtUnjournal", kPlayerD, ChangeStep::Unjournal},
    {"AclEntriesKilledInTheRewrite", kPlayerD, ChangeStep::Rewrite, true},
};

class KilledInASticky : public ::testing::TestWithParam<KilledCase> {};

// A shared sticky folder and a file that A does not own but may write (0666, or by its ACL): A's settings OK, rewriting the
// file through a journal, is killed. B's saves then land without an error, though B cannot
// remove A's journal; A's change, whole before the kill, stays under B's, and A's journal is
// never rolled over a later save. Once A and then B have played again, nothing is left.
TEST_P(KilledInASticky, TheOtherPlayersSavesLand)
{
    if (!testkit::Root())
        KVD_SKIP_OR_FAIL("needs root, to save as ordinary user ids");
    const KilledCase &c = GetParam();
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString folder = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    const QString path = QDir(folder).filePath("kvdhigh.ini");
    Put(path, BigOld(), c.owner, c.owner, 0666);
    if (c.acl) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        ASSERT_EQ(QProcess::execute(QStringLiteral("setfacl"),
                                    {QStringLiteral("-m"), QStringLiteral("u:60001:rw,u:60002:rw"), path}),
                  0)
            << "setfacl (the acl package) failed or is missing";
    }
    const Player a{kPlayerA, kPlayerA, {}, 022};
    const Player b{kPlayerB, kPlayerB, {}, 022};

    ASSERT_TRUE(KillAtStep(c.step, [&] { Become(a); }, [&] { SaveAnim(path); }));
    const QString journal = path + ".kvadrol-journal";
    ASSERT_EQ(Stat(journal).st_uid, kPlayerA) << "the killed save left no journal";
    if (c.step == ChangeStep::Rewrite) {
        // Torn as a kill in the midst of the rewrite leaves it.
        QFile torn(path);
        ASSERT_TRUE(torn.open(QIODevice::ReadWrite));
        torn.seek(100);
        torn.write(QByteArray(5000, '#'));
    }

    auto reads = [&](const Player &who) {
        return RunAs(who, [&] {
                   const OptionsFile file = OptionsFile::AtPath(path);
                   throw EIniFileError(
                       "Anim=" + std::to_string(file.ReadAnim()) +
                       " ToBottom=" + std::to_string(file.ReadToBottom()) +
                       " name1=" + file.ReadString("Normal", "name1", "").toStdString() +
                       " key4000=" + file.ReadString("Filler", "key4000", "").toStdString());
               })
            .error;
    };
    const std::string kept = " key4000=text kept by another program";
    EXPECT_EQ(reads(b), "Anim=1 ToBottom=1 name1=Eva" + kept) << "A's whole change";

    Outcome o = RunAs(b, [&] { OptionsFile::AtPath(path).WriteString("Normal", "name1", "Efter"); });
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(Stat(journal).st_uid, kPlayerA) << "B removed A's journal in a sticky folder?";
    EXPECT_EQ(reads(b), "Anim=1 ToBottom=1 name1=Efter" + kept);
    EXPECT_EQ(reads(a), "Anim=1 ToBottom=1 name1=Efter" + kept);

    // A later save of B's: A's journal, still there, is not rolled over it.
    o = RunAs(b, [&] { OptionsFile::AtPath(path).WriteToBottom(0); });
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(reads(b), "Anim=1 ToBottom=0 name1=Efter" + kept);
    EXPECT_EQ(reads(a), "Anim=1 ToBottom=0 name1=Efter" + kept);
    EXPECT_EQ(Stat(path).st_uid, c.owner);

    // A plays again, then B: each clears away what is theirs.
    o = RunAs(a, [&] { OptionsFile::AtPath(path).WriteString("Normal", "name2", "Åsa"); });
    EXPECT_EQ(o.error, "");
    o = RunAs(b, [&] { OptionsFile::AtPath(path).WriteToBottom(1); });
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(reads(a), "Anim=1 ToBottom=1 name1=Efter" + kept);
    EXPECT_EQ(OptionsFile::AtPath(path).ReadString("Normal", "name2", ""), QStringLiteral("Åsa"));
    EXPECT_EQ(testkit::Others(folder), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledInASticky, ::testing::ValuesIn(kKilledCases),
                         [](const ::testing::TestParamInfo<KilledCase> &p) {
                             return std::string(p.param.label);
                         });

} // namespace
} // namespace kvd
