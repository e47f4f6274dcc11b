// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/diskfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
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

QString FollowLinks(const QString &path)
{
    namespace fs = std::filesystem;
    fs::path at = QFile(QFileInfo(path).absoluteFilePath()).filesystemFileName();
    // As many links as the system itself follows before it gives up (Linux: 40).
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(at, error)) || error)
            return QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(at.string())));
        const fs::path target = fs::read_symlink(at, error);
        if (error)
            return QString();
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return QString();
}

Kind KindOf(const QString &path)
{
#if defined(Q_OS_WIN)
    const QFileInfo info(path);
    if (!info.exists())
        return Kind::Missing;
    return info.isFile() ? Kind::File : Kind::Other;
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? Kind::Missing : Kind::Other;
    return S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
#endif
}

bool OpenFile(QFile &file, const QString &path, bool readWrite)
{
#if defined(Q_OS_WIN)
    if (KindOf(path) != Kind::File)
        return false;
    file.setFileName(path);
    return file.open(readWrite ? QIODevice::ReadWrite | QIODevice::ExistingOnly
                               : QIODevice::ReadOnly);
#else
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer that never comes.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (readWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ||
        !file.open(fd, readWrite ? QIODevice::ReadWrite : QIODevice::ReadOnly,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#endif
}

bool ReplaceableByRename(const QString &path)
{
#if defined(Q_OS_WIN)
    // No owners to keep apart, and a hard link is rare enough there to be rewritten anyway.
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
#else
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
#endif
}

bool CarryOver(const QString &from, QFile &file)
{
#if defined(Q_OS_WIN)
    return file.setPermissions(QFileInfo(from).permissions());
#else
    const QByteArray name = QFile::encodeName(from);
    const int fd = file.handle();
    struct stat st {};
    if (fd < 0 || ::stat(name.constData(), &st) != 0)
        return false;
    // The group first: a change of group clears the set-group-id bit, which the rights put back.
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    if (now.st_gid != st.st_gid && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0)
        return false;
#if defined(Q_OS_LINUX)
    // Every extended attribute, the ACL's system.posix_acl_access among them; an attribute that
    // cannot be read or set stops the rename (the file is rewritten in place instead).
    ssize_t size = ::listxattr(name.constData(), nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP && ::fchmod(fd, st.st_mode & 07777) == 0;
    std::vector<char> names(static_cast<std::size_t>(size) + 1);
    size = ::listxattr(name.constData(), names.data(), names.size());
    if (size < 0)
        return false;
    for (ssize_t at = 0; at < size;) {
        const char *key = names.data() + at;
        at += static_cast<ssize_t>(std::strlen(key)) + 1;
        ssize_t length = ::getxattr(name.constData(), key, nullptr, 0);
        if (length < 0)
            return false;
        std::vector<char> value(static_cast<std::size_t>(length) + 1);
        length = ::getxattr(name.constData(), key, value.data(), value.size());
        if (length < 0 || ::fsetxattr(fd, key, value.data(), static_cast<std::size_t>(length), 0) != 0)
            return false;
    }
#elif defined(Q_OS_DARWIN)
    // The attributes of macOS are not copied here: a file that has any is rewritten in place.
    if (::listxattr(name.constData(), nullptr, 0, 0) != 0)
        return false;
#endif
    // The rights last: with an ACL, the group's bits are its mask, set by the attribute above.
    return ::fchmod(fd, st.st_mode & 07777) == 0;
#endif
}

void GiveNewFileRights(QFile &file)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(file); // the folder's inherited rights already apply
#else
    mode_t mask = 022;
    bool known = false;
#if defined(Q_OS_LINUX)
    // Read without changing it: Linux shows it among the process's own facts.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                mask = static_cast<mode_t>(line.mid(6).trimmed().toUInt(&known, 8));
                break;
            }
        }
    }
#endif
    if (!known) {
        // Elsewhere it can only be read by setting it, and is set back at once.
        mask = ::umask(022);
        ::umask(mask);
    }
    if (file.handle() >= 0)
        (void)::fchmod(file.handle(), 0666 & ~mask);
#endif
}

bool FolderWritable(const QString &folder)
{
#if defined(Q_OS_WIN)
    return QFileInfo(folder).isWritable();
#else
    // The effective ids, as every open and rename of the game is checked; a read-only mount
    // counts as not writable.
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK,
                       AT_EACCESS) == 0;
#endif
}

FileLock::~FileLock()
{
    Release();
}

void FileLock::Release()
{
#if defined(Q_OS_WIN)
    if (handle_ != nullptr) {
        OVERLAPPED at{};
        at.OffsetHigh = offsetHigh_;
        UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &at);
        CloseHandle(static_cast<HANDLE>(handle_));
        handle_ = nullptr;
    }
