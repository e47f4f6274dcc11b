// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/crashsafefile.h"

#include "core/errors.h"
#include "core/places.h"
#include "records/diskfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

namespace kvd {

namespace {

#ifdef KVD_OBSERVED_CHANGES
std::function<bool(ChangeStep)> &Observer()
{
    static std::function<bool(ChangeStep)> observer;
    return observer;
}

// False when a test has the step fail.
bool Step(ChangeStep step)
{
    return !Observer() || Observer()(step);
}
#else
constexpr bool Step(ChangeStep)
{
    return true;
}
#endif

// A change holds the lock for milliseconds, even on a large file: a holder that keeps it for
// seconds is stopped or stuck.
constexpr std::chrono::milliseconds kPatience{3000};

// Names of the game's own beside the file, which no file of the player's has: what a change
// finds of them was left by a killed change and is cleared away by the next one.
const QString kNewSuffix = QStringLiteral(".kvadrol-new-");
const QString kJournalSuffix = QStringLiteral(".kvadrol-journal");
const QString kLockSuffix = QStringLiteral(".lock");

// The largest table a journal may hold: far more than any table the game or a player's editor
// makes, and little enough to read whole.
constexpr qint64 kLargestTable = 64 * 1024 * 1024;

// While another game is saving, nothing of this one runs: its clock, its menus and its keys
// wait, as they would for a slow disk, so that no handler of the game ever runs inside
// another. Only the paintings asked for before the wait are done, so that the window is not
// left half drawn; every other event stays queued, in its order, until the wait is over.
void PaintOnly()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Everything file holds from where it stands; nothing when the system refuses it.
std::optional<std::string> ReadAll(QFile &file)
{
    // Straight into the one buffer that the reading works on: a large file is not copied.
    std::string data(static_cast<std::size_t>(file.size()), '\0');
    qint64 got = 0;
    while (got < static_cast<qint64>(data.size())) {
        const qint64 n = file.read(data.data() + got, static_cast<qint64>(data.size()) - got);
        if (n <= 0)
            break;
        got += n;
    }
    data.resize(static_cast<std::size_t>(got)); // shorter when it shrank meanwhile
    const QByteArray more = file.readAll();      // longer when it grew
    data.append(more.constData(), static_cast<std::size_t>(more.size()));
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

// The journal: a header that tells a whole journal from a torn one (the length and the MD5 of
// the text, fixed in width, so that it is written last over its place), then the new text.
constexpr std::string_view kJournalMagic = "kvadrol-journal ";
constexpr qint64 kJournalHeader = 16 + 16 + 1 + 32 + 1;

QByteArray JournalHeader(qint64 size, const QByteArray &md5)
{
    return QByteArray(kJournalMagic.data(), static_cast<qsizetype>(kJournalMagic.size())) +
           QByteArray::number(size, 16).rightJustified(16, '0') + ' ' + md5.toHex() + '\n';
}

QByteArray Md5(std::string_view text)
{
    return QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                    QCryptographicHash::Md5);
}

// One header and its text from at in data; nothing when they are not whole.
std::optional<std::string_view> JournalPart(std::string_view data, std::size_t &at)
{
    if (data.size() - at < static_cast<std::size_t>(kJournalHeader))
        return std::nullopt;
    const std::string_view head = data.substr(at, static_cast<std::size_t>(kJournalHeader));
    bool ok = false;
    const qint64 size = QByteArray(head.data() + kJournalMagic.size(), 16).toLongLong(&ok, 16);
    const std::size_t from = at + static_cast<std::size_t>(kJournalHeader);
    if (!ok || size < 0 || static_cast<std::size_t>(size) > data.size() - from)
        return std::nullopt;
    const std::string_view text = data.substr(from, static_cast<std::size_t>(size));
    if (QByteArrayView(head.data(), kJournalHeader) != JournalHeader(size, Md5(text)))
        return std::nullopt;
    at = from + static_cast<std::size_t>(size);
    return text;
}

// A whole journal: the table being written and, after it, a part of its own: in a journal
// beside the file, its place among the others there; in one the player keeps in a folder of
// their own, the table it replaces.
struct Journal {
    std::string table;
    std::optional<std::string> after;
};

// The whole journal in data; nothing when it is torn.
std::optional<Journal> WholeJournal(std::string_view data)
{
    std::size_t at = 0;
    const std::optional<std::string_view> table = JournalPart(data, at);
    if (!table)
        return std::nullopt;
    Journal journal{std::string(*table), std::nullopt};
    if (at == data.size())
        return journal;
    const std::optional<std::string_view> after = JournalPart(data, at);
    if (!after || at != data.size())
        return std::nullopt;
    journal.after = std::string(*after);
    return journal;
}

// ---- journals beside the file --------------------------------------------------------------
//
// Whoever may write the folder may put anything beside the file, so a journal there counts only
// when it could be a change of the file by a game (disk::MayBeAChangeOf); anything else is
// passed by and left where it is. A journal that a game cannot remove (another player's, in a
// folder where only its owner may remove it) stays for good, rolled into the file already: each
// journal carries a number, one more than any there when it was made, and only the last one
// counts. A change that has to leave such a journal behind puts a mark after it that says the
// file itself holds the table.

const QByteArray kPlaceTag = "place ";
const QByteArray kMarkTag = " mark";

struct Beside {
    QString name;
    quint64 place = 0;     // 0: a journal of the old kind, before any numbered one
    bool mark = false;     // no table: the file holds it
    std::string table;
};

QByteArray Place(quint64 place, bool mark)
{
    return kPlaceTag + QByteArray::number(place, 16).rightJustified(16, '0') +
           (mark ? kMarkTag : QByteArray()) + '\n';
}

// Every whole journal beside the file open in file that could be a change of it, the last last;
// torn: those of the same makers that are not whole (a change killed while it wrote them).
std::vector<Beside> JournalsBeside(const disk::Folder &folder, const QString &name, QFile &file,
                                   QStringList *torn = nullptr)
{
    std::vector<Beside> found;
    const QString usual = name + kJournalSuffix;
    for (const QString &candidate : folder.Names(usual)) {
        // The usual name or another of the game's own (a journal the player keeps in a folder
        // of their own, which may be this one, has a "-" there instead).
        if (candidate != usual && !candidate.startsWith(usual + '.'))
            continue;
        QFile journal;
        if (folder.Open(journal, candidate, false) != disk::Folder::Opened::Yes ||
            !disk::MayBeAChangeOf(journal, file, folder,
                                  kLargestTable + 2 * kJournalHeader + Place(0, true).size()))
            continue;
        const std::optional<std::string> data = ReadAll(journal);
        std::optional<Journal> whole;
        if (data)
            whole = WholeJournal(*data);
        Beside entry{candidate, 0, false, {}};
        if (whole && whole->after) {
            // Its place, written as Place writes it, or it is no journal of a game's.
            const QByteArray after = QByteArray::fromStdString(*whole->after);
            bool ok = false;
            entry.place = after.mid(kPlaceTag.size(), 16).toULongLong(&ok, 16);
            entry.mark = after == Place(entry.place, true);
            if (!ok || (!entry.mark && after != Place(entry.place, false)))
                whole.reset();
        }
        if (!whole) {
            if (torn)
                torn->append(candidate);
            continue;
        }
        entry.table = std::move(whole->table);
        found.push_back(std::move(entry));
    }
    std::sort(found.begin(), found.end(), [](const Beside &a, const Beside &b) {
        return a.place != b.place ? a.place < b.place : a.name < b.name;
    });
    return found;
}

// What a change leaves beside the file for the next one to keep in mind: the last number there,
// and whether the last journal there still counts (another player's, that could not be
// removed), so that the change must put a mark after its own.
struct Left {
    quint64 place = 0;
    bool mark = false;
};

// A journal beside the file under its usual name, or another of the game's own kind where that
// one is taken by anything at all (a journal that could not be removed, or what another player
// put there); nothing when the folder refuses it. usual: false for a mark, which an older game
// would take for a journal of an empty table under that name.
bool NewJournal(const disk::Folder &folder, const QString &name, QFile &journal, QString &made,
                bool usual = true)
{
    const auto another = [&] {
        return name + kJournalSuffix + '.' + QString::number(QRandomGenerator::system()->generate(), 36);
    };
    made = usual ? name + kJournalSuffix : another();
    for (int tries = 0; tries < 100; ++tries) {
        switch (folder.Create(journal, made, 0600)) {
        case disk::Folder::Made::Yes:
            return true;
        case disk::Folder::Made::Refused:
            return false;
        case disk::Folder::Made::Taken:
            made = another();
            break;
        }
    }
    return false;
}

// A mark at place, whole and on the disk: from here on, the file holds the table.
bool PutMark(const disk::Folder &folder, const QString &name, QFile &file, quint64 place)
{
    QFile mark;
    QString made;
    if (!NewJournal(folder, name, mark, made, false))
        return false;
    if (!disk::CarryOver(file, mark))
        disk::ShareRights(file, mark);
    const QByteArray after = Place(place, true);
    const bool whole =
        mark.write(QByteArray(kJournalHeader, '\0')) == kJournalHeader &&
        mark.write(JournalHeader(after.size(), Md5(after.toStdString()))) == kJournalHeader &&
        mark.write(after) == after.size() && mark.seek(0) &&
        mark.write(JournalHeader(0, Md5({}))) == kJournalHeader && mark.flush() &&
        disk::SyncFile(mark);
    if (!whole) {
        mark.close();
        folder.Remove(made);
        return false;
    }
    folder.Sync();
    return true;
}

// Where a change keeps its journal when the file's folder allows it none: among the player's
// own data, under a name of the file's whole path, so that only the same file finds it.
QString OwnJournalPath(const QString &target)
{
    const QString own = PlayersGameDir();
    if (own.isEmpty())
        return QString();
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(target), QCryptographicHash::Sha256).toHex();
    return QDir(own).filePath(QFileInfo(target).fileName() + kJournalSuffix + '-' +
                              QString::fromLatin1(hash.left(32)));
}

// The whole journal at path, in the player's own folder; nothing when there is none or it is
// torn.
std::optional<Journal> OwnJournal(const QString &path)
{
    QFile file;
    if (!disk::OpenFile(file, path, false) || file.size() > 2 * (kLargestTable + kJournalHeader))
        return std::nullopt;
    const std::optional<std::string> data = ReadAll(file);
    return data ? WholeJournal(*data) : std::nullopt;
}

// Whether file is what a change from before to table, stopped anywhere in its rewrite, leaves:
// every byte one of the two at its place. Anything else was written by a change since, by a
// game that could not see the journal: that change stands, and the journal is stale.
bool Between(std::string_view file, std::string_view before, std::string_view table)
{
    if (file.size() < std::min(before.size(), table.size()) ||
        file.size() > std::max(before.size(), table.size()))
        return false;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (!(i < table.size() && file[i] == table[i]) && !(i < before.size() && file[i] == before[i]))
            return false;
    }
    return true;
}

