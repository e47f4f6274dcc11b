#pragma once
// kvdhigh.ini: the one place that knows the options file's path, sections, keys and
// conversions. The settings dialog, the level reader and the high-score table all go through
// here. Nothing is cached: every read and every write opens the file anew, so a change made by
// another program is seen at the next use.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

namespace kvd {

// Windows-1252, the code page of the file. Characters that it cannot hold become "?".
QByteArray ToWindows1252(const QString &text);
QString FromWindows1252(const QByteArray &bytes);

class OptionsFile {
public:
    // kvdhigh.ini where the platform keeps it (beside the program file, or the player's own
    // when the program folder is read-only), the path formed at every use.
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

    // Each write replaces the file at once and atomically: the file on disk is always the old
    // one or the new one, whole. A line break in value is written as a blank. A refused write
    // throws EIniFileError "Unable to write to <path>" and leaves the file as it was.
    void WriteString(const QString &section, const QString &key, const QString &value) const;
    void WriteInteger(const QString &section, const QString &key, std::int32_t value) const;

    // While one of these lives, writes to the file do not each wait for the disk; the file and
    // its folder are synced once when it ends. A new high score is up to 31 writes, and 31
    // waits for the disk would stall the end of a game. Every write stays atomic and visible
    // to other programs at once; a killed program loses nothing, since the system holds it.
    class SyncAtEnd {
    public:
        explicit SyncAtEnd(const OptionsFile &file);
        ~SyncAtEnd();
        SyncAtEnd(const SyncAtEnd &) = delete;
        SyncAtEnd &operator=(const SyncAtEnd &) = delete;

    private:
        QString path_;
    };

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
    void Write(const QString &section, const QString &key, const QString &value) const;

    QString filePath_; // empty: beside the program file
};

} // namespace kvd