#else
    if (fd_ >= 0) {
        ::close(fd_); // drops the lock with the last descriptor of its open file
        fd_ = -1;
    }
#endif
}

FileLock::Result FileLock::Take(const QString &path, bool exclusive,
                                std::chrono::milliseconds patience,
                                const std::function<void()> &waiting)
{
    Release();
#if defined(Q_OS_WIN)
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                exclusive ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    const DWORD made = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (handle == INVALID_HANDLE_VALUE)
        handle = CreateFileW(name.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD opened = GetLastError();
        if (exclusive && opened == ERROR_FILE_NOT_FOUND &&
            (made == ERROR_ACCESS_DENIED || made == ERROR_WRITE_PROTECT))
            return Result::NotAllowed;
        return Result::NoLockFile;
    }
    handle_ = handle;
    offsetHigh_ = 0;
#else
    const QByteArray name = QFile::encodeName(path);
    // Made by the first change where there is none; kept for good. Another player's lock file
    // that this one may not write still locks: the lock needs no right to write.
    int fd = -1;
    int made = 0;
    if (exclusive) {
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
        made = fd < 0 ? errno : 0;
    }
    if (fd < 0)
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (exclusive && errno == ENOENT && (made == EACCES || made == EPERM || made == EROFS))
            return Result::NotAllowed;
        return Result::NoLockFile;
    }
    fd_ = fd;
#endif
    return Hold(exclusive, patience, waiting);
}

FileLock::Result FileLock::TakeFile(const QString &path, bool exclusive,
                                    std::chrono::milliseconds patience,
                                    const std::function<void()> &waiting)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        Release();
        const auto left =
            std::max(std::chrono::milliseconds(0), patience - std::chrono::milliseconds(clock.elapsed()));
#if defined(Q_OS_WIN)
        const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return Result::NoLockFile;
        handle_ = handle;
        offsetHigh_ = 0x7FFFFFFF; // no table ever reaches this far
        const Result result = Hold(exclusive, left, waiting);
        if (result != Result::Taken)
            return result;
        BY_HANDLE_FILE_INFORMATION held{};
        BY_HANDLE_FILE_INFORMATION now{};
        HANDLE again = CreateFileW(name.c_str(), 0, share, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool same = again != INVALID_HANDLE_VALUE &&
                          GetFileInformationByHandle(handle, &held) &&
                          GetFileInformationByHandle(again, &now) &&
                          held.dwVolumeSerialNumber == now.dwVolumeSerialNumber &&
                          held.nFileIndexHigh == now.nFileIndexHigh &&
                          held.nFileIndexLow == now.nFileIndexLow;
        if (again != INVALID_HANDLE_VALUE)
            CloseHandle(again);
        if (same)
            return Result::Taken;
#else
        const QByteArray name = QFile::encodeName(path);
        const int flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        int fd = ::open(name.constData(), O_RDONLY | flags);
        if (fd < 0)
            fd = ::open(name.constData(), O_WRONLY | flags);
        struct stat held {};
        if (fd >= 0 && (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode))) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0)
            return Result::NoLockFile;
        fd_ = fd;
        const Result result = Hold(exclusive, left, waiting);
        if (result != Result::Taken)
            return result;
        struct stat now {};
        if (::stat(name.constData(), &now) == 0 && now.st_dev == held.st_dev &&
            now.st_ino == held.st_ino)
            return Result::Taken;
#endif
        // The holder renamed a new file over the one waited for: the lock goes to the new one.
        if (clock.elapsed() >= patience.count()) {
            Release();
            return Result::Busy;
        }
    }
}

FileLock::Result FileLock::Hold(bool exclusive, std::chrono::milliseconds patience,
                                const std::function<void()> &waiting)
{
#if defined(Q_OS_WIN)
    const HANDLE handle = static_cast<HANDLE>(handle_);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    auto attempt = [&] {
        OVERLAPPED at{};
        at.OffsetHigh = offsetHigh_;
        return LockFileEx(handle, flags, 0, 1, 0, &at) != 0;
    };
#else
    const int fd = fd_;
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    auto attempt = [&] {
        int result;
        do
            result = ::flock(fd, operation);
        while (result != 0 && errno == EINTR);
        return result == 0;
    };
#endif
    // A change holds the lock for milliseconds; a holder that keeps it for seconds is stopped
    // or stuck, and the player hears of it rather than a window that stops answering.
    QElapsedTimer clock;
    clock.start();
    while (!attempt()) {
        if (clock.elapsed() >= patience.count()) {
            Release();
            return Result::Busy;
        }
        if (waiting)
            waiting();
        QThread::msleep(5);
    }
    return Result::Taken;
}

} // namespace kvd::disk