// The table as a reading finds it at target (links followed): the file, or the text of the
// journal that a change was writing into it. Readings wait for a change under way, so that
// they never see a file half rewritten. Nothing when there is no ordinary file to read.
std::optional<std::string> ReadTable(const QString &target)
{
    if (target.isEmpty())
        return std::nullopt;
    const QFileInfo info(target);
    const disk::Folder folder(info.path());
    const QString name = info.fileName();
    if (!folder.IsOpen() || folder.KindOf(name) != disk::Kind::File)
        return std::nullopt;
    // Every change locks the file itself too: a reading needs no lock file, and a game that
    // can make none is kept out as well. A reading goes on without it when it cannot be had.
    disk::FileLock lock;
    (void)lock.TakeFile(folder, name, false, kPatience, PaintOnly);
    QFile file;
    if (folder.Open(file, name, false) != disk::Folder::Opened::Yes)
        return std::nullopt;
    std::vector<Beside> journals = JournalsBeside(folder, name, file);
    if (!journals.empty() && !journals.back().mark)
        return std::move(journals.back().table);
    std::optional<std::string> data = ReadAll(file);
    if (!data)
        return data;
    // One this player's game kept in their own folder, stopped part way.
    if (const QString own = OwnJournalPath(target); !own.isEmpty()) {
        std::optional<Journal> journal = OwnJournal(own);
        if (journal && journal->after && Between(*data, *journal->after, journal->table))
            return std::move(journal->table);
    }
    return data;
}

