// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a checked change of the player's file needs from the system, each behind one small
// function: the crash-safe file above them is the same on every platform.
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QFile;

namespace kvd::disk {

// Waits until what was written to file is on the disk. False when the system says it is not.
bool SyncFile(QFile &file);

// Makes a rename or a removal inside folder last through a power cut. Best effort: some file
// systems cannot sync a folder, and by then every reader already sees the change.
void SyncFolder(const QString &folder);

// The file that path names once every symbolic link on the way is followed as the system
// follows it (a ".." after a link to a folder leads out of the folder the link names, not back
// to where the link is), whether that file exists or not: a link into a drive that is not
// mounted names a file to be made there, as an editor saving through it makes it. Empty when
// the links go round in a circle.
QString FollowLinks(const QString &path);

enum class Kind {
    Missing, // nothing by that name: a change makes it
    File,    // an ordinary file
    Other,   // a folder, a FIFO, a device, a link: never opened, so that nothing blocks
};
Kind KindOf(const QString &path);

// Opens the ordinary file at path without ever waiting (a FIFO put in its place between the
// look and the open is refused, not waited on). readWrite opens it for rewriting in place,
// never truncating it. False for anything but an ordinary file, or when the system refuses.
bool OpenFile(QFile &file, const QString &path, bool readWrite);

// Whether a new file renamed over the file open in file can be the old one in everything its
// owner set up: an ordinary file with no other name, owned by whoever runs the game. Elsewhere
// the change rewrites the file where it is.
bool ReplaceableByRename(QFile &file);

// Gives the new file open in to everything of the file open in from that a rename would lose:
// its rights, its group, its extended attributes (ACL entries among them). False when any of it
// cannot be carried over; the new file must then not take the old one's place.
bool CarryOver(QFile &from, QFile &to);

// As much of CarryOver as the system lets be carried: a player who is not of the file's group
// still gives a journal the file's rights and ACL entries, so that whoever may read the file
// may read the journal.
void ShareRights(QFile &from, QFile &to);

// Gives a new file the rights a new file of the player gets: 0666 less the umask.
void GiveNewFileRights(QFile &file);

// Whether whoever runs the game may make and remove files in folder (a portable copy's folder
// may be read-only to the player, though the player may write the file in it).
bool FolderWritable(const QString &folder);

// The folder of the player's file, held open from the moment its path is known. Whoever else may
// write the folder can put anything under the names the game uses beside the file: every one of
// them is opened, made, renamed and removed relative to this folder, never through a link and
// never waiting on what is not an ordinary file, and what the game makes it makes anew, never
// taking over what already stands there.
class Folder {
public:
    explicit Folder(const QString &path); // absolute, its links followed
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    // False when there is no such folder (the game makes none there).
    bool IsOpen() const;
    QString Path() const { return path_; }

    // What stands at name; a link there counts as Other.
    Kind KindOf(const QString &name) const;
    // Whether whoever runs the game may make and remove files here.
    bool Writable() const;
    // Whether name is an ordinary file of whoever runs the game: what a killed change of its own
    // may have left.
    bool OwnFile(const QString &name) const;
    // The names here that begin with prefix.
    QStringList Names(const QString &prefix) const;

    enum class Opened { Yes, Missing, NotAFile, Refused };
    // The ordinary file at name, never through a link, never waiting. readWrite opens it for
    // rewriting in place, never truncating it.
    Opened Open(QFile &file, const QString &name, bool readWrite) const;

    enum class Made { Yes, Taken, Refused };
    // A new ordinary file at name, with rights mode (before the umask): Taken when anything at
    // all stands there already, even a link that leads nowhere.
    Made Create(QFile &file, const QString &name, int mode) const;
    // A new file to take a name's place: where the system allows it has no name until Name gives
    // it one, so that a kill leaves nothing; else it has a fresh one beginning with prefix at
    // once. given: the name it has, empty while it has none.
    bool CreateNew(QFile &file, const QString &prefix, QString &given) const;
    // A fresh name beginning with prefix for a file of CreateNew that has none yet.
    bool Name(QFile &file, const QString &prefix, QString &given) const;

    // Renames from over to in one step: a reader sees the old file or the new one, never neither.
    bool Rename(const QString &from, const QString &to) const;
    bool Remove(const QString &name) const;
    // Makes renames and removals here last through a power cut (best effort).
    void Sync() const;

    // The system's handle of the folder (POSIX), for the lock.
    int Handle() const { return fd_; }

private:
    QString path_;
    int fd_ = -1;
};

// Whether the file open in journal could be a change of the file open in file that a game of
// someone who may write that file left: an ordinary file with no other name, of at most maxSize
// bytes, owned by the file's owner or by anyone the file's rights (its mode, its ACL) let write
// it. folder: where both are. Anything else beside the file is no game's to trust.
bool MayBeAChangeOf(QFile &journal, QFile &file, const Folder &folder, qint64 maxSize);

// The system's lock on a lock file that stays in place: the kernel drops it when its holder
// ends, however it ends and whoever owns the file, so it never goes stale.
class FileLock {
public:
    enum class Result {
        Taken,
        Busy,       // another holder kept it past the patience
        NoLockFile, // the lock file could not be opened (nor, for a change, made)
        NotAllowed, // a change: there is no lock file, and the folder allows none to be made
        NotAFile    // a link, a FIFO, a folder stands at the lock file's name
    };
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // exclusive: a change, made alone; else a reading, which only keeps changes out (and makes
    // no lock file: no change has ever been made where there is none). waiting runs every few
    // milliseconds while a holder is waited for; nothing else does meanwhile.
    Result Take(const Folder &folder, const QString &name, bool exclusive,
                std::chrono::milliseconds patience, const std::function<void()> &waiting);

    // The same lock on the ordinary file name itself, held on the file that name names once it
    // is taken (a file renamed over it meanwhile is locked anew). Every change takes it as well
    // as the lock file's, and readings take only this one: a game that cannot make the lock
    // file in a read-only folder still keeps out, and is kept out by, every other. On Windows
    // the locked range lies far past the end of any such file, so that it blocks no reading or
    // writing of the file. NoLockFile: the file cannot be opened.
    Result TakeFile(const Folder &folder, const QString &name, bool exclusive,
                    std::chrono::milliseconds patience, const std::function<void()> &waiting);

private:
    void Release();
    Result Hold(bool exclusive, std::chrono::milliseconds patience,
                const std::function<void()> &waiting);
#if defined(_WIN32)
    void *handle_ = nullptr;
    unsigned long offsetHigh_ = 0;
#else
    int fd_ = -1;
#endif
};

} // namespace kvd::disk
