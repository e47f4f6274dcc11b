// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/diskfile.h"

#include <QFile>
#include <QLockFile>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kvd::disk {

bool SyncFile(QFile &file)
{
    const int fd = file.handle();
    if (fd < 0)
        return false;
#if defined(Q_OS_WIN)
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != 0;
#else
#if defined(Q_OS_DARWIN)
    // fsync on macOS stops at the drive's cache; only this reaches the platter.
    if (::fcntl(fd, F_FULLFSYNC) == 0)
        return true;
#endif
    int result;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0;
#endif
}

void SyncFolder(const QString &folder)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(folder); // NTFS journals the rename with the file's metadata
#else
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
#endif
}

bool ReplaceFile(const QString &from, const QString &to)
{
    // QFile::rename will not replace an existing file; the standard library's rename does, in
    // one step, on every platform.
    std::error_code error;
    std::filesystem::rename(QFile(from).filesystemFileName(), QFile(to).filesystemFileName(),
                            error);
    return !error;
}

bool TakeLock(QLockFile &lock)
{
    // A change holds the lock for well under a second even on a large file; a lock older than
    // this whose holder still runs is not taken from it (the system's own lock on the file
    // protects a live holder), so the time only decides how soon a reused process id stops
    // counting.
    lock.setStaleLockTime(std::chrono::seconds(5));
    return lock.tryLock(std::chrono::seconds(20));
}

} // namespace kvd::disk
