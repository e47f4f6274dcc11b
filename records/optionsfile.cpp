// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/optionsfile.h"

#include "core/errors.h"
#include "core/platform.h"
#include "records/diskfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>

#include <array>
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

// The file's bytes; nothing when it does not exist. An existing file that cannot be read gives
// nothing too when reading (the default, as the platform gives), but must stop a change.
std::optional<std::string> Load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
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

[[noreturn]] void Refused(const QString &path)
{
    throw EIniFileError(("Unable to write to " + QDir::toNativeSeparators(path)).toStdString());
}

// text as the new file at path, in one step, or false with the old file untouched and no new
// file left behind. The new file is made beside the old one: a rename never crosses file
// systems, and a folder the player may write is the only place known to be writable.
bool Replace(const QString &path, const ini::Document &text,
             QFileDevice::Permissions permissions)
{
    if (!Step(ChangeStep::Create))
        return false;
    QString written;
    {
        // Removes itself on every way out until it is whole; where the system allows, it has
        // no name until then, so that even a kill leaves nothing behind.
        QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
        if (!file.open())
            return false;
        file.setPermissions(permissions);
        const auto size = static_cast<qint64>(text.TextSize());
        // Every byte is checked on its way: a disk that fills up takes a part of a write, or
        // all of it only to fail at the flush or the sync.
        if (!Step(ChangeStep::Write))
            return false;
        const bool taken = text.WriteText([&](std::string_view piece) {
            const auto length = static_cast<qint64>(piece.size());
            return file.write(piece.data(), length) == length;
        });
        if (!taken || !file.flush())
            return false;
        if (!Step(ChangeStep::Sync) || !disk::SyncFile(file) || file.size() != size)
            return false;
        if (!Step(ChangeStep::Close))
            return false;
        file.close();
        if (file.error() != QFileDevice::NoError)
            return false;
        written = file.fileName(); // gives it its name
        if (written.isEmpty())
            return false;
        file.setAutoRemove(false);
    } // the system's handle goes here: Windows renames no file that is open
    if (!Step(ChangeStep::Rename) || !disk::ReplaceFile(written, path)) {
        QFile::remove(written);
        return false;
    }
    if (Step(ChangeStep::SyncFolder))
        disk::SyncFolder(QFileInfo(path).absolutePath());
    return true;
}

} // namespace

void SetChangeObserver(std::function<bool(ChangeStep)> observer)
{
    Observer() = std::move(observer);
}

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

QString OptionsFile::ReadString(const QString &section, const QString &key,
                                const QString &def) const
{
    std::optional<std::string> data = Load(FilePath());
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
    std::optional<std::string> data = Load(FilePath());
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
    // The player's own folder, when the program folder could not hold the file, is made at the
    // first change: the lock file lives beside the file.
    if (filePath_.isEmpty())
        QDir().mkpath(QFileInfo(path).absolutePath());
    // Two games in one folder: the second waits, then reads what the first has written.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!Step(ChangeStep::Lock) || !disk::TakeLock(lock))
        Refused(path);

    if (!Step(ChangeStep::Read))
        Refused(path);
    std::string old;
    QFileDevice::Permissions permissions =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (QFileInfo::exists(path)) {
        std::optional<std::string> data = Load(path);
        if (!data)
            Refused(path); // what it holds could not be kept
        old = std::move(*data);
        // A rename replaces even a read-only file where the folder allows it; the original
        // refused to write such a file, and so do we. Opening for appending writes nothing.
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
            Refused(path);
        permissions = probe.permissions();
    }

    Transaction transaction(std::move(old));
    change(transaction);
    if (!transaction.doc_.Changed())
        return;
    if (!Replace(path, transaction.doc_, permissions))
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
