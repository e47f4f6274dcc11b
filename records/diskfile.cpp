// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/diskfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#if defined(Q_OS_WIN)
// The system's min and max macros would take the place of std::min and std::max.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace kvd::disk {

namespace {

// Six letters and digits that no other game is likely to pick at the same moment.
QString FreshPart()
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString part;
    for (int i = 0; i < 6; ++i)
        part += QLatin1Char(kLetters[QRandomGenerator::system()->bounded(62)]);
    return part;
}

#if !defined(Q_OS_WIN)
// Opened flags every name beside the player's file is opened with: never through a link (a
// player who may write the folder could point one at a file of whoever saves), never waiting
// on a FIFO or a device.
constexpr int kBeside = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// An ordinary file's descriptor, back to blocking, in file; closed and false otherwise.
bool Adopt(QFile &file, int fd, QIODevice::OpenMode mode)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ||
        !file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}
#endif

} // namespace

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
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
#endif
}

QString FollowLinks(const QString &path)
{
#if defined(Q_OS_WIN)
    // Windows itself takes a ".." off a path as text before it follows any link in it.
    namespace fs = std::filesystem;
    fs::path at = QFile(QFileInfo(path).absoluteFilePath()).filesystemFileName();
    // As many links as the system itself follows before it gives up.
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
#else
    // Never cleaned as text: "a/../b" is b beside a only when a is no link.
    QByteArray at = QFile::encodeName(path);
    if (!at.startsWith('/'))
        at = QFile::encodeName(QDir::currentPath()) + '/' + at;
    // As many links as the system itself follows before it gives up (Linux: 40).
    for (int hops = 0; hops < 40; ++hops) {
        const qsizetype slash = at.lastIndexOf('/');
        QByteArray name = at.mid(slash + 1);
        // The folder as the system finds it, every link and ".." in it resolved by the system.
        char real[PATH_MAX];
        if (::realpath(slash == 0 ? "/" : at.left(slash).constData(), real) == nullptr) {
            if (errno == ELOOP)
                return QString();
            // No such folder: nothing there to follow, and a change makes nothing there.
            return QFile::decodeName(at);
        }
        QByteArray folder(real);
        if (name.isEmpty() || name == "." || name == "..") {
            // A folder named as the file: the system's own name for it, which is no file.
            const QByteArray whole = folder + '/' + name;
            if (::realpath(whole.constData(), real) == nullptr)
                return QFile::decodeName(whole);
            return QFile::decodeName(QByteArray(real));
        }
        const QByteArray here = (folder == "/" ? QByteArray() : folder) + '/' + name;
        struct stat st {};
        if (::lstat(here.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return QFile::decodeName(here);
        QByteArray target(static_cast<qsizetype>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(here.constData(), target.data(), static_cast<std::size_t>(target.size()));
        if (length < 0 || length >= target.size())
            return QString();
        target.truncate(length);
        at = target.startsWith('/') ? target : folder + '/' + target;
    }
    return QString();
#endif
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
    return Adopt(file, fd, readWrite ? QIODevice::ReadWrite : QIODevice::ReadOnly);
#endif
}

bool ReplaceableByRename(QFile &file)
{
#if defined(Q_OS_WIN)
    // No owners to keep apart, and a hard link is rare enough there to be rewritten anyway.
    return file.isOpen();
#else
    struct stat st {};
    if (file.handle() < 0 || ::fstat(file.handle(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
#endif
}

namespace {

#if !defined(Q_OS_WIN)
// What CarryOver carries; with all false, as much of it as the system lets be carried.
bool Carry(QFile &from, QFile &to, bool all)
{
    const int source = from.handle();
    const int fd = to.handle();
    struct stat st {};
    if (source < 0 || fd < 0 || ::fstat(source, &st) != 0)
        return false;
    // The group first: a change of group clears the set-group-id bit, which the rights put back.
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    if (now.st_gid != st.st_gid && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 && all)
        return false;
#if defined(Q_OS_LINUX)
    // Every extended attribute, the ACL's system.posix_acl_access among them; an attribute that
    // cannot be read or set stops the rename (the file is rewritten in place instead).
    ssize_t size = ::flistxattr(source, nullptr, 0);
    if (size < 0 && errno == ENOTSUP)
        size = 0;
    std::vector<char> names(static_cast<std::size_t>(std::max<ssize_t>(size, 0)) + 1);
    if (size > 0)
        size = ::flistxattr(source, names.data(), names.size());
    if (size < 0 && all)
        return false;
    for (ssize_t at = 0; at < size;) {
        const char *key = names.data() + at;
        at += static_cast<ssize_t>(std::strlen(key)) + 1;
        ssize_t length = ::fgetxattr(source, key, nullptr, 0);
        std::vector<char> value(static_cast<std::size_t>(std::max<ssize_t>(length, 0)) + 1);
        if (length >= 0)
            length = ::fgetxattr(source, key, value.data(), value.size());
        const bool carried =
            length >= 0 &&
            ::fsetxattr(fd, key, value.data(), static_cast<std::size_t>(length), 0) == 0;
        if (!carried && all)
            return false;
    }
#elif defined(Q_OS_DARWIN)
    // The attributes of macOS are not copied here: a file that has any is rewritten in place.
    if (::flistxattr(source, nullptr, 0, 0) != 0 && all)
        return false;
#endif
    // The rights last: with an ACL, the group's bits are its mask, set by the attribute above.
    // A file of another group gets no set-group-id bit of the file's.
    return ::fchmod(fd, st.st_mode & (all ? 07777 : 0777)) == 0;
}
#endif

} // namespace

bool CarryOver(QFile &from, QFile &to)
{
#if defined(Q_OS_WIN)
    return to.setPermissions(from.permissions());
#else
    return Carry(from, to, true);
#endif
}

void ShareRights(QFile &from, QFile &to)
{
#if defined(Q_OS_WIN)
    to.setPermissions(from.permissions());
#else
    (void)Carry(from, to, false);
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

// ---- the folder ----------------------------------------------------------------------------

Folder::Folder(const QString &path) : path_(path)
{
#if !defined(Q_OS_WIN)
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

Folder::~Folder()
{
#if !defined(Q_OS_WIN)
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

bool Folder::IsOpen() const
{
#if defined(Q_OS_WIN)
    return QFileInfo(path_).isDir();
#else
    return fd_ >= 0;
#endif
}

#if defined(Q_OS_WIN)
// Windows has no folder handles to open names relative to: the names are checked as they are
// used, and links are refused by what they are.
namespace {
QString At(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}
} // namespace
#endif

Kind Folder::KindOf(const QString &name) const
{
#if defined(Q_OS_WIN)
    const QFileInfo info(At(path_, name));
    if (!info.exists() && !info.isSymLink())
        return Kind::Missing;
    return info.isFile() && !info.isSymLink() ? Kind::File : Kind::Other;
#else
    struct stat st {};
    if (::fstatat(fd_, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Kind::Missing : Kind::Other;
    return S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
#endif
}

bool Folder::Writable() const
{
#if defined(Q_OS_WIN)
    return FolderWritable(path_);
#else
    return ::faccessat(fd_, ".", W_OK | X_OK, AT_EACCESS) == 0;
#endif
}

bool Folder::OwnFile(const QString &name) const
{
#if defined(Q_OS_WIN)
    return KindOf(name) == Kind::File;
#else
    struct stat st {};
    return ::fstatat(fd_, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
#endif
}

QStringList Folder::Names(const QString &prefix) const
{
    QStringList names;
#if defined(Q_OS_WIN)
    for (const QString &name : QDir(path_).entryList({prefix + QLatin1Char('*')},
                                                     QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot))
        if (name.startsWith(prefix))
            names.append(name);
#else
    // A reading of its own, from the start: the folder's own handle keeps its place.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR *dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return names;
    }
    const QByteArray start = QFile::encodeName(prefix);
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, start.constData(), static_cast<std::size_t>(start.size())) == 0)
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
#endif
    return names;
}

Folder::Opened Folder::Open(QFile &file, const QString &name, bool readWrite) const
{
#if defined(Q_OS_WIN)
    switch (KindOf(name)) {
    case Kind::Missing:
        return Opened::Missing;
    case Kind::Other:
        return Opened::NotAFile;
    case Kind::File:
        break;
    }
    file.setFileName(At(path_, name));
    return file.open(readWrite ? QIODevice::ReadWrite | QIODevice::ExistingOnly
                               : QIODevice::ReadOnly)
               ? Opened::Yes
               : Opened::Refused;
#else
    const int fd = ::openat(fd_, QFile::encodeName(name).constData(),
                            (readWrite ? O_RDWR : O_RDONLY) | kBeside);
    if (fd < 0) {
        if (errno == ENOENT)
            return Opened::Missing;
        // ELOOP: a link; EISDIR: a folder; ENXIO: a device or socket with nothing behind it.
        return errno == ELOOP || errno == EISDIR || errno == ENXIO ? Opened::NotAFile
                                                                    : Opened::Refused;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Opened::NotAFile;
    }
    return Adopt(file, fd, readWrite ? QIODevice::ReadWrite : QIODevice::ReadOnly)
               ? Opened::Yes
               : Opened::Refused;
#endif
}

Folder::Made Folder::Create(QFile &file, const QString &name, int mode) const
{
#if defined(Q_OS_WIN)
    Q_UNUSED(mode);
    if (KindOf(name) != Kind::Missing)
        return Made::Taken;
    file.setFileName(At(path_, name));
    if (file.open(QIODevice::ReadWrite | QIODevice::NewOnly))
        return Made::Yes;
    return KindOf(name) != Kind::Missing ? Made::Taken : Made::Refused;
#else
    // O_EXCL: whatever stands at the name, a link included, is never opened.
    const int fd = ::openat(fd_, QFile::encodeName(name).constData(),
                            O_RDWR | O_CREAT | O_EXCL | kBeside, static_cast<mode_t>(mode));
    if (fd < 0)
        return errno == EEXIST ? Made::Taken : Made::Refused;
    return Adopt(file, fd, QIODevice::ReadWrite) ? Made::Yes : Made::Refused;
#endif
}

bool Folder::CreateNew(QFile &file, const QString &prefix, QString &given) const
{
    given.clear();
#if defined(O_TMPFILE)
    // Named only once it is whole, through the system's own view of the open file.
    if (::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::openat(fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            return Adopt(file, fd, QIODevice::ReadWrite);
    }
#endif
    for (int tries = 0; tries < 100; ++tries) {
        const QString name = prefix + FreshPart();
        switch (Create(file, name, 0600)) {
        case Made::Yes:
            given = name;
            return true;
        case Made::Taken:
            continue;
        case Made::Refused:
            return false;
        }
    }
    return false;
}

bool Folder::Name(QFile &file, const QString &prefix, QString &given) const
{
    if (!given.isEmpty())
        return true;
#if defined(O_TMPFILE)
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.handle());
    for (int tries = 0; tries < 100; ++tries) {
        const QString name = prefix + FreshPart();
        if (::linkat(AT_FDCWD, self.constData(), fd_, QFile::encodeName(name).constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            given = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
#else
    Q_UNUSED(file);
    Q_UNUSED(prefix);
#endif
    return false;
}

bool Folder::Rename(const QString &from, const QString &to) const
{
#if defined(Q_OS_WIN)
    // QFile::rename will not replace an existing file; the standard library's rename does, in
    // one step.
    std::error_code error;
    std::filesystem::rename(QFile(At(path_, from)).filesystemFileName(),
                            QFile(At(path_, to)).filesystemFileName(), error);
    return !error;
#else
    return ::renameat(fd_, QFile::encodeName(from).constData(), fd_,
                      QFile::encodeName(to).constData()) == 0;
#endif
}

bool Folder::Remove(const QString &name) const
{
#if defined(Q_OS_WIN)
    return QFile::remove(At(path_, name));
#else
    return ::unlinkat(fd_, QFile::encodeName(name).constData(), 0) == 0;
#endif
}

void Folder::Sync() const
{
#if !defined(Q_OS_WIN)
    if (fd_ >= 0)
        (void)::fsync(fd_);
#endif
}

// ---- whom to trust -------------------------------------------------------------------------

#if !defined(Q_OS_WIN)
namespace {

// The groups of user who, as the system's user list tells them; none when it does not know
// the user.
std::vector<gid_t> GroupsOf(uid_t user)
{
    std::vector<gid_t> groups;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return groups;
    int count = 64;
    for (int tries = 0; tries < 4; ++tries) {
        groups.resize(static_cast<std::size_t>(count));
        int got = count;
        if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &got) >= 0) {
            groups.resize(static_cast<std::size_t>(got));
            return groups;
        }
        count = std::max(got, count * 2);
    }
    groups.assign(1, entry.pw_gid);
    return groups;
}

bool Among(const std::vector<gid_t> &groups, gid_t group)
{
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Whether the file of fd, described by st, lets user (of groups) write it: its mode, or its
// ACL where it has one, as the system judges an access.
bool LetsWrite(int fd, const struct stat &st, uid_t user, const std::vector<gid_t> &groups)
{
#if defined(Q_OS_LINUX)
    std::vector<char> acl;
    ssize_t size = ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0);
    if (size > 0) {
        acl.resize(static_cast<std::size_t>(size));
        size = ::fgetxattr(fd, "system.posix_acl_access", acl.data(), acl.size());
    }
    // The ACL as the kernel keeps it: a version, then entries of a tag, rights and an id.
    constexpr std::size_t kHead = 4;
    constexpr std::size_t kEntry = 8;
    if (size >= static_cast<ssize_t>(kHead) &&
        (static_cast<std::size_t>(size) - kHead) % kEntry == 0) {
        auto u16 = [&](std::size_t at) {
            return static_cast<unsigned>(static_cast<unsigned char>(acl[at])) |
                   static_cast<unsigned>(static_cast<unsigned char>(acl[at + 1])) << 8;
        };
        auto u32 = [&](std::size_t at) {
            return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
        };
        constexpr unsigned kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10,
                           kOther = 0x20, kWrite = 0x02;
        unsigned mask = kWrite;
        for (std::size_t at = kHead; at < static_cast<std::size_t>(size); at += kEntry)
            if (u16(at) == kMask)
                mask = u16(at + 2);
        bool inGroup = false;
        bool groupWrites = false;
        unsigned other = 0;
        for (std::size_t at = kHead; at < static_cast<std::size_t>(size); at += kEntry) {
            const unsigned tag = u16(at);
            const unsigned rights = u16(at + 2);
            const std::uint32_t id = u32(at + 4);
            if (tag == kUser && id == user)
                return (rights & mask & kWrite) != 0;
            if ((tag == kGroupObj && Among(groups, st.st_gid)) ||
                (tag == kGroup && Among(groups, static_cast<gid_t>(id)))) {
                inGroup = true;
                groupWrites = groupWrites || (rights & mask & kWrite) != 0;
            }
            if (tag == kOther)
                other = rights;
        }
        if (inGroup)
            return groupWrites;
        return (other & kWrite) != 0;
    }
#else
    Q_UNUSED(fd);
#endif
    if (Among(groups, st.st_gid))
        return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

} // namespace
#endif

bool MayBeAChangeOf(QFile &journal, QFile &file, const Folder &folder, qint64 maxSize)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(folder);
    // No owners to tell apart: what it is and how large it is.
    BY_HANDLE_FILE_INFORMATION info{};
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(journal.handle()));
    return file.isOpen() && GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           info.nNumberOfLinks == 1 && journal.size() <= maxSize;
#else
    struct stat j {};
    struct stat f {};
    struct stat d {};
    if (::fstat(journal.handle(), &j) != 0 || ::fstat(file.handle(), &f) != 0 ||
        ::fstat(folder.Handle(), &d) != 0)
        return false;
    if (!S_ISREG(j.st_mode) || j.st_nlink != 1 || j.st_size > maxSize)
        return false;
    if (j.st_uid == 0 || j.st_uid == f.st_uid)
        return true;
    std::vector<gid_t> groups = GroupsOf(j.st_uid);
    // Its own group is the maker's when the maker chose it: set by the system from the maker's
    // ids or by the maker, who may only give a group of their own. Only a folder that passes
    // its group on and that anyone may write takes it from someone outside the group.
    if (!(d.st_mode & S_ISGID) || j.st_gid != d.st_gid || !(d.st_mode & S_IWOTH))
        groups.push_back(j.st_gid);
    return LetsWrite(file.handle(), f, j.st_uid, groups);
#endif
}

// ---- the lock ------------------------------------------------------------------------------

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

#if defined(Q_OS_WIN)
namespace {
// An ordinary file's handle; a link (a reparse point) or a folder is closed and refused.
bool OrdinaryHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}
} // namespace
#endif

FileLock::Result FileLock::Take(const Folder &folder, const QString &name, bool exclusive,
                                std::chrono::milliseconds patience,
                                const std::function<void()> &waiting)
{
    Release();
#if defined(Q_OS_WIN)
    const std::wstring path = QDir::toNativeSeparators(At(folder.Path(), name)).toStdWString();
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                exclusive ? OPEN_ALWAYS : OPEN_EXISTING, flags, nullptr);
    const DWORD made = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (handle == INVALID_HANDLE_VALUE)
        handle = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags,
                             nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD opened = GetLastError();
        if (exclusive && opened == ERROR_FILE_NOT_FOUND &&
            (made == ERROR_ACCESS_DENIED || made == ERROR_WRITE_PROTECT))
            return Result::NotAllowed;
        return folder.KindOf(name) == Kind::Other ? Result::NotAFile : Result::NoLockFile;
    }
    if (!OrdinaryHandle(handle)) {
        CloseHandle(handle);
        return Result::NotAFile;
    }
    handle_ = handle;
    offsetHigh_ = 0;
#else
    const QByteArray file = QFile::encodeName(name);
    // Made by the first change where there is none; kept for good. Another player's lock file
    // that this one may not write still locks: the lock needs no right to write.
    int fd = -1;
    int made = 0;
    if (exclusive) {
        fd = ::openat(folder.Handle(), file.constData(), O_RDWR | O_CREAT | kBeside, 0666);
        made = fd < 0 ? errno : 0;
    }
    if (fd < 0)
        fd = ::openat(folder.Handle(), file.constData(), O_RDONLY | kBeside);
    if (fd < 0) {
        const int opened = errno;
        if (opened == ELOOP || opened == ENXIO)
            return Result::NotAFile;
        if (exclusive && opened == ENOENT && (made == EACCES || made == EPERM || made == EROFS))
            return Result::NotAllowed;
        return Result::NoLockFile;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Result::NotAFile;
    }
    fd_ = fd;
#endif
    return Hold(exclusive, patience, waiting);
}

FileLock::Result FileLock::TakeFile(const Folder &folder, const QString &name, bool exclusive,
                                    std::chrono::milliseconds patience,
                                    const std::function<void()> &waiting)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        Release();
        const auto left = std::max(std::chrono::milliseconds(0),
                                   patience - std::chrono::milliseconds(clock.elapsed()));
#if defined(Q_OS_WIN)
        const std::wstring path = QDir::toNativeSeparators(At(folder.Path(), name)).toStdWString();
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return Result::NoLockFile;
        if (!OrdinaryHandle(handle)) {
            CloseHandle(handle);
            return Result::NoLockFile;
        }
        handle_ = handle;
        offsetHigh_ = 0x7FFFFFFF; // no table ever reaches this far
        const Result result = Hold(exclusive, left, waiting);
        if (result != Result::Taken)
            return result;
        BY_HANDLE_FILE_INFORMATION held{};
        BY_HANDLE_FILE_INFORMATION now{};
        HANDLE again = CreateFileW(path.c_str(), 0, share, nullptr, OPEN_EXISTING, flags, nullptr);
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
        const QByteArray file = QFile::encodeName(name);
        int fd = ::openat(folder.Handle(), file.constData(), O_RDONLY | kBeside);
        if (fd < 0)
            fd = ::openat(folder.Handle(), file.constData(), O_WRONLY | kBeside);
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
        if (::fstatat(folder.Handle(), file.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == held.st_dev && now.st_ino == held.st_ino)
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
