// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kvdhigh.ini: the one place that knows the options file's path, sections, keys and
// conversions. The settings dialog, the level reader and the high-score table all go through
// here. Nothing is cached between uses: every read and every change opens the file anew, so a
// change made by another program is seen at the next use. Each change is kept whole by the
// engine under it (records/crashsafefile.h).
#include "records/crashsafefile.h"
#include "records/initext.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace kvd {

// Windows-1252, the code page of the file. Characters that it cannot hold become "?".
QByteArray ToWindows1252(const QString &text);
QString FromWindows1252(const QByteArray &bytes);

class OptionsFile {
public:
    // kvdhigh.ini where the platform keeps it (beside the program of a portable copy, else the
    // player's own; see OptionsFilePath), the path formed at every use.
    OptionsFile() = default;
    // A file at an explicit place (tests, tools).
    static OptionsFile AtPath(const QString &filePath);
    static OptionsFile InFolder(const QString &folder);

    // The file's full path in the platform's own notation.
    QString Path() const;

    // Missing file, section or key: the default. Text is at most 1023 characters.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // The text converted as ini::ToInteger says; the default when it does not convert.
    std::int32_t ReadInteger(const QString &section, const QString &key, std::int32_t def) const;

    // One key, written as a change of its own (see Update).
    void WriteString(const QString &section, const QString &key, const QString &value) const;
    void WriteInteger(const QString &section, const QString &key, std::int32_t value) const;

    // What one reading of the file holds. A dialog that shows many keys reads them all from the
    // same bytes, and reads the file once however large it is.
    class Contents {
    public:
        QString ReadString(const QString &section, const QString &key, const QString &def) const;
        std::int32_t ReadInteger(const QString &section, const QString &key,
                                 std::int32_t def) const;
        std::int32_t ReadAnim() const;
        std::int32_t ReadToBottom() const;

    protected:
        explicit Contents(std::string text) : doc_(std::move(text)) {}
        ini::Document doc_;
        friend class OptionsFile;
    };
    // A missing or unreadable file reads as empty: every key its default.
    Contents Read() const;

    // The contents under change: reads see the writes made before them.
    class Transaction : public Contents {
    public:
        // A line break in value is written as a blank.
        void WriteString(const QString &section, const QString &key, const QString &value);
        void WriteInteger(const QString &section, const QString &key, std::int32_t value);
        void WriteAnim(std::int32_t value);
        void WriteToBottom(std::int32_t value);

    private:
        using Contents::Contents;
        friend class OptionsFile;
    };

    // One change of the file, whole or not at all, as CrashSafeFile::Update makes it; the
    // player's own folder is made at the first change. Any failure throws EIniFileError
    // "Unable to write to <path>" and leaves the old table.
    void Update(const std::function<void(Transaction &)> &change) const;

    // [Settings]
    std::int32_t ReadAnim() const;     // "Anim", default 0; 1 ticks "Visa animation vid start"
    std::int32_t ReadToBottom() const; // "ToBottom", default 1; 1 drops on release of Down
    void WriteAnim(std::int32_t value) const;
    void WriteToBottom(std::int32_t value) const;

    // The high-score sections "Beginner", "Normal" and "Expert", places 1 to 10.
    static QString ScoreSection(const QString &levelCaption); // "Nybörjare" -> "Beginner"
    static QString NameKey(int place);                        // "name1" .. "name10"
    static QString ScoreKey(int place);                       // "score1" .. "score10"
    static QString LinesKey(int place);                       // "lines1" .. "lines10"

private:
    explicit OptionsFile(QString filePath) : filePath_(std::move(filePath)) {}
    QString FilePath() const;

    QString filePath_; // empty: beside the program file
};

} // namespace kvd
