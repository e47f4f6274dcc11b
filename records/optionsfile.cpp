// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/optionsfile.h"

#include "core/errors.h"
#include "core/places.h"
#include "records/diskfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTemporaryFile>

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

namespace kvd {

namespace {

// 0x80..0x9F of Windows-1252. The five bytes the code page leaves unassigned map to the C1
// controls of the same number, as Windows itself maps them, so they survive a round trip.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const QString kFileName = QStringLiteral("kvdhigh.ini");
const QString kSettings = QStringLiteral("Settings");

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

std::string Bytes(const QString &text)
{
    QByteArray b = ToWindows1252(text);
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

QString Text(const std::optional<std::string> &value, const QString &def)
{
    if (!value)
        return def.left(1023);
    return FromWindows1252(QByteArray(value->data(), static_cast<qsizetype>(value->size())));
}

std::int32_t Integer(const std::optional<std::string> &value, std::int32_t def)
{
    return value ? ini::ToInteger(*value).value_or(def) : def;
}

// A change holds the lock for milliseconds, even on a large file: a holder that keeps it for
// seconds is stopped or stuck.
constexpr std::chrono::milliseconds kPatience{3000};

// Names of the game's own beside the file, which no file of the player's has: what a change
// finds of them was left by a killed change and is cleared away by the next one.
const QString kNewSuffix = QStringLiteral(".kvadrol-new-");
const QString kJournalSuffix = QStringLiteral(".kvadrol-journal");
const QString kLockSuffix = QStringLiteral(".lock");

// While another game is saving, the window goes on painting; what the player does waits.
void KeepPainting()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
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

// A whole journal: the table being written and, in one the player keeps in a folder of their
// own, the table it replaces.
struct Journal {
    std::string table;
    std::optional<std::string> before;
};

// The whole journal at path; nothing when there is none or it is torn.
std::optional<Journal> WholeJournal(const QString &path)
{
    QFile file;
    if (!disk::OpenFile(file, path, false))
        return std::nullopt;
    const std::optional<std::string> data = ReadAll(file);
    if (!data)
        return std::nullopt;
    std::size_t at = 0;
    const std::optional<std::string_view> table = JournalPart(*data, at);
    if (!table)
        return std::nullopt;
    Journal journal{std::string(*table), std::nullopt};
    if (at == data->size())
        return journal;
    const std::optional<std::string_view> before = JournalPart(*data, at);
    if (!before || at != data->size())
        return std::nullopt;
    journal.before = std::string(*before);
    return journal;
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

// The table as a reading finds it at target (links followed): the file, or the text of a whole
// journal that a change was writing into it. Readings wait for a change under way, so that
// they never see a file half rewritten. Nothing when there is no ordinary file to read.
std::optional<std::string> ReadTable(const QString &target)
{
    if (target.isEmpty() || disk::KindOf(target) != disk::Kind::File)
        return std::nullopt;
    // Every change locks the file itself too: a reading needs no lock file, and a game that
    // can make none is kept out as well. A reading goes on without it when it cannot be had.
    disk::FileLock lock;
    (void)lock.TakeFile(target, false, kPatience, KeepPainting);
    if (std::optional<Journal> journal = WholeJournal(target + kJournalSuffix))
        return std::move(journal->table);
    QFile file;
    if (!disk::OpenFile(file, target, false))
        return std::nullopt;
    std::optional<std::string> data = ReadAll(file);
    if (!data)
        return data;
    // One this player's game kept in their own folder, stopped part way.
    if (const QString own = OwnJournalPath(target); !own.isEmpty()) {
        std::optional<Journal> journal = WholeJournal(own);
        if (journal && journal->before && Between(*data, *journal->before, journal->table))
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

// text as the new file at path, in one step, or false with the old file untouched and no new
// file left behind. The new file is made beside the old one: a rename never crosses file
// systems. exists: the new file takes over the old one's rights, group and attributes, and
// when it cannot, nothing is renamed (NotTheSame).
Outcome Replace(const QString &path, const ini::Document &text, bool exists)
{
    if (!Step(ChangeStep::Create))
        return Outcome::Failed;
    QString written;
    {
        // Removes itself on every way out until it is whole; where the system allows, it has
        // no name until then, so that even a kill leaves nothing behind.
        QTemporaryFile file(path + kNewSuffix + QStringLiteral("XXXXXX"));
        if (!file.open())
            return Outcome::Failed;
        if (!exists)
            disk::GiveNewFileRights(file);
        else if (!disk::CarryOver(path, file))
            return Outcome::NotTheSame;
        const auto size = static_cast<qint64>(text.TextSize());
        // Every byte is checked on its way: a disk that fills up takes a part of a write, or
        // all of it only to fail at the flush or the sync.
        if (!Step(ChangeStep::Write))
            return Outcome::Failed;
        const bool taken = text.WriteText([&](std::string_view piece) {
            const auto length = static_cast<qint64>(piece.size());
            return file.write(piece.data(), length) == length;
        });
        if (!taken || !file.flush())
            return Outcome::Failed;
        if (!Step(ChangeStep::Sync) || !disk::SyncFile(file) || file.size() != size)
            return Outcome::Failed;
        if (!Step(ChangeStep::Close))
            return Outcome::Failed;
        file.close();
        if (file.error() != QFileDevice::NoError)
            return Outcome::Failed;
        written = file.fileName(); // gives it its name
        if (written.isEmpty())
            return Outcome::Failed;
        file.setAutoRemove(false);
    } // the system's handle goes here: Windows renames no file that is open
    if (!Step(ChangeStep::Rename) || !disk::ReplaceFile(written, path)) {
        QFile::remove(written);
        return Outcome::Failed;
    }
    if (Step(ChangeStep::SyncFolder))
        disk::SyncFolder(QFileInfo(path).absolutePath());
    return Outcome::Done;
}

// text written into the file open in file, where it is: the file stays the one the player has
// (its owner, its other names, everything set on it). All or nothing all the same: the whole
// text goes first into a journal beside it, which a reading prefers to a file half rewritten
// and the next change finishes. old is put back when the rewrite fails.
bool RewriteInPlace(const QString &path, QFile &file, const ini::Document &text,
                    const std::string &old)
{
    // Beside the file, where every game finds it. In a folder the player may not write (a
    // portable copy's, whose kvdhigh.ini the player may), among the player's own data: the same
    // player's next reading and change find it there, and it carries the old table too, to tell
    // a file stopped part way from one another player's game has changed since.
    const bool beside = disk::FolderWritable(QFileInfo(path).absolutePath());
    const QString journalPath = beside ? path + kJournalSuffix : OwnJournalPath(path);
    if (journalPath.isEmpty())
        return false;
    const QString folder = QFileInfo(journalPath).absolutePath();
    if (!Step(ChangeStep::Journal))
        return false;
    if (!beside)
        QDir().mkpath(folder);
    QFile journal(journalPath);
    bool whole = journal.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (whole) {
        // Whoever may read the file may read what is about to become it: the next game to
        // find the journal may be another player's in the file's group. One in the player's own
        // folder is theirs alone.
        if (!beside)
            journal.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        else if (!disk::CarryOver(path, journal))
            journal.setPermissions(QFileInfo(path).permissions());
        QCryptographicHash md5(QCryptographicHash::Md5);
        whole = journal.write(QByteArray(kJournalHeader, '\0')) == kJournalHeader &&
                text.WriteText([&](std::string_view piece) {
                    const auto length = static_cast<qint64>(piece.size());
                    md5.addData(QByteArrayView(piece.data(), length));
                    return journal.write(piece.data(), length) == length;
                });
        // The header last: until it stands, the journal is torn and readings pass it by.
        // The old table after the new one, with a header of its own, in the player's folder.
        if (whole && !beside) {
            const std::string_view before(old);
            whole = journal.write(JournalHeader(static_cast<qint64>(before.size()), Md5(before))) ==
                        kJournalHeader &&
                    journal.write(before.data(), static_cast<qint64>(before.size())) ==
                        static_cast<qint64>(before.size());
        }
        whole = whole && journal.seek(0) &&
                journal.write(JournalHeader(static_cast<qint64>(text.TextSize()), md5.result())) ==
                    kJournalHeader &&
                journal.flush();
    }
    if (!whole || !Step(ChangeStep::JournalSync) || !disk::SyncFile(journal)) {
        journal.close();
        QFile::remove(journalPath);
        return false;
    }
    journal.close();
    disk::SyncFolder(folder);

    if (!Step(ChangeStep::Rewrite) || !WriteOver(file, text) || !Step(ChangeStep::RewriteSync) ||
        !disk::SyncFile(file)) {
        // The old text back, and the journal with it gone: the change did not happen. When
        // even that fails, the journal stays and readings see the new table whole.
        if (PutBack(file, old)) {
            QFile::remove(journalPath);
            disk::SyncFolder(folder);
        }
        return false;
    }
    // A journal that could not be removed, or whose removal a power cut undoes, holds the very
    // text the file now holds: the folder is not synced for it.
    if (Step(ChangeStep::Unjournal))
        QFile::remove(journalPath);
    return true;
}

// What a killed change left beside path, cleared away under the lock: new files that never
// took the file's place, and a journal, whose text is written into the file when it is whole
// (a reading already took it for the table) and which is dropped when it is torn.
bool RecoverOwn(const QString &path);

bool Recover(const QString &path)
{
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    for (const QString &name : folder.entryList({info.fileName() + kNewSuffix + "*"},
                                                QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(folder.filePath(name));
    const QString journalPath = path + kJournalSuffix;
    if (!QFileInfo::exists(journalPath) && !QFileInfo(journalPath).isSymLink())
        return RecoverOwn(path);
    // One that cannot even be read might be whole: it is not taken for torn and removed.
    if (!QFileInfo(journalPath).isReadable())
        return false;
    if (std::optional<Journal> journal = WholeJournal(journalPath)) {
        QFile file;
        if (disk::KindOf(path) == disk::Kind::File) {
            if (!disk::OpenFile(file, path, true) ||
                !WriteOver(file, ini::Document(journal->table)) || !disk::SyncFile(file))
                return false;
        }
    }
    if (!QFile::remove(journalPath))
        return false;
    disk::SyncFolder(folder.absolutePath());
    return RecoverOwn(path);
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
    if (std::optional<Journal> journal = WholeJournal(journalPath);
        journal && journal->before && disk::KindOf(path) == disk::Kind::File) {
        QFile file;
        if (!disk::OpenFile(file, path, true))
            return false;
        const std::optional<std::string> now = ReadAll(file);
        if (!now)
            return false;
        if (*now != journal->table && Between(*now, *journal->before, journal->table) &&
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

QByteArray ToWindows1252(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i; // one character, one "?"
            out.append('?');
            continue;
        }
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.append(static_cast<char>(c));
            continue;
        }
        char byte = '?';
        for (std::size_t k = 0; k < kHighControls.size(); ++k) {
            if (kHighControls[k] == c) {
                byte = static_cast<char>(0x80 + k);
                break;
            }
        }
        out.append(byte);
    }
    return out;
}

QString FromWindows1252(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        auto u = static_cast<unsigned char>(b);
        out.append(u >= 0x80 && u <= 0x9F ? QChar(kHighControls[u - 0x80]) : QChar(u));
    }
    return out;
}

OptionsFile OptionsFile::AtPath(const QString &filePath)
{
    return OptionsFile(filePath);
}

OptionsFile OptionsFile::InFolder(const QString &folder)
{
    return OptionsFile(QDir(folder).filePath(kFileName));
}

QString OptionsFile::FilePath() const
{
    if (!filePath_.isEmpty())
        return QFileInfo(filePath_).absoluteFilePath();
    return OptionsFilePath();
}

QString OptionsFile::Path() const
{
    return QDir::toNativeSeparators(FilePath());
}

QString OptionsFile::Target() const
{
    const QString path = FilePath();
    return path.isEmpty() ? path : disk::FollowLinks(path);
}

QString OptionsFile::ReadString(const QString &section, const QString &key,
                                const QString &def) const
{
    std::optional<std::string> data = ReadTable(Target());
    if (!data)
        return def.left(1023);
    return Text(ini::FindValue(*data, Bytes(section), Bytes(key)), def);
}

std::int32_t OptionsFile::ReadInteger(const QString &section, const QString &key,
                                      std::int32_t def) const
{
    return ini::ToInteger(Bytes(ReadString(section, key, QString()))).value_or(def);
}

void OptionsFile::WriteString(const QString &section, const QString &key,
                              const QString &value) const
{
    Update([&](Transaction &change) { change.WriteString(section, key, value); });
}

void OptionsFile::WriteInteger(const QString &section, const QString &key,
                               std::int32_t value) const
{
    Update([&](Transaction &change) { change.WriteInteger(section, key, value); });
}

QString OptionsFile::Contents::ReadString(const QString &section, const QString &key,
                                          const QString &def) const
{
    return Text(doc_.Find(Bytes(section), Bytes(key)), def);
}

std::int32_t OptionsFile::Contents::ReadInteger(const QString &section, const QString &key,
                                                std::int32_t def) const
{
    return Integer(doc_.Find(Bytes(section), Bytes(key)), def);
}

std::int32_t OptionsFile::Contents::ReadAnim() const
{
    return ReadInteger(kSettings, QStringLiteral("Anim"), 0);
}

std::int32_t OptionsFile::Contents::ReadToBottom() const
{
    return ReadInteger(kSettings, QStringLiteral("ToBottom"), 1);
}

OptionsFile::Contents OptionsFile::Read() const
{
    std::optional<std::string> data = ReadTable(Target());
    return Contents(data ? std::move(*data) : std::string());
}

void OptionsFile::Transaction::WriteString(const QString &section, const QString &key,
                                           const QString &value)
{
    doc_.Set(Bytes(section), Bytes(key), ini::OneLine(Bytes(value)));
}

void OptionsFile::Transaction::WriteInteger(const QString &section, const QString &key,
                                            std::int32_t value)
{
    doc_.Set(Bytes(section), Bytes(key), ini::FromInteger(value));
}

void OptionsFile::Transaction::WriteAnim(std::int32_t value)
{
    WriteInteger(kSettings, QStringLiteral("Anim"), value);
}

void OptionsFile::Transaction::WriteToBottom(std::int32_t value)
{
    WriteInteger(kSettings, QStringLiteral("ToBottom"), value);
}

void OptionsFile::Update(const std::function<void(Transaction &)> &change) const
{
    const QString path = FilePath();
    if (path.isEmpty())
        throw EIniFileError("Unable to write to kvdhigh.ini: there is no home folder to keep it in");
    // The player's own folder is made at the first change: the lock file lives beside the file.
    if (filePath_.isEmpty())
        QDir().mkpath(QFileInfo(path).absolutePath());
    // A link is the player's way of keeping the file elsewhere: the change goes to its target.
    const QString target = disk::FollowLinks(path);
    if (target.isEmpty())
        Refused(path, QStringLiteral("its links lead round in a circle"));
    if (disk::KindOf(target) == disk::Kind::Other)
        Refused(path, QStringLiteral("it is not an ordinary file"));

    // Two games on one file: the second waits, then reads what the first has written.
    if (!Step(ChangeStep::Lock))
        Refused(path);
    disk::FileLock lock;
    const QString lockPath = QDir::toNativeSeparators(target + kLockSuffix);
    switch (lock.Take(target + kLockSuffix, true, kPatience, KeepPainting)) {
    case disk::FileLock::Result::Taken:
        break;
    case disk::FileLock::Result::Busy:
        Refused(path, QStringLiteral("another game is saving and holds the lock %1").arg(lockPath));
    case disk::FileLock::Result::NoLockFile:
        // Where none could be made, the folder refuses the file as much as its lock.
        if (!QFileInfo::exists(target + kLockSuffix))
            Refused(path);
        Refused(path, QStringLiteral("the lock file %1 cannot be opened").arg(lockPath));
    case disk::FileLock::Result::NotAllowed:
        // A folder the player may not write, which may hold a file the player may: the lock on
        // the file itself, taken below by every change, keeps the games apart.
        if (disk::KindOf(target) != disk::Kind::File)
            Refused(path);
        break;
    }
    // Also on the file itself: every change takes it, those that hold the lock file's as well,
    // so that a game that could make no lock file and one that could never write at once.
    disk::FileLock fileLock;
    if (disk::KindOf(target) == disk::Kind::File) {
        switch (fileLock.TakeFile(target, true, kPatience, KeepPainting)) {
        case disk::FileLock::Result::Taken:
            break;
        case disk::FileLock::Result::Busy:
            Refused(path, QStringLiteral("another game is saving and holds the lock %1")
                              .arg(QDir::toNativeSeparators(target)));
        case disk::FileLock::Result::NoLockFile:
        case disk::FileLock::Result::NotAllowed:
            Refused(path);
        }
    }
    if (!Recover(target))
        Refused(path);

    if (!Step(ChangeStep::Read))
        Refused(path);
    std::string old;
    QFile file;
    const disk::Kind kind = disk::KindOf(target);
    if (kind == disk::Kind::Other)
        Refused(path, QStringLiteral("it is not an ordinary file"));
    const bool exists = kind == disk::Kind::File;
    if (exists) {
        // Opened for writing as well: a file that may not be written is not replaced either,
        // though a rename would replace it where the folder allows.
        if (!disk::OpenFile(file, target, true))
            Refused(path);
        std::optional<std::string> data = ReadAll(file);
        if (!data)
            Refused(path); // what it holds could not be kept
        old = std::move(*data);
    }
    // A folder that the player may not write takes no new file: the file is rewritten in place.
    const bool byRename = !exists || (disk::ReplaceableByRename(target) &&
                                      disk::FolderWritable(QFileInfo(target).absolutePath()));
    // Rewritten in place, the file gets its old text back when the rewrite fails.
    std::string before = byRename ? std::string() : old;

    Transaction transaction(std::move(old));
    change(transaction);
    if (!transaction.doc_.Changed())
        return;
    const ini::Document &text = transaction.doc_;
    if (byRename) {
        file.close();
        switch (Replace(target, text, exists)) {
        case Outcome::Done:
            Step(ChangeStep::Unlock);
            return;
        case Outcome::Failed:
            Refused(path);
        case Outcome::NotTheSame:
            // Still the old file: nothing has been renamed.
            if (!disk::OpenFile(file, target, true))
                Refused(path);
            std::optional<std::string> data = ReadAll(file);
            if (!data)
                Refused(path);
            before = std::move(*data);
            break;
        }
    }
    if (!RewriteInPlace(target, file, text, before))
        Refused(path);
    Step(ChangeStep::Unlock);
}

std::int32_t OptionsFile::ReadAnim() const
{
    return ReadInteger(kSettings, QStringLiteral("Anim"), 0);
}

std::int32_t OptionsFile::ReadToBottom() const
{
    return ReadInteger(kSettings, QStringLiteral("ToBottom"), 1);
}

void OptionsFile::WriteAnim(std::int32_t value) const
{
    WriteInteger(kSettings, QStringLiteral("Anim"), value);
}

void OptionsFile::WriteToBottom(std::int32_t value) const
{
    WriteInteger(kSettings, QStringLiteral("ToBottom"), value);
}

QString OptionsFile::ScoreSection(const QString &levelCaption)
{
    return levelCaption == QStringLiteral("Nybörjare") ? QStringLiteral("Beginner") : levelCaption;
}

QString OptionsFile::NameKey(int place)
{
    return QStringLiteral("name") + QString::number(place);
}

QString OptionsFile::ScoreKey(int place)
{
    return QStringLiteral("score") + QString::number(place);
}

QString OptionsFile::LinesKey(int place)
{
    return QStringLiteral("lines") + QString::number(place);
}

} // namespace kvd
