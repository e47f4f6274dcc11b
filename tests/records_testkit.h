// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the tests of the options file, the score table and the two dialogs.
#include "core/errors.h"
#include "core/host.h"
#include "core/prompts.h"
#include "records/optionsfile.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <csignal>
#include <cstdio>

#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvd::testkit {

inline QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The game window as the dialogs see it.
struct FakeHost : Host {
    music flags;
    int timerEnables = 0;
    std::string level = "Normal";
    std::string musicLabel = "Ingen";
    music &Flags() override { return flags; }
    void EnableGameTimer() override { ++timerEnables; }
    std::string LevelCaption() const override { return level; }
    std::string MusicLabel() const override { return musicLabel; }
    void SetMusicLabel(const std::string &text) override { musicLabel = text; }
};

// Answers the modal boxes instead of a player and remembers what they said.
struct FakePrompts : Prompts {
    std::optional<QString> answer = QStringLiteral("Tovle"); // nothing: Cancel
    std::vector<QStringList> inputs;                        // caption, prompt, initial
    std::vector<QString> errors;
    bool Question(const QString &, const QString &) override { return true; }
    void Message(const QString &, const QString &) override {}
    void Error(const QString &text) override { errors.push_back(text); }
    std::optional<QString> Input(const QString &caption, const QString &prompt,
                                 const QString &initial) override
    {
        inputs.push_back({caption, prompt, initial});
        return answer;
    }
};

// Installs a FakePrompts for the life of a test.
struct PromptsGuard {
    FakePrompts prompts;
    PromptsGuard() { SetPrompts(&prompts); }
    ~PromptsGuard() { SetPrompts(nullptr); }
    PromptsGuard(const PromptsGuard &) = delete;
    PromptsGuard &operator=(const PromptsGuard &) = delete;
};

// The uid and gid of an ordinary user without rights on the test's files.
constexpr uid_t kNobody = 65534;

// While alive, the kernel judges every file access of this process as an ordinary user.
// Permission bits refuse nothing to root, and tests run as root in CI: the effective ids are
// switched (and with them the capabilities that override file permissions), the saved ids
// bring root back afterwards. For anyone else the permission bits already count.
class Unprivileged {
public:
    Unprivileged()
    {
        if (geteuid() != 0)
            return;
        if (setegid(kNobody) != 0 || seteuid(kNobody) != 0) {
            ADD_FAILURE() << "could not drop privileges";
            Restore();
            return;
        }
        dropped_ = true;
    }
    ~Unprivileged() { Restore(); }
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;

private:
    void Restore()
    {
        if (geteuid() != 0 && dropped_) {
            if (seteuid(0) != 0 || setegid(0) != 0)
                std::abort(); // the rest of the run would be judged as the wrong user
        }
        dropped_ = false;
    }
    bool dropped_ = false;
};

// A folder that an Unprivileged section may write: inside root's private temporary folder,
// owned by the ordinary user when the tests run as root.
inline QString OrdinaryFolder(const QString &tempRoot, const QString &name)
{
    // root's temporary folder must at least be passable for the ordinary user
    ::chmod(QFile::encodeName(tempRoot).constData(), 0711);
    QDir(tempRoot).mkpath(name);
    const QString path = QDir(tempRoot).filePath(name);
    if (geteuid() == 0) {
        if (::chown(QFile::encodeName(path).constData(), kNobody, kNobody) != 0)
            ADD_FAILURE() << "chown failed";
    }
    return path;
}

// Gives a file made by root to the ordinary user (no-op for anyone else).
inline void GiveToOrdinaryUser(const QString &path)
{
    if (geteuid() == 0) {
        if (::chown(QFile::encodeName(path).constData(), kNobody, kNobody) != 0)
            ADD_FAILURE() << "chown failed";
    }
}

// Watches, stops or fails every change of the options file for the life of a test.
struct ObserverGuard {
    explicit ObserverGuard(std::function<bool(ChangeStep)> observer)
    {
        SetChangeObserver(std::move(observer));
    }
    ~ObserverGuard() { SetChangeObserver({}); }
    ObserverGuard(const ObserverGuard &) = delete;
    ObserverGuard &operator=(const ObserverGuard &) = delete;
};