[[noreturn]] void Refused(const QString &path, const QString &why = QString())
{
    QString text = "Unable to write to " + QDir::toNativeSeparators(path);
    if (!why.isEmpty())
        text += ": " + why;
    throw EIniFileError(text.toStdString());
}

// Writes text over file from its start, then cuts it to the text's length: it is never made
// empty first, so that a failure part way leaves as much of it as the disk took.
bool WriteOver(QFile &file, const ini::Document &text)
{
    const auto size = static_cast<qint64>(text.TextSize());
    if (!file.seek(0))
        return false;
    const bool taken = text.WriteText([&](std::string_view piece) {
        const auto length = static_cast<qint64>(piece.size());
        return file.write(piece.data(), length) == length;
    });
    return taken && file.flush() && file.resize(size) && file.size() == size;
}

bool PutBack(QFile &file, const std::string &old)
{
    return WriteOver(file, ini::Document(old)) && disk::SyncFile(file);
}

enum class Outcome { Done, Failed, NotTheSame };

// text as the new file name in folder, in one step, or false with the old file untouched and
// no new file left behind. The new file is made beside the old one: a rename never crosses
// file systems. old: the old file, open, which the new one takes its rights, group and
// attributes from; when it cannot, nothing is renamed (NotTheSame). Closed before the rename
// (Windows renames nothing over an open file).
Outcome Replace(const disk::Folder &folder, const QString &name, const ini::Document &text,
                QFile &old, Left &left)
{
    if (!Step(ChangeStep::Create))
        return Outcome::Failed;
    QString given;
    QFile file;
    // Where the system allows, it has no name until it is whole, so that even a kill leaves
    // nothing behind; a name it was given goes again on every way out until it is renamed.
    if (!folder.CreateNew(file, name + kNewSuffix, given))
        return Outcome::Failed;
    const auto failed = [&](Outcome outcome) {
        file.close();
        if (!given.isEmpty())
            folder.Remove(given);
        return outcome;
    };
    if (!old.isOpen())
        disk::GiveNewFileRights(file);
    else if (!disk::CarryOver(old, file))
        return failed(Outcome::NotTheSame);
    const auto size = static_cast<qint64>(text.TextSize());
    // Every byte is checked on its way: a disk that fills up takes a part of a write, or all of
    // it only to fail at the flush or the sync.
    if (!Step(ChangeStep::Write))
        return failed(Outcome::Failed);
    const bool taken = text.WriteText([&](std::string_view piece) {
        const auto length = static_cast<qint64>(piece.size());
        return file.write(piece.data(), length) == length;
    });
    if (!taken || !file.flush())
        return failed(Outcome::Failed);
    if (!Step(ChangeStep::Sync) || !disk::SyncFile(file) || file.size() != size)
        return failed(Outcome::Failed);
    if (!Step(ChangeStep::Close) || !folder.Name(file, name + kNewSuffix, given))
        return failed(Outcome::Failed);
    file.close();
    if (file.error() != QFileDevice::NoError)
        return failed(Outcome::Failed);
    // A journal that another game left and could not remove would count again once the file
    // is new: a mark after it says the file holds the table.
    if (left.mark) {
        if (!PutMark(folder, name, old, left.place + 1))
            return failed(Outcome::Failed);
        left = {left.place + 1, false};
    }
    old.close();
    if (!Step(ChangeStep::Rename) || !folder.Rename(given, name))
        return failed(Outcome::Failed);
    if (Step(ChangeStep::SyncFolder))
        folder.Sync();
    return Outcome::Done;
}

