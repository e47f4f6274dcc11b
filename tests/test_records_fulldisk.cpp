// SPDX-License-Identifier: GPL-3.0-or-later
// The options file on a real file system that is full: a small tmpfs of its own, mounted in a
// mount namespace of this process only (as root, or in a user namespace where the system allows
// one), so nothing outside the test sees it and it goes away with the process.
#include "core/errors.h"
#include "records/hiscore.h"
#include "records/settings.h"
#include "tests/records_testkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include "tests/test_skip.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kvd {
namespace {

using testkit::ReadBytes;
using testkit::WriteBytes;

QString mountPoint; // empty when no file system could be mounted
std::string whyNot;

bool WriteProcFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A namespace of our own in which mounts may be made; must run before any thread is started.
bool OwnMountNamespace()
{
    if (::unshare(CLONE_NEWNS) == 0)
        return true;
    const int asRoot = errno;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
        WriteProcFile("/proc/self/setgroups", "deny") &&
        WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
        WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return true;
    whyNot = std::string("no mount namespace (") + std::strerror(asRoot) +
             "; a user namespace: " + std::strerror(errno) + ")";
    return false;
}

void MountSmallDisk()
{
    char folder[] = "/tmp/kvd-fulldisk-XXXXXX";
    if (!::mkdtemp(folder)) {
        whyNot = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    if (!OwnMountNamespace()) {
        ::rmdir(folder);
        return;
    }
    // Mounts made here must not reach the namespace we came from. In a chroot whose root is a
    // plain folder, "/" is no mount and cannot be made private (scripts/lib/fresh-root.sh binds
    // its root onto itself for this).
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        whyNot = std::string("make / private: ") + std::strerror(errno) +
                 (errno == EINVAL ? " (is / a mount? a chroot's root must be one)" : "");
        ::rmdir(folder);
        return;
    }
    if (::mount("kvd-fulldisk", folder, "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0755") != 0) {
        whyNot = std::string("mount tmpfs: ") + std::strerror(errno);
        ::rmdir(folder);
        return;
    }
    mountPoint = QString::fromLocal8Bit(folder);
}

void UnmountSmallDisk()
{
    if (mountPoint.isEmpty())
        return;
    const QByteArray folder = QFile::encodeName(mountPoint);
    ::umount2(folder.constData(), MNT_DETACH);
    ::rmdir(folder.constData());
}

// A file as a long-played game leaves it: a comment, full Expert and Normal tables and the
// settings, all within one page of the disk.
QByteArray PlayedFile()
{
    std::string text = "; Kvadrol, kept by hand\r\n";
    for (const char *section : {"Expert", "Normal"}) {
        text += std::string("[") + section + "]\r\n";
        for (int i = 1; i <= 10; ++i) {
            const std::string n = std::to_string(i);
            text += "name" + n + "=Spelare" + n + "\r\nscore" + n + "=" +
                    std::to_string(5000 - 400 * i) + "\r\nlines" + n + "=" +
                    std::to_string(60 - 5 * i) + "\r\n";
        }
    }
    text += "[Settings]\r\nAnim=0\r\nToBottom=1\r\n";
    return QByteArray::fromStdString(text);
}

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (mountPoint.isEmpty())
            KVD_SKIP_OR_FAIL("no small file system of our own to fill: " << whyNot
                             << " (the test mounts a tmpfs as root or in a user namespace)");
        folder = QDir(mountPoint).filePath(QStringLiteral("game"));
        ASSERT_TRUE(QDir().mkpath(folder));
        path = QDir(folder).filePath(QStringLiteral("kvdhigh.ini"));
        WriteBytes(path, PlayedFile());
        filler = QDir(mountPoint).filePath(QStringLiteral("filler"));
        Fill();
    }

    void TearDown() override
    {
        // A skipped test set nothing up; an empty folder would be the working folder.
        if (folder.isEmpty())
            return;
        QFile::remove(filler);
        QDir(folder).removeRecursively();
    }

    // Writes until the disk refuses, then gives back pages that a change may take.
    void Fill()
    {
        const int fd = ::open(QFile::encodeName(filler).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string chunk(4096, 'f');
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        ASSERT_EQ(errno, ENOSPC);
        ::close(fd);
        ASSERT_EQ(FreeBlocks(), 0u) << "the disk is not full";
    }

    void FreeUp(unsigned long blocks)
    {
        struct statvfs disk {};
        ASSERT_EQ(::statvfs(QFile::encodeName(mountPoint).constData(), &disk), 0);
        const QByteArray name = QFile::encodeName(filler);
        const off_t size = static_cast<off_t>(QFileInfo(filler).size());
        ASSERT_EQ(::truncate(name.constData(), size - static_cast<off_t>(blocks * disk.f_bsize)), 0);
        ASSERT_EQ(FreeBlocks(), blocks);
    }

    unsigned long FreeBlocks() const
    {
        struct statvfs disk {};
        if (::statvfs(QFile::encodeName(mountPoint).constData(), &disk) != 0)
            return 0;
        return disk.f_bavail;
    }

    QString folder;
    QString path;
    QString filler;
    testkit::FakeHost host;
    testkit::PromptsGuard guard;
};