// Runs `save` in a child process and kills it the moment its change of the file reaches step
// `at`, as a crash would; `setup` runs first in the child (a user id, an environment). Fails
// when the child ended before it reached the step, or was not ended by the kill.
inline ::testing::AssertionResult KillAtStep(ChangeStep at, const std::function<void()> &setup,
                                             const std::function<void()> &save)
{
    int report[2];
    if (::pipe(report) != 0)
        return ::testing::AssertionFailure() << "no pipe";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return ::testing::AssertionFailure() << "no child";
    if (child == 0) {
        ::close(report[0]);
        if (setup)
            setup();
        SetChangeObserver([&](ChangeStep step) {
            if (step == at) {
                if (::write(report[1], &step, sizeof step) != static_cast<ssize_t>(sizeof step))
                    _exit(4);
                for (;;)
                    ::pause(); // until the parent kills it
            }
            return true;
        });
        try {
            save();
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    ::close(report[1]);
    ChangeStep step{};
    const ssize_t got = ::read(report[0], &step, sizeof step);
    ::close(report[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof step))
        return ::testing::AssertionFailure() << "the change never reached the step";
    if (!WIFSIGNALED(status))
        return ::testing::AssertionFailure() << "the child ended by itself: " << status;
    return ::testing::AssertionSuccess();
}

struct ChangeStepCase {
    const char *label;
    ChangeStep step;
    bool renamed; // the new file stands in the old one's place once this step is reached
};

inline void PrintTo(const ChangeStepCase &c, std::ostream *out)
{
    *out << c.label;
}

// Every step of a change, in order.
inline constexpr ChangeStepCase kChangeSteps[] = {
    {"Lock", ChangeStep::Lock, false},       {"Read", ChangeStep::Read, false},
    {"Create", ChangeStep::Create, false},   {"Write", ChangeStep::Write, false},
    {"Sync", ChangeStep::Sync, false},       {"Close", ChangeStep::Close, false},
    {"Rename", ChangeStep::Rename, false},   {"SyncFolder", ChangeStep::SyncFolder, true},
    {"Unlock", ChangeStep::Unlock, true},
};

// Every name in a folder but the options file's own and its lock file, which stays in place
// (the system's lock on it goes with its holder; the file itself is never stale).
inline QStringList Others(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(QStringLiteral("kvdhigh.ini"));
    names.removeAll(QStringLiteral("kvdhigh.ini.lock"));
    return names;
}


// ---- players of their own ------------------------------------------------------------------
// As root, each save of these tests runs in a child under ordinary ids of its own: the kernel
// then judges every file access as it would for two players on one machine.

// Ids with no entry anywhere: two players who share the group "games".
constexpr uid_t kPlayerA = 60001;
constexpr uid_t kPlayerB = 60002;
constexpr gid_t kGames = 60000;

inline const QByteArray kOld = "[Settings]\r\nAnim=0\r\n[Normal]\r\nname1=Eva\r\n";
inline const QByteArray kNew = "[Settings]\r\nAnim=1\r\n[Normal]\r\nname1=Eva\r\n";

// Who saves: an ordinary user of its own, or whoever runs the test; and with which umask.
struct Player {
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    std::vector<gid_t> groups;
    mode_t umask = 022;
};

struct Outcome {
    bool finished = false; // false: still running at the deadline (killed then)
    int status = -1;
    std::string error; // the text of the error the change threw
};

// In a child: from here on it is player (exits when it cannot be).
inline void Become(const Player &player)
{
    if (player.uid != ::geteuid()) {
        if (::setgroups(player.groups.size(), player.groups.data()) != 0 ||
            ::setresgid(player.gid, player.gid, player.gid) != 0 ||
            ::setresuid(player.uid, player.uid, player.uid) != 0)
            _exit(5);
    }
    ::umask(player.umask);
}

// action run in a child as player; what it threw comes back through a pipe. A child that is
// not done by the deadline hangs: it is killed and reported as such.
inline Outcome RunAs(const Player &player, const std::function<void()> &action, int deadlineMs = 30000)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        Become(player);
        int code = 0;
        std::string text;
        try {
            action();
        } catch (const EIniFileError &e) {
            text = e.what();
            code = 1;
        } catch (...) {
            code = 2;
        }
        if (!text.empty() && ::write(pipeFds[1], text.data(), text.size()) < 0)
            code = 6;
        _exit(code);
    }
    ::close(pipeFds[1]);
    Outcome out;
    QElapsedTimer clock;
    clock.start();
    char buffer[512];
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        const int left = deadlineMs - static_cast<int>(clock.elapsed());
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            break;
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) {
            out.finished = true;
            break;
        }
        out.error.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    if (!out.finished)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The settings' OK on the file at path, preceded by a reading as the dialog's creation makes it.
inline void SaveAnim(const QString &path)
{
    const OptionsFile file = OptionsFile::AtPath(path);
    (void)file.ReadAnim();
    file.Update([](OptionsFile::Transaction &change) { change.WriteAnim(1); });
}

inline struct stat Stat(const QString &path, bool follow = true)
{
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if ((follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0)
        st.st_mode = 0;
    return st;
}

inline bool Root()
{
    return ::geteuid() == 0;
}

inline void Put(const QString &path, const QByteArray &bytes, uid_t owner, gid_t group, mode_t mode)
{
    WriteBytes(path, bytes);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

inline void Link(const QString &target, const QString &link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
}

// Another game, in a child process, that takes a lock with `take` and holds it until it is
// killed: its pid once it holds the lock, or -1 when it could not take it.
inline pid_t Holder(const std::function<bool()> &take)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    std::fflush(nullptr);
    const pid_t holder = ::fork();
    if (holder < 0)
        return -1;
    if (holder == 0) {
        ::close(ready[0]);
        if (!take())
            _exit(3);
        if (::write(ready[1], "x", 1) != 1)
            _exit(4);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char got = 0;
    const bool held = ::read(ready[0], &got, 1) == 1;
    ::close(ready[0]);
    if (!held) {
        ::waitpid(holder, nullptr, 0);
        return -1;
    }
    return holder;
}

} // namespace kvd::testkit
