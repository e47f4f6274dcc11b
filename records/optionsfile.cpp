#include "records/optionsfile.h"

#include "app/errors.h"
#include "app/platform.h"
#include "records/initext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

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

// Writes that wait for the disk only at the end of a run of them (OptionsFile::SyncAtEnd).
int deferredSync = 0;

// A new file beside path, renamed over it: the same atomic replace as QSaveFile, without its
// wait for the disk.
bool ReplaceWithoutSync(const QString &path, const std::string &text)
{
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return false;
    const QFileInfo old(path);
    file.setPermissions(old.exists() ? old.permissions()
                                     : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const auto size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size || !file.flush())
        return false;
    const QString temporary = file.fileName();
    file.close();
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(path).toStdString(), error);
    if (error) {
        QFile::remove(temporary);
        return false;
    }
    file.setAutoRemove(false);
    return true;
}

void SyncToDisk(const QString &path)
{
#ifdef Q_OS_UNIX
    for (const QString &name : {path, QFileInfo(path).absolutePath()}) {
        const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
#else
    QFile file(path);
    if (file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        file.flush();
#endif
}
const QString kSettings = QStringLiteral("Settings");

std::string Bytes(const QString &text)
{
    QByteArray b = ToWindows1252(text);
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// The file's bytes; nothing when it does not exist. An existing file that cannot be read gives
// nothing too when reading (the default, as the platform gives), but must stop a write.
std::optional<QByteArray> Load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

[[noreturn]] void Refused(const QString &path)
{
    throw EIniFileError(("Unable to write to " + path).toStdString());
}

} // namespace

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
    std::optional<QByteArray> data = Load(FilePath());
    if (!data)
        return def.left(1023);
    std::optional<std::string> value =
        ini::FindValue(std::string_view(data->constData(), static_cast<std::size_t>(data->size())),
                       Bytes(section), Bytes(key));
    if (!value)
        return def.left(1023);
    return FromWindows1252(QByteArray(value->data(), static_cast<qsizetype>(value->size())));
}

std::int32_t OptionsFile::ReadInteger(const QString &section, const QString &key,
                                      std::int32_t def) const
{
    return ini::ToInteger(Bytes(ReadString(section, key, QString()))).value_or(def);
}

void OptionsFile::WriteString(const QString &section, const QString &key,
                              const QString &value) const
{
    Write(section, key, value);
}

void OptionsFile::WriteInteger(const QString &section, const QString &key,
                               std::int32_t value) const
{
    Write(section, key, QString::number(value));
}

void OptionsFile::Write(const QString &section, const QString &key, const QString &value) const
{
    const QString path = FilePath();
    const QString shown = QDir::toNativeSeparators(path);
    QByteArray old;
    if (QFileInfo::exists(path)) {
        std::optional<QByteArray> data = Load(path);
        if (!data)
            Refused(shown); // what it holds could not be kept
        old = *data;
        // A rename replaces even a read-only file where the folder allows it; the original
        // refused to write such a file, and so do we. Opening for appending writes nothing.
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
            Refused(shown);
    } else if (filePath_.isEmpty()) {
        QDir().mkpath(QFileInfo(path).absolutePath()); // the player's own folder, at first use
    }
    std::string text = ini::SetValue(
        std::string_view(old.constData(), static_cast<std::size_t>(old.size())), Bytes(section),
        Bytes(key), ini::OneLine(Bytes(value)));

    if (deferredSync > 0) {
        if (!ReplaceWithoutSync(path, text))
            Refused(shown);
        return;
    }
    // QSaveFile writes a new file beside the old one, syncs it to disk and renames it over the
    // old one, so a kill or a full disk leaves one of the two whole. It never writes in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Refused(shown);
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit())
        Refused(shown);
}

OptionsFile::SyncAtEnd::SyncAtEnd(const OptionsFile &file)
    : path_(file.FilePath())
{
    ++deferredSync;
}

OptionsFile::SyncAtEnd::~SyncAtEnd()
{
    if (--deferredSync == 0 && QFileInfo::exists(path_))
        SyncToDisk(path_);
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
