// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kvdhigh.ini: the one place that knows the options file's path, sections, keys and
// conversions. The settings dialog, the level reader and the high-score table all go through
// here. Nothing is cached between uses: every read and every change opens the file anew, so a
// change made by another program is seen at the next use.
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

// The steps of one change of the file, in their order. A change replaces the file by a new one
// (Create to SyncFolder) or, when a new file could not be the player's own in every respect,
// rewrites it in place through a journal (Journal to Unjournal).
enum class ChangeStep {
    Lock, Read,
    Create, Write, Sync, Close, Rename, SyncFolder,
    Journal, JournalSync, Rewrite, RewriteSync, Unjournal,
    Unlock
};

#ifdef KVD_OBSERVED_CHANGES
// Only in the tests' build of this library (kvd_records_observed), never in the game's: called
// before each step of every change of the file; when it returns false, the step fails as a
// refusing disk would. Tests stop and fail changes at each step with it; an empty function
// (the default) lets every step run.
void SetChangeObserver(std::function<bool(ChangeStep)> observer);
#endif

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

    // One change of the file, whole or not at all. A symbolic link is followed: the change goes
    // to the file it names. Under the system's lock on "<file>.lock" beside that file (another
    // game waits for it a few seconds), the file is read once, change works on it in memory,
    // and when change wrote anything the result takes the file's place: a new file in the same
    // folder, every byte written, checked and on the disk before it is renamed over the old one,
    // when the new one can be the old one in everything (its owner, rights, group, attributes,
    // no other name); otherwise the file is rewritten where it is, through a whole journal
    // beside it that readings take for the table until it is gone. A reader, a kill or a power
    // cut sees the old table or the new one, whole. Any failure throws EIniFileError "Unable to
    // write to <path>" (with the reason where there is more to say than a refusing disk) and
    // leaves the old table.
    // Another player who may write the folder may put anything beside the file: every name
    // there is opened relative to the folder, never through a link, never waiting on a FIFO,
    // and what the change makes it makes anew. A journal's name that is taken gives way to
    // another of the game's own; a lock file's name that is taken leaves the lock on the file
    // itself (before there is a file, the change says so and makes nothing). Only a journal
    // that someone who may write the file could have left counts; any other is left alone.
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
    QString Target() const; // FilePath with its links followed

    QString filePath_; // empty: beside the program file
};

} // namespace kvd