struct FullCase {
    const char *label;
    unsigned long freeBlocks;
    ChangeStep failsAt; // where the disk has no room left
};

// No room at all: the lock file takes none, and the new file's bytes are refused, which once
// went unnoticed and cost the table.
const FullCase kFullCases[] = {
    {"NoFreePage", 0, ChangeStep::Write},
};

void PrintTo(const FullCase &c, std::ostream *out)
{
    *out << c.label;
}

class FullDiskCase : public FullDisk, public ::testing::WithParamInterface<FullCase> {};

TEST_P(FullDiskCase, SettingsOkFailsAndKeepsTheFile)
{
    ASSERT_NO_FATAL_FAILURE(FreeUp(GetParam().freeBlocks));
    Tsettings1 s(host, OptionsFile::AtPath(path));
    s.show();
    QTest::mouseClick(s.Controls().CheckBox1, Qt::LeftButton);
    ChangeStep last{};
    {
        testkit::ObserverGuard watch([&](ChangeStep step) {
            last = step;
            return true;
        });
        QTest::mouseClick(s.Controls().Button1, Qt::LeftButton);
    }
    ASSERT_EQ(guard.prompts.errors.size(), 1u);
    EXPECT_EQ(guard.prompts.errors[0], "Unable to write to " + path);
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(ReadBytes(path), PlayedFile());
    EXPECT_EQ(testkit::Others(folder), QStringList());
    EXPECT_EQ(last, GetParam().failsAt);
}

TEST_P(FullDiskCase, ScoreEntryFailsAndKeepsTheFile)
{
    ASSERT_NO_FATAL_FAILURE(FreeUp(GetParam().freeBlocks));
    std::string error;
    ChangeStep last{};
    {
        testkit::ObserverGuard watch([&](ChangeStep step) {
            last = step;
            return true;
        });
        try {
            EnterScore(OptionsFile::AtPath(path), 9000, 99, "Normal",
                       [] { return QStringLiteral("Bäst"); });
        } catch (const EIniFileError &e) {
            error = e.what();
        }
    }
    EXPECT_EQ(error, "Unable to write to " + path.toStdString());
    EXPECT_EQ(ReadBytes(path), PlayedFile());
    EXPECT_EQ(testkit::Others(folder), QStringList());
    EXPECT_EQ(last, GetParam().failsAt);
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDiskCase, ::testing::ValuesIn(kFullCases),
                         [](const ::testing::TestParamInfo<FullCase> &p) {
                             return std::string(p.param.label);
                         });

// With room for the new file, the same steps go through: the cases above fail for the full
// disk and for nothing else.
TEST_F(FullDisk, OneFreePageIsEnough)
{
    ASSERT_NO_FATAL_FAILURE(FreeUp(1));
    Tsettings1 s(host, OptionsFile::AtPath(path));
    s.show();
    QTest::mouseClick(s.Controls().CheckBox1, Qt::LeftButton);
    QTest::mouseClick(s.Controls().Button1, Qt::LeftButton);
    EXPECT_TRUE(guard.prompts.errors.empty());
    EXPECT_FALSE(s.isVisible());
    QByteArray expected = PlayedFile();
    expected.replace("Anim=0", "Anim=1");
    EXPECT_EQ(ReadBytes(path), expected);

    EnterScore(OptionsFile::AtPath(path), 9000, 99, "Normal", [] { return QStringLiteral("Bäst"); });
    EXPECT_EQ(OptionsFile::AtPath(path).ReadString("Normal", "name1", ""), QStringLiteral("Bäst"));
    EXPECT_EQ(OptionsFile::AtPath(path).ReadString("Normal", "name10", ""),
              QStringLiteral("Spelare9"));
    EXPECT_EQ(testkit::Others(folder), QStringList());
}

} // namespace
} // namespace kvd

int main(int argc, char **argv)
{
    kvd::MountSmallDisk(); // before Qt starts any thread
    int status;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Kvadrol"));
        ::testing::InitGoogleTest(&argc, argv);
        status = kvd::test::RunAllTests();
    }
    kvd::UnmountSmallDisk();
    return status;
}