// text written into the file open in file, where it is: the file stays the one the player has
// (its owner, its other names, everything set on it). All or nothing all the same: the whole
// text goes first into a journal beside it, which a reading prefers to a file half rewritten
// and the next change finishes. old is put back when the rewrite fails.
bool RewriteInPlace(const disk::Folder &folder, const QString &name, const QString &target,
                    QFile &file, const ini::Document &text, const std::string &old,
                    const Left &left)
{
    // Beside the file, where every game finds it. In a folder the player may not write (a
    // portable copy's, whose file the player may write), among the player's own data: the same
    // player's next reading and change find it there, and it carries the old table too, to tell
    // a file stopped part way from one another player's game has changed since.
    const bool beside = folder.Writable();
    // Another game's journal that could not be removed stands beside the file, and no mark can
    // be put after it where no file can be made.
    if (!beside && left.mark)
        return false;
    // A journal larger than any table counts for no game: there would be nothing to finish a
    // killed rewrite with.
    if (static_cast<qint64>(text.TextSize()) > kLargestTable)
        return false;
    const QString ownPath = beside ? QString() : OwnJournalPath(target);
    if (!beside && ownPath.isEmpty())
        return false;
    if (!Step(ChangeStep::Journal))
        return false;
    if (!beside)
        QDir().mkpath(QFileInfo(ownPath).absolutePath());
    const disk::Folder own(beside ? QString() : QFileInfo(ownPath).absolutePath());
    const disk::Folder &journalFolder = beside ? folder : own;
    QFile journal;
    QString journalName;
    bool whole = false;
    if (beside) {
        whole = NewJournal(folder, name, journal, journalName);
    } else {
        // The player's own folder: a journal there by this name is this player's, and stale.
        journalName = QFileInfo(ownPath).fileName();
        own.Remove(journalName);
        whole = own.Create(journal, journalName, 0600) == disk::Folder::Made::Yes;
    }
    if (whole) {
        // Whoever may read the file may read what is about to become it: the next game to
        // find the journal may be another player's in the file's group. One in the player's own
        // folder is theirs alone.
        if (beside && !disk::CarryOver(file, journal))
            disk::ShareRights(file, journal);
        QCryptographicHash md5(QCryptographicHash::Md5);
        whole = journal.write(QByteArray(kJournalHeader, '\0')) == kJournalHeader &&
                text.WriteText([&](std::string_view piece) {
                    const auto length = static_cast<qint64>(piece.size());
                    md5.addData(QByteArrayView(piece.data(), length));
                    return journal.write(piece.data(), length) == length;
                });
        // The header last: until it stands, the journal is torn and readings pass it by.
        // After the new table: its place beside the file, or the old table in the player's
        // own folder.
        const std::string after = beside ? Place(left.place + 1, false).toStdString() : old;
        whole = whole &&
                journal.write(JournalHeader(static_cast<qint64>(after.size()), Md5(after))) ==
                    kJournalHeader &&
                journal.write(after.data(), static_cast<qint64>(after.size())) ==
                    static_cast<qint64>(after.size());
        whole = whole && journal.seek(0) &&
                journal.write(JournalHeader(static_cast<qint64>(text.TextSize()), md5.result())) ==
                    kJournalHeader &&
                journal.flush();
    }
    if (!whole || !Step(ChangeStep::JournalSync) || !disk::SyncFile(journal)) {
        journal.close();
        if (!journalName.isEmpty())
            journalFolder.Remove(journalName);
        return false;
    }
    journal.close();
    journalFolder.Sync();

    if (!Step(ChangeStep::Rewrite) || !WriteOver(file, text) || !Step(ChangeStep::RewriteSync) ||
        !disk::SyncFile(file)) {
        // The old text back, and the journal with it gone: the change did not happen. When
        // even that fails, the journal stays and readings see the new table whole.
        if (PutBack(file, old)) {
            journalFolder.Remove(journalName);
            journalFolder.Sync();
        }
        return false;
    }
    // Another game's journal that could not be removed would count again once this one is
    // gone: a mark after this one says the file holds the table. Where none can be put, this
    // journal stays: it holds the very text the file now holds.
    if (left.mark && !PutMark(folder, name, file, left.place + 2))
        return true;
    // A journal that could not be removed, or whose removal a power cut undoes, holds the very
    // text the file now holds: the folder is not synced for it.
    if (Step(ChangeStep::Unjournal))
        journalFolder.Remove(journalName);
    return true;
}

