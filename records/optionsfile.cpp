// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/optionsfile.h"

#include "core/errors.h"
#include "core/places.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <optional>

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

const QString kSettings = QStringLiteral("Settings");

// Converts a name or value to the file's Windows-1252 bytes for the ini functions; characters the
// code page cannot hold become "?", so two names that differ only there reach the same key.
std::string Bytes(const QString &text)
{
    QByteArray b = ToWindows1252(text);
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// A found value is decoded one character per byte, so FindValue's limit of 1023 bytes is also 1023
// characters; the default is cut to the same length so that both cases obey the one limit.
QString Text(const std::optional<std::string> &value, const QString &def)
{
    if (!value)
        return def.left(1023);
    return FromWindows1252(QByteArray(value->data(), static_cast<qsizetype>(value->size())));
}

// A value that is present but does not convert gives the default, just as a missing key does.
std::int32_t Integer(const std::optional<std::string> &value, std::int32_t def)
{
    return value ? ini::ToInteger(*value).value_or(def) : def;
}

} // namespace

// Works on UTF-16 units. ASCII and 0xA0..0xFF keep their own byte, a surrogate pair is one "?",
// and anything else is looked up in the 0x80..0x9F table; a lone surrogate or an unlisted
// character also becomes "?".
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
        // Example: U+20AC sits at index 0, giving byte 0x80; U+0081 sits at index 1 and comes back
        // as 0x81.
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

// Each byte gives exactly one QChar, and the table entries are distinct, so every byte read here
// turns back into the same byte in ToWindows1252.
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
    return OptionsFile(QDir(folder).filePath(kOptionsFileName));
}

// Worked out at every call, so a change of the current folder between uses moves a relative path
// with it.
QString OptionsFile::FilePath() const
{
    if (filePath_.isEmpty())
        return OptionsFilePath();
    // Made whole, never cleaned as text: the system tells where a ".." after a link leads.
    if (QDir::isRelativePath(filePath_))
        return QDir::currentPath() + QLatin1Char('/') + filePath_;
    return filePath_;
}

QString OptionsFile::Path() const
{
    return QDir::toNativeSeparators(FilePath());
}

QString OptionsFile::ReadString(const QString &section, const QString &key,
                                const QString &def) const
{
    // Every call reads the whole file again; several keys from one reading go through Read() and
    // Contents instead.
    std::optional<std::string> data = CrashSafeFile(FilePath()).Read();
    if (!data)
        return def.left(1023);
    return Text(ini::FindValue(*data, Bytes(section), Bytes(key)), def);
}

std::int32_t OptionsFile::ReadInteger(const QString &section, const QString &key,
                                      std::int32_t def) const
{
    // The empty default makes a missing key reach ToInteger as empty text, which never converts,
    // so def is returned; the text comes back to bytes through the same code page.
    return ini::ToInteger(Bytes(ReadString(section, key, QString()))).value_or(def);
}

void OptionsFile::WriteString(const QString &section, const QString &key,
                              const QString &value) const
{
    // Each call is a whole read and replacement of the file; several keys belong in one Update.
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
    // Answers from the bytes read once by Read(); the file is not opened again.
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
    std::optional<std::string> data = CrashSafeFile(FilePath()).Read();
    // Empty text has no sections, so every Find misses and each key gives its default.
    return Contents(data ? std::move(*data) : std::string());
}

void OptionsFile::Transaction::WriteString(const QString &section, const QString &key,
                                           const QString &value)
{
    // The value is folded to one line after conversion, because Set must never receive a line
    // break.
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
        throw EIniFileError("Unable to write to " + QString(kOptionsFileName).toStdString() +
                            ": there is no home folder to keep it in");
    // The player's own folder is made at the first change: the lock file lives beside the file.
    if (filePath_.isEmpty())
        QDir().mkpath(QFileInfo(path).absolutePath());
    // Declared outside the callback so that the Document pointer it returns stays valid until
    // CrashSafeFile::Update has finished with it.
    std::optional<Transaction> transaction;
    CrashSafeFile(path).Update([&](std::string old) -> const ini::Document * {
        transaction.emplace(Transaction(std::move(old)));
        change(*transaction);
        // When no Set was called, no document is returned at all.
        return transaction->doc_.Changed() ? &transaction->doc_ : nullptr;
    });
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
    // Only the Swedish beginner caption is renamed; every other caption is already its own section
    // name.
    return levelCaption == QStringLiteral("Nybörjare") ? QStringLiteral("Beginner") : levelCaption;
}

QString OptionsFile::NameKey(int place)
{
    // No range check: place 1 gives "name1", and 0 would give "name0".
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
