// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a checked change of the player's file needs from the system, each behind one small
// function: the rest of the options file is the same on every platform.
#include <QString>

#include <chrono>
#include <functional>

class QFile;

namespace kvd::disk {

// Waits until what was written to file is on the disk. False when the system says it is not.
bool SyncFile(QFile &file);

// Makes a rename or a removal inside folder last through a power cut. Best effort: some file
// systems cannot sync a folder, and by then every reader already sees the change.
void SyncFolder(const QString &folder);

// Renames from over to in one step: a reader sees the old file or the new one, never neither.
bool ReplaceFile(const QString &from, const QString &to);

// The file that path names once every symbolic link on the way is followed, whether that file
// exists or not (a link into a drive that is not mounted names a file to be made there, as an
// editor saving through it makes it). Empty when the links go round in a circle.
QString FollowLinks(const QString &path);

enum class Kind {
    Missing, // nothing by that name: a change makes it
    File,    // an ordinary file
    Other,   // a folder, a FIFO, a device: never opened, so that nothing blocks
};
Kind KindOf(const QString &path);

// Opens the ordinary file at path without ever waiting (a FIFO put in its place between the
// look and the open is refused, not waited on). readWrite opens it for rewriting in place,
// never truncating it. False for anything but an ordinary file, or when the system refuses.
bool OpenFile(QFile &file, const QString &path, bool readWrite);

// Whether a new file renamed over path can be the old one in everything its owner set up: an
// ordinary file with no other name, owned by whoever runs the game. Elsewhere the change
// rewrites the file where it is.
bool ReplaceableByRename(const QString &path);

// Gives the new file open in file everything of the file at from that a rename would lose: its
// rights, its group, its extended attributes (ACL entries among them). False when any of it
// cannot be carried over; the new file must then not take the old one's place.
bool CarryOver(const QString &from, QFile &file);

// Gives a new file the rights a new file of the player gets: 0666 less the umask.
void GiveNewFileRights(QFile &file);

// Whether whoever runs the game may make and remove files in folder (a portable copy's folder
// may be read-only to the player, though the player may write the file in it).
bool FolderWritable(const QString &folder);

// The system's own lock on a lock file that stays in place: the kernel drops it when its holder
// ends, however it ends and whoever owns the file, so it never goes stale.
class FileLock {
public:
    enum class Result {
        Taken,
        Busy,       // another holder kept it past the patience
        NoLockFile, // the lock file could not be opened (nor, for a change, made)
        NotAllowed  // a change: there is no lock file, and the folder allows none to be made
    };
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // exclusive: a change, made alone; else a reading, which only keeps changes out (and makes
    // no lock file: no change has ever been made where there is none). waiting runs every few
    // milliseconds while a holder is waited for.
    Result Take(const QString &path, bool exclusive, std::chrono::milliseconds patience,
                const std::function<void()> &waiting);

    // The same lock on the ordinary file at path itself, held on the file that path names once
    // it is taken (a file renamed over it meanwhile is locked anew). Every change takes it as
    // well as the lock file's, and readings take only this one: a game that cannot make the lock
    // file in a read-only folder still keeps out, and is kept out by, every other. On Windows
    // the locked range lies far past the end of any such file, so that it blocks no reading or
    // writing of the file. NoLockFile: the file cannot be opened.
    Result TakeFile(const QString &path, bool exclusive, std::chrono::milliseconds patience,
                    const std::function<void()> &waiting);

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