// What a killed change left beside the file, cleared away under the lock: new files that never
// took the file's place, and journals. The last whole journal that counts is written into the
// file (a reading already took it for the table); then every journal is removed that can be,
// the last one only once no older one that counts is left behind it. Journals of anyone who
// may not write the file, and what is no journal at all, are left alone. Nothing when the
// file cannot be brought to what the readings show.
bool RecoverOwn(const QString &path);

std::optional<Left> Recover(const disk::Folder &folder, const QString &name, const QString &target)
{
    for (const QString &stray : folder.Names(name + kNewSuffix))
        if (folder.OwnFile(stray))
            folder.Remove(stray);
    QFile file;
    Left left;
    switch (folder.Open(file, name, false)) {
    case disk::Folder::Opened::Yes:
        break;
    case disk::Folder::Opened::Missing:
        // No file to roll anything into, nor to tell whose journals count: those of this
        // player's own go.
        for (const QString &stray : folder.Names(name + kJournalSuffix))
            if (folder.OwnFile(stray))
                folder.Remove(stray);
        return RecoverOwn(target) ? std::optional<Left>(left) : std::nullopt;
    default:
        return std::nullopt;
    }
    QStringList torn;
    std::vector<Beside> journals = JournalsBeside(folder, name, file, &torn);
    bool removed = false;
    for (const QString &stray : torn)
        removed = folder.Remove(stray) || removed;
    if (!journals.empty() && !journals.back().mark) {
        QFile rewrite;
        if (folder.Open(rewrite, name, true) != disk::Folder::Opened::Yes)
            return std::nullopt;
        const std::optional<std::string> now = ReadAll(rewrite);
        if (!now)
            return std::nullopt;
        if (*now != journals.back().table &&
            (!WriteOver(rewrite, ini::Document(journals.back().table)) || !disk::SyncFile(rewrite)))
            return std::nullopt;
    }
    std::vector<Beside> kept;
    for (std::size_t i = 0; i + 1 < journals.size(); ++i) {
        if (folder.Remove(journals[i].name))
            removed = true;
        else
            kept.push_back(std::move(journals[i]));
    }
    if (!journals.empty()) {
        const bool olderCounts = std::any_of(kept.begin(), kept.end(),
                                             [](const Beside &j) { return !j.mark; });
        if (!olderCounts && folder.Remove(journals.back().name))
            removed = true;
        else
            kept.push_back(std::move(journals.back()));
    }
    if (removed)
        folder.Sync();
    if (!kept.empty())
        left = {kept.back().place, !kept.back().mark};
    if (!RecoverOwn(target))
        return std::nullopt;
    return left;
}

// The journal this player's game kept in the player's own folder: rolled forward when the file
// is still what the stopped change left, dropped when it is torn or another game has changed
// the file since.
bool RecoverOwn(const QString &path)
{
    const QString journalPath = OwnJournalPath(path);
    if (journalPath.isEmpty() ||
        (!QFileInfo::exists(journalPath) && !QFileInfo(journalPath).isSymLink()))
        return true;
    if (!QFileInfo(journalPath).isReadable())
        return false;
    if (std::optional<Journal> journal = OwnJournal(journalPath);
        journal && journal->after && disk::KindOf(path) == disk::Kind::File) {
        QFile file;
        if (!disk::OpenFile(file, path, true))
            return false;
        const std::optional<std::string> now = ReadAll(file);
        if (!now)
            return false;
        if (*now != journal->table && Between(*now, *journal->after, journal->table) &&
            (!WriteOver(file, ini::Document(journal->table)) || !disk::SyncFile(file)))
            return false;
    }
    if (!QFile::remove(journalPath))
        return false;
    disk::SyncFolder(QFileInfo(journalPath).absolutePath());
    return true;
}

} // namespace

#ifdef KVD_OBSERVED_CHANGES
void SetChangeObserver(std::function<bool(ChangeStep)> observer)
{
    Observer() = std::move(observer);
}
#endif

std::optional<std::string> CrashSafeFile::Read() const
{
    return path_.isEmpty() ? std::nullopt : ReadTable(disk::FollowLinks(path_));
}

void CrashSafeFile::Update(const std::function<const ini::Document *(std::string old)> &change) const
{
    const QString &path = path_;
    // A link is the player's way of keeping the file elsewhere: the change goes to its target.
    const QString target = disk::FollowLinks(path);
    if (target.isEmpty())
        Refused(path, QStringLiteral("its links lead round in a circle"));
    // Everything beside the file is reached through its folder, held open from here on.
    const QFileInfo info(target);
    const disk::Folder folder(info.path());
    const QString name = info.fileName();
    if (!folder.IsOpen())
        Refused(path);
    if (folder.KindOf(name) == disk::Kind::Other)
        Refused(path, QStringLiteral("it is not an ordinary file"));

    // Two games on one file: the second waits, then reads what the first has written.
    if (!Step(ChangeStep::Lock))
        Refused(path);
    disk::FileLock lock;
    const QString lockPath = QDir::toNativeSeparators(target + kLockSuffix);
    switch (lock.Take(folder, name + kLockSuffix, true, kPatience, PaintOnly)) {
    case disk::FileLock::Result::Taken:
        break;
    case disk::FileLock::Result::Busy:
        Refused(path, QStringLiteral("another game is saving and holds the lock %1").arg(lockPath));
    case disk::FileLock::Result::NoLockFile:
        // Where none could be made, the folder refuses the file as much as its lock.
        if (folder.KindOf(name + kLockSuffix) == disk::Kind::Missing)
            Refused(path);
        Refused(path, QStringLiteral("the lock file %1 cannot be opened").arg(lockPath));
    case disk::FileLock::Result::NotAFile:
        // What stands at the lock file's name is never opened: the lock on the file itself,
        // taken below by every change, keeps the games apart. Before there is a file, nothing
        // does.
        if (folder.KindOf(name) != disk::Kind::File)
            Refused(path, QStringLiteral("the lock file %1 is not an ordinary file").arg(lockPath));
        break;
    case disk::FileLock::Result::NotAllowed:
        // A folder the player may not write, which may hold a file the player may: the lock on
        // the file itself, taken below by every change, keeps the games apart.
        if (folder.KindOf(name) != disk::Kind::File)
            Refused(path);
        break;
    }
    // Also on the file itself: every change takes it, those that hold the lock file's as well,
    // so that a game that could make no lock file and one that could never write at once.
    disk::FileLock fileLock;
    if (folder.KindOf(name) == disk::Kind::File) {
        switch (fileLock.TakeFile(folder, name, true, kPatience, PaintOnly)) {
        case disk::FileLock::Result::Taken:
            break;
        case disk::FileLock::Result::Busy:
            Refused(path, QStringLiteral("another game is saving and holds the lock %1")
                              .arg(QDir::toNativeSeparators(target)));
        case disk::FileLock::Result::NoLockFile:
        case disk::FileLock::Result::NotAllowed:
        case disk::FileLock::Result::NotAFile:
            Refused(path);
        }
    }
    std::optional<Left> left = Recover(folder, name, target);
    if (!left)
        Refused(path);

    if (!Step(ChangeStep::Read))
        Refused(path);
    std::string old;
    QFile file;
    bool exists = true;
    switch (folder.Open(file, name, true)) {
    // Opened for writing as well: a file that may not be written is not replaced either,
    // though a rename would replace it where the folder allows.
    case disk::Folder::Opened::Yes:
        break;
    case disk::Folder::Opened::Missing:
        exists = false;
        break;
    case disk::Folder::Opened::NotAFile:
        Refused(path, QStringLiteral("it is not an ordinary file"));
    case disk::Folder::Opened::Refused:
        Refused(path);
    }
    if (exists) {
        std::optional<std::string> data = ReadAll(file);
        if (!data)
            Refused(path); // what it holds could not be kept
        old = std::move(*data);
    }
    // A folder that the player may not write takes no new file: the file is rewritten in place.
    const bool byRename = !exists || (disk::ReplaceableByRename(file) && folder.Writable());
    // Rewritten in place, the file gets its old text back when the rewrite fails.
    std::string before = byRename ? std::string() : old;

    const ini::Document *changed = change(std::move(old));
    if (changed == nullptr)
        return;
    const ini::Document &text = *changed;
    if (byRename) {
        switch (Replace(folder, name, text, file, *left)) {
        case Outcome::Done:
            Step(ChangeStep::Unlock);
            return;
        case Outcome::Failed:
            Refused(path);
        case Outcome::NotTheSame:
            // Still the old file, still open: nothing has been renamed.
            if (!file.seek(0))
                Refused(path);
            std::optional<std::string> data = ReadAll(file);
            if (!data)
                Refused(path);
            before = std::move(*data);
            break;
        }
    }
    if (!RewriteInPlace(folder, name, target, file, text, before, *left))
        Refused(path);
    Step(ChangeStep::Unlock);
}

} // namespace kvd
