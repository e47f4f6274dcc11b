// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop a player has, for the suites that play the real program: an X server of the
// suite's own with a window manager and auto-repeat (Desktop), the game started from a copy of
// its folder and keyed through scripts/lib/desktop.sh, which the scripts that play the game use
// too (Program), what its field shows (Field), the frames and stacking the window manager gives
// its windows, a sound server of the test's own with a recording of everything played into it
// (SoundServer), and the game on native Wayland in a compositor (Weston, WaylandGame).
//
// Nothing here waits a fixed time for something to happen: every wait is for an event (a window,
// a picture, a sound) with a generous limit.
#include "tests/test_skip.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kvd::test {

inline QString Env(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

// ---- The desktop: Xvfb, openbox, auto-repeat --------------------------------------------------

class Desktop final : public ::testing::Environment {
public:
    inline static QString display;

    void SetUp() override
    {
        // A display of our own, apart from the one the other tests share: Xvfb takes the first
        // number that is free on this machine (also to servers that other file systems hide)
        // and tells it.
        xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb_.setStandardErrorFile(QProcess::nullDevice());
        xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp"), QStringLiteral("-dpi"), QStringLiteral("96")});
        ASSERT_TRUE(xvfb_.waitForStarted(20000)) << "Xvfb did not start";
        QByteArray number;
        while (!number.contains('\n') && xvfb_.waitForReadyRead(30000))
            number += xvfb_.readAllStandardOutput();
        ASSERT_TRUE(number.contains('\n')) << "Xvfb named no display";
        display = QStringLiteral(":%1").arg(number.trimmed().toInt());
        ASSERT_TRUE(Until([] { return Tool(QStringLiteral("xdpyinfo"), {}) == 0; }, 30000)) << "Xvfb does not answer";

        openbox_.setProcessEnvironment(Environment());
        openbox_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The window manager is up once it has put its check window on the root; one that gave
        // up at its start, or has not taken the screen 15 s after it, is started again (seen
        // once in a while on a loaded machine: openbox running, the root never claimed).
        int starts = 0;
        QElapsedTimer sinceStart;
        ASSERT_TRUE(Until([&] {
            if (openbox_.state() != QProcess::NotRunning && sinceStart.isValid() && sinceStart.elapsed() > 15000 && starts < 5) {
                openbox_.kill();
                openbox_.waitForFinished(20000);
            }
            if (openbox_.state() == QProcess::NotRunning && starts < 5) {
                ++starts;
                openbox_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
                openbox_.waitForStarted(20000);
                sinceStart.start();
            }
            return Output(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}).contains("window id");
        }, 90000)) << "openbox did not take the screen " << display.toStdString() << " (started " << starts
                    << " times, state " << openbox_.state() << ", exit " << openbox_.exitCode() << "): "
                    << Output(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}).toStdString();
        // Auto-repeat on, with a short delay and a fast rate, as many players have it.
        ASSERT_EQ(Tool(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("on")}), 0);
        ASSERT_EQ(Tool(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("rate"), QStringLiteral("200"), QStringLiteral("40")}), 0);
    }

    void TearDown() override
    {
        for (QProcess *p : {&openbox_, &xvfb_}) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(5000);
        }
    }

    static QProcessEnvironment Environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        return env;
    }

    static bool Until(const std::function<bool()> &condition, int milliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > milliseconds)
                return false;
            QThread::msleep(50); // the pace of looking, not a wait for something to happen
        }
        return true;
    }

    // A tool run to its end on the test's desktop: its exit code (-1 when it did not end
    // within 60 s or crashed) and what it wrote to its standard output.
    static int Tool(const QString &program, const QStringList &args) { return Run(program, args).first; }
    static QByteArray Output(const QString &program, const QStringList &args) { return Run(program, args).second; }

    static std::pair<int, QByteArray> Run(const QString &program, const QStringList &args, QByteArray *errors = nullptr)
    {
        return RunIn(Environment(), program, args, errors);
    }

    // The same in another environment (another sound server's, say).
    static std::pair<int, QByteArray> RunIn(const QProcessEnvironment &environment, const QString &program,
                                            const QStringList &args, QByteArray *errors = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(program, args);
        const bool ended = p.waitForFinished(60000);
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        if (errors)
            *errors = p.readAllStandardError();
        if (!ended)
            return {-1, p.readAllStandardOutput()};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
    }

    // One of the functions of scripts/lib/desktop.sh, which keys the game for every test and
    // script: its exit code and what it said on its error output.
    static std::pair<int, QByteArray> Script(const QStringList &args)
    {
        QByteArray errors;
        const int code = Run(QStringLiteral("bash"), QStringList{Env("KVD_SOURCE_DIR") + QStringLiteral("/scripts/lib/desktop.sh")} + args, &errors).first;
        return {code, errors};
    }

    // Keys by the helper (press, hold, release, focus, enter_name) for a window; a failure
    // when they could not go.
    static bool Keys(const QString &how, const QString &window, const QStringList &keys)
    {
        const auto [code, errors] = Script(QStringList{how, window} + keys);
        EXPECT_EQ(code, 0) << how.toStdString() << " " << keys.join(QLatin1Char(' ')).toStdString() << " to window "
                           << window.toStdString() << ": " << errors.toStdString();
        return code == 0;
    }

private:
    QProcess xvfb_;
    QProcess openbox_;
};


// ---- The program ------------------------------------------------------------------------------

// What the field shows: for each of the 20 rows and 10 columns, whether a tile lies there.
struct Field {
    std::array<std::array<bool, 10>, 20> cell{};
    bool valid = false;

    int Count() const
    {
        int n = 0;
        for (const auto &row : cell)
            for (bool c : row)
                n += c;
        return n;
    }
    int CountInRows(int first, int last) const // rows 1..20
    {
        int n = 0;
        for (int r = first; r <= last; ++r)
            for (bool c : cell[r - 1])
                n += c;
        return n;
    }
    int LeftmostColumn() const // 1..10, 0 when empty
    {
        for (int x = 0; x < 10; ++x)
            for (int y = 0; y < 20; ++y)
                if (cell[y][x])
                    return x + 1;
        return 0;
    }
    int TopRow() const // 1..20, 0 when empty
    {
        for (int y = 0; y < 20; ++y)
            for (bool c : cell[y])
                if (c)
                    return y + 1;
        return 0;
    }
    std::string Picture() const
    {
        std::string s;
        for (const auto &row : cell) {
            for (bool c : row)
                s += c ? '#' : '.';
            s += '\n';
        }
        return s;
    }
};

class Program {
public:
    struct Settings {
        std::optional<int> toBottom;
        std::optional<int> anim;
        // The X server's releases during a hold kept, as on a server that cannot leave them out.
        bool repeatReleases = false;
        // The sound server the game plays into, when not the test run's.
        QString pulseServer = {};
    };

    explicit Program(const Settings &settings)
    {
        const QString source = Env("KVD_PROGRAM_DIR");
        EXPECT_TRUE(QFile::exists(source + QStringLiteral("/kvadrol"))) << source.toStdString();
        folder_ = root_.filePath(QStringLiteral("kvadrol"));
        home_ = root_.filePath(QStringLiteral("home"));
        QDir().mkpath(folder_);
        QDir().mkpath(home_);
        QDirIterator files(source, QDir::Files);
        while (files.hasNext()) {
            const QString file = files.next();
            QFile::copy(file, QDir(folder_).filePath(QFileInfo(file).fileName()));
        }
        if (settings.repeatReleases) {
            // The test build that leaves the server's releases in, in the game's place.
            const QString program = QDir(folder_).filePath(QStringLiteral("kvadrol"));
            QFile::remove(program);
            EXPECT_TRUE(QFile::copy(Env("KVD_REPEAT_RELEASES_PROGRAM"), program));
        }
        QFile::setPermissions(QDir(folder_).filePath(QStringLiteral("kvadrol")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QByteArray ini = "[Settings]\r\n";
        if (settings.toBottom)
            ini += "ToBottom=" + QByteArray::number(*settings.toBottom) + "\r\n";
        if (settings.anim)
            ini += "Anim=" + QByteArray::number(*settings.anim) + "\r\n";
        QFile file(QDir(folder_).filePath(QStringLiteral("kvdhigh.ini")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ini);
        file.close();

        QProcessEnvironment env = Desktop::Environment();
        env.insert(QStringLiteral("HOME"), home_);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_ + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_ + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        if (!settings.pulseServer.isEmpty())
            env.insert(QStringLiteral("PULSE_SERVER"), settings.pulseServer);
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(folder_);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QDir(folder_).filePath(QStringLiteral("kvadrol")), {});
        EXPECT_TRUE(process_.waitForStarted(20000));
        main_ = WaitWindow(QStringLiteral("^Kvadrol$"));
    }

    ~Program()
    {
        process_.kill();
        process_.waitForFinished(10000);
    }

    QString Main() const { return main_; }
    QString Ini() const { return QDir(folder_).filePath(QStringLiteral("kvdhigh.ini")); }
    qint64 Pid() const { return process_.processId(); }
    QString Log() { return QString::fromLocal8Bit(process_.readAll()); }

    // The program's visible windows whose title matches.
    QStringList Windows(const QString &title) const
    {
        const QByteArray out = Desktop::Output(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
             QString::number(process_.processId()), QStringLiteral("--name"), title});
        return QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString WaitWindow(const QString &title, int milliseconds = 60000)
    {
        QString id;
        Desktop::Until([&] {
            const QStringList found = Windows(title);
            if (!found.isEmpty())
                id = found.first();
            return !id.isEmpty() || process_.state() != QProcess::Running;
        }, milliseconds);
        EXPECT_FALSE(id.isEmpty()) << "no window " << title.toStdString() << "\n" << Log().toStdString();
        return id;
    }

    bool WaitGone(const QString &title, int milliseconds = 60000)
    {
        return Desktop::Until([&] { return Windows(title).isEmpty(); }, milliseconds);
    }

    // Real key events through the X server's test extension, by the scripts' own helper
    // (scripts/lib/desktop.sh): each goes only to a window that is mapped, the window manager's
    // active window and the X input focus, which the helper asks the window manager for. A
    // window that never gets there fails the test, saying who has the focus instead.
    static bool Press(const QString &window, const QStringList &keys) { return Desktop::Keys(QStringLiteral("press"), window, keys); }
    static bool Hold(const QString &window, const QString &key) { return Desktop::Keys(QStringLiteral("hold"), window, {key}); }
    static bool Release(const QString &window, const QString &key) { return Desktop::Keys(QStringLiteral("release"), window, {key}); }
    // Gives a window the focus through the window manager, as a click on it would.
    static bool Focus(const QString &window) { return Desktop::Keys(QStringLiteral("focus"), window, {}); }
    // The keys when the window has the focus now; nothing, and no failure, when it has not.
    static bool PressIfReady(const QString &window, const QStringList &keys)
    {
        return Desktop::Script(QStringList{QStringLiteral("press_if_ready"), window} + keys).first == 0;
    }
    // The name keyed letter by letter over what the box's line held, read back from the box,
    // then Return.
    static bool EnterName(const QString &box, const QString &name) { return Desktop::Keys(QStringLiteral("enter_name"), box, {name}); }

    // A window as the screen shows it.
    static QImage Shot(const QString &window)
    {
        const QByteArray png = Desktop::Output(QStringLiteral("import"),
            {QStringLiteral("-display"), Desktop::display, QStringLiteral("-window"), window, QStringLiteral("png:-")});
        return QImage::fromData(png, "PNG");
    }

    // The field of the main window: its client area is the menu bar over 438 x 367, the field
    // 160 x 320 at (8, 8) of it, in cells of 16; a cell is empty when it shows the empty tile or
    // the silver of a cleared field.
    Field ReadField() const
    {
        Field f;
        const QImage shot = Shot(main_);
        if (shot.isNull() || shot.width() < 438 || shot.height() < 367)
            return f;
        const int top = shot.height() - 367 + 8;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 10; ++x) {
                const QRgb p = shot.pixel(8 + x * 16 + 8, top + y * 16 + 8);
                const bool grey = qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && (qRed(p) == 191 || qRed(p) == 192);
                f.cell[y][x] = !grey;
            }
        f.valid = true;
        return f;
    }

    Field WaitField(const std::function<bool(const Field &)> &condition, int milliseconds = 30000) const
    {
        Field f;
        Desktop::Until([&] {
            f = ReadField();
            return f.valid && condition(f);
        }, milliseconds);
        return f;
    }

    // A command from a menu of the main window: `opening` (alt+a, alt+h) opens the menu, `then`
    // picks the command there, once the menu is on screen: keys that came before it would go to
    // the window behind it.
    void Menu(const QString &opening, const QStringList &then)
    {
        const qsizetype base = Shown();
        ASSERT_TRUE(Press(main_, {opening}));
        ASSERT_TRUE(ShownBecomes(base + 1)) << "the menu of " << opening.toStdString() << " did not open";
        ASSERT_TRUE(Press(main_, then));
    }

    // "Nybörjare" from the menu: Arkiv, Svårighetsgrad, down past Expert and Normal, each menu
    // keyed once it is up. At its speed gravity needs twenty seconds to bring a piece to the
    // floor; whatever gets it there sooner was done by a key.
    void ChooseBeginner()
    {
        const qsizetype base = Shown();
        ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("alt+a"), {QStringLiteral("Down"), QStringLiteral("Return")}));
        ASSERT_TRUE(ShownBecomes(base + 2)) << "the level menu did not open";
        ASSERT_TRUE(Press(main_, {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}));
        ASSERT_TRUE(ShownBecomes(base)) << "the menus did not close";
    }

    bool ShownBecomes(qsizetype count) const { return Desktop::Until([&] { return Shown() == count; }, 10000); }

    // How many windows of the game are on screen, its open menus included.
    qsizetype Shown() const
    {
        return QString::fromLatin1(Desktop::Output(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(process_.processId())}))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
    }

    // F2 and Yes: a new game, its first piece in sight.
    void NewGame()
    {
        ASSERT_TRUE(Press(main_, {QStringLiteral("F2")}));
        const QString question = WaitWindow(QStringLiteral("^Nytt\\.\\.\\.$"));
        ASSERT_FALSE(question.isEmpty()) << "F2 brought no question";
        ASSERT_TRUE(Press(question, {QStringLiteral("Return")}));
        ASSERT_TRUE(WaitGone(QStringLiteral("^Nytt\\.\\.\\.$")));
        const Field f = WaitField([](const Field &seen) { return seen.Count() == 4 && seen.TopRow() <= 2; });
        ASSERT_EQ(f.Count(), 4) << f.Picture();
    }

private:
    QTemporaryDir root_;
    QString folder_;
    QString home_;
    QProcess process_;
    QString main_;
};

// Drops piece after piece until the game ends; the result box that says so (the program's own
// caption on a window that is not the main one), or nothing. Down goes only while the main
// window has the focus: the box that ends the game takes it.
inline QString DropUntilTheEnd(Program &game)
{
    QString result;
    if (!Program::Focus(game.Main()))
        return result;
    Desktop::Until([&] {
        for (const QString &box : game.Windows(QStringLiteral("^Kvadrol$")))
            if (box != game.Main())
                result = box;
        if (result.isEmpty())
            Program::PressIfReady(game.Main(), {QStringLiteral("Down")});
        return !result.isEmpty();
    }, 180000);
    return result;
}

// A sound server for one game alone, its only output a null sink, and a recording of that sink
// from before the game starts. Everything the game plays is in the recording, in the order and at
// the pace the sink played it, however late the test looks: a sound is judged by what the
// stream carried, never by when a loaded machine happened to deliver it to the test.
class SoundServer {
public:
    static constexpr int Rate = 44100;

    SoundServer()
    {
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        address_ = QStringLiteral("unix:%1/native").arg(runtime_.path());
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env_.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime_.path());
        env_.insert(QStringLiteral("PULSE_SERVER"), address_);
        server_.setProcessEnvironment(env_);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
                       QStringLiteral("--load=module-null-sink sink_name=kvdalone rate=%1").arg(Rate),
                       QStringLiteral("--load=module-native-protocol-unix socket=%1/native auth-anonymous=1").arg(runtime_.path()),
                       QStringLiteral("--load=module-always-sink")});
        if (!server_.waitForStarted(20000)) {
            why_ = "pulseaudio cannot be started (scripts/deps.sh installs it)";
            return;
        }
        if (!Desktop::Until([&] { return Pactl({QStringLiteral("info")}).first == 0 || server_.state() != QProcess::Running; }, 30000) ||
            server_.state() != QProcess::Running) {
            why_ = "pulseaudio did not come up: " + QString::fromLocal8Bit(server_.readAll()).toStdString();
            return;
        }
        Pactl({QStringLiteral("set-default-sink"), QStringLiteral("kvdalone")});
        record_.setProcessEnvironment(env_);
        clock_.start();
        record_.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("kvdalone.monitor"), QStringLiteral("--format=float32le"),
                                               QStringLiteral("--rate=%1").arg(Rate), QStringLiteral("--channels=1"),
                                               QStringLiteral("--raw"), QStringLiteral("--latency-msec=10")});
        if (!record_.waitForStarted(20000))
            why_ = "parec cannot be started";
        // The recording runs once the sink's silence comes in.
        else if (!Desktop::Until([&] { return Take() > 0; }, 30000))
            why_ = "the sink's monitor gives nothing";
    }

    ~SoundServer()
    {
        for (QProcess *p : {&record_, &server_}) {
            p->kill();
            p->waitForFinished(10000);
        }
    }

    bool Up() const { return why_.empty(); }
    const std::string &Why() const { return why_; }
    QString Address() const { return address_; }

    // How many samples have been recorded, with what has come in since the last look.
    qint64 Take()
    {
        record_.waitForReadyRead(20);
        pending_ += record_.readAllStandardOutput();
        const qsizetype whole = pending_.size() / qsizetype(sizeof(float));
        const auto *data = reinterpret_cast<const float *>(pending_.constData());
        samples_.insert(samples_.end(), data, data + whole);
        pending_.remove(0, whole * qsizetype(sizeof(float)));
        // Every sample in hand was played by now, so the first one was played at least this
        // long before: the least of these over all looks is when the recording began, as
        // closely as the most promptly delivered look tells it.
        if (!samples_.empty()) {
            const double began = double(clock_.nsecsElapsed()) / 1e9 - double(samples_.size()) / Rate;
            began_ = std::min(began_, began);
        }
        return qint64(samples_.size());
    }

    // The sample that the sink played at this moment, by the sink's own pace from the
    // recording's beginning: not the count of samples that happen to have come in by now, which
    // a loaded machine delivers late.
    qint64 Now() const { return qint64((double(clock_.nsecsElapsed()) / 1e9 - began_) * Rate); }

    // The last sample louder than `level`, or -1.
    qint64 LastAbove(float level) const
    {
        for (qint64 i = qint64(samples_.size()) - 1; i >= 0; --i)
            if (std::fabs(samples_[std::size_t(i)]) > level)
                return i;
        return -1;
    }

    // The loudest of the recorded samples from `first` up to (not including) `last`.
    float Peak(qint64 first, qint64 last) const
    {
        float peak = 0;
        for (qint64 i = std::max<qint64>(first, 0); i < std::min<qint64>(last, qint64(samples_.size())); ++i)
            peak = std::max(peak, std::fabs(samples_[std::size_t(i)]));
        return peak;
    }

private:
    std::pair<int, QByteArray> Pactl(const QStringList &args) { return Desktop::RunIn(env_, QStringLiteral("pactl"), args); }

    QTemporaryDir runtime_;
    QString address_;
    QProcessEnvironment env_;
    QProcess server_;
    QProcess record_;
    QByteArray pending_;
    std::vector<float> samples_;
    QElapsedTimer clock_;
    double began_ = std::numeric_limits<double>::max(); // seconds on clock_
    std::string why_;
};

// The frame the window manager drew around a client window: the client's ancestor that is a
// child of the root, as the X server has it (xwininfo), border included. Empty when unknown.
inline QRect FrameOf(const QString &client)
{
    QString id = client;
    for (int depth = 0; depth < 8; ++depth) {
        const QString tree = QString::fromLatin1(Desktop::Output(QStringLiteral("xwininfo"), {QStringLiteral("-children"), QStringLiteral("-id"), id}));
        const QRegularExpressionMatch parent = QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-fA-F]+)(.*)")).match(tree);
        if (!parent.hasMatch())
            return {};
        if (parent.captured(2).contains(QStringLiteral("the root window")))
            break;
        id = parent.captured(1);
    }
    const QString info = QString::fromLatin1(Desktop::Output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}));
    auto value = [&](const char *label) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label))).match(info);
        return m.hasMatch() ? std::optional<int>(m.captured(1).toInt()) : std::nullopt;
    };
    const auto x = value("Absolute upper-left X"), y = value("Absolute upper-left Y");
    const auto w = value("Width"), h = value("Height"), border = value("Border width");
    if (!x || !y || !w || !h || !border)
        return {};
    return QRect(*x - *border, *y - *border, *w + 2 * *border, *h + 2 * *border);
}

inline std::string Describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Waits until the window's frame is centred on the screen of 1280 x 1024 (to a pixel); the frame
// last seen.
inline QRect WaitCentred(const QString &window)
{
    QRect frame;
    Desktop::Until([&] {
        frame = FrameOf(window);
        const QPoint centre = frame.center();
        return frame.isValid() && std::abs(centre.x() - 640) <= 1 && std::abs(centre.y() - 512) <= 1;
    }, 20000);
    return frame;
}

// The program's windows from bottom to top, as the window manager stacks them, in decimal.
inline QStringList Stacking()
{
    const QString list = QString::fromLatin1(Desktop::Output(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}));
    QStringList ids;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("0x[0-9a-fA-F]+")).globalMatch(list);
    while (it.hasNext())
        ids << QString::number(it.next().captured(0).mid(2).toULongLong(nullptr, 16));
    return ids;
}

inline bool Above(const QString &upper, const QString &lower)
{
    const QStringList order = Stacking();
    return order.indexOf(upper) > order.indexOf(lower) && order.indexOf(lower) >= 0;
}

// How many pixels two pictures of one window differ in.
inline int Difference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// A Wayland compositor (weston) in a window of the test's X server. Its X11 back end takes the
// server's real key and pointer events and hands them on to its clients as wl_keyboard and
// wl_pointer events; its picture is read from its window.
class Weston {
public:
    static constexpr QRgb kBackground = 0xff2a5a3c;

    Weston()
    {
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = Desktop::Environment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // A desktop of one known colour, shown at once rather than faded in, so that the test
        // can tell the drawn desktop from the black the compositor starts with.
        const QString config = runtime_.filePath(QStringLiteral("weston.ini"));
        QFile ini(config);
        if (!ini.open(QIODevice::WriteOnly) ||
            ini.write(QStringLiteral("[shell]\nbackground-color=0x%1\nstartup-animation=none\n")
                          .arg(kBackground, 8, 16, QLatin1Char('0')).toLatin1()) < 0 || !ini.flush()) {
            why_ = "cannot write weston.ini";
            return;
        }
        ini.close();
        process_.start(QStringLiteral("weston"), {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--width=1024"),
                                                  QStringLiteral("--height=768"), QStringLiteral("--socket=kvd-wayland"),
                                                  QStringLiteral("--idle-time=0"), QStringLiteral("--config=") + config,
                                                  // Drawn by the CPU: no GL driver to load and no
                                                  // shaders to build at its first start, and
                                                  // pictures the same on every machine.
                                                  QStringLiteral("--use-pixman")});
        if (!process_.waitForStarted(20000)) {
            why_ = "weston is not installed or cannot be started here (scripts/deps.sh installs it)";
            return;
        }
        Desktop::Until([&] {
            const QStringList found = QString::fromLatin1(Desktop::Output(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("^Weston Compositor$")}))
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (!found.isEmpty())
                window_ = found.first();
            return (!window_.isEmpty() && QFile::exists(runtime_.filePath(QStringLiteral("kvd-wayland"))))
                || process_.state() != QProcess::Running;
        }, 60000);
        if (window_.isEmpty() || process_.state() != QProcess::Running) {
            const bool running = process_.state() == QProcess::Running;
            process_.waitForReadyRead(1000);
            why_ = std::string(running ? "weston runs but its output did not come up in 60 s: " : "weston ended: ")
                + QString::fromLocal8Bit(process_.readAll()).right(1500).toStdString();
        }
    }

    ~Weston()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    bool Up() const { return why_.empty(); }
    std::string Log()
    {
        process_.waitForReadyRead(100);
        return QString::fromLocal8Bit(process_.readAll()).right(3000).toStdString();
    }
    const std::string &Why() const { return why_; }
    QString Runtime() const { return runtime_.path(); }
    QString Window() const { return window_; }

    // The output's picture, its top left the output's (0, 0).
    QImage Shot() const { return Program::Shot(window_); }

    // The X position of the output's top left, read from the server.
    QPoint Origin() const
    {
        const QString info = QString::fromLatin1(Desktop::Output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window_}));
        auto value = [&](const char *label) {
            return QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label))).match(info).captured(1).toInt();
        };
        return {value("Absolute upper-left X"), value("Absolute upper-left Y")};
    }

    // A real click at a point of the output; the pointer is then parked in the bottom right
    // corner, over the desktop, so that it is the same in every picture.
    void Click(const QPoint &at) const
    {
        PointTo(at);
        Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
        Park();
    }

    void Park() const { PointTo(QPoint(1010, 750)); }

    // The compositor moves its pointer by the server's pointer's motion, from wherever its own
    // pointer is: pushed into the top left corner first, it then stands where the server's does.
    void PointTo(const QPoint &at) const
    {
        const QPoint origin = Origin();
        for (const QPoint &p : {origin + QPoint(1023, 767), origin, origin + at})
            Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()), QString::number(p.y())});
    }

    // Keys go to the compositor's window, which passes them on to its focused client: like any
    // window's, only once the window manager has given it the focus.
    bool Focus() const { return Program::Focus(window_); }
    bool Press(const QStringList &keys) const { return Program::Press(window_, keys); }
    bool Hold(const QString &key) const { return Program::Hold(window_, key); }
    bool Release(const QString &key) const { return Program::Release(window_, key); }

    // Ready for a game: the keys on the compositor, the pointer out of the way, and the desktop
    // as it stands once the compositor has drawn it (two shots alike).
    QImage Ready() const
    {
        Focus();
        Park();
        QImage desktop;
        Desktop::Until([&] {
            const QImage previous = desktop;
            desktop = Shot();
            // The shell draws the desktop some time after the compositor is up; until then
            // the output is black, which two shots alike would take for the desktop.
            return !previous.isNull() && !desktop.isNull() && previous == desktop && desktop.pixel(512, 400) == kBackground;
        }, 30000);
        return desktop;
    }

private:
    QTemporaryDir runtime_;
    QProcess process_;
    QString window_;
    std::string why_;
};

// The box of what differs between two pictures of the output, leaving out its panel and the
// given strips.
inline QRect Changed(const QImage &before, const QImage &after, const std::vector<QRect> &leaveOut = {})
{
    QRect box;
    if (before.size() != after.size())
        return box;
    for (int y = 32; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            if (before.pixel(x, y) == after.pixel(x, y))
                continue;
            const QPoint p(x, y);
            if (std::any_of(leaveOut.begin(), leaveOut.end(), [&](const QRect &r) { return r.contains(p); }))
                continue;
            box |= QRect(p, QSize(1, 1));
        }
    return box;
}

// The game on native Wayland, its protocol talk logged (WAYLAND_DEBUG) to see what the title
// bars asked of the compositor and which of its surfaces holds the keyboard. The log goes to a
// file: a pipe that the test does not read while it waits would fill, stop the program in its
// next write and so keep it from answering the compositor.
class WaylandGame {
public:
    WaylandGame(const Weston &weston)
    {
        const QString source = Env("KVD_PROGRAM_DIR");
        folder_ = root_.filePath(QStringLiteral("kvadrol"));
        QDir().mkpath(folder_);
        QDirIterator files(source, QDir::Files);
        while (files.hasNext()) {
            const QString file = files.next();
            QFile::copy(file, QDir(folder_).filePath(QFileInfo(file).fileName()));
        }
        QFile::setPermissions(QDir(folder_).filePath(QStringLiteral("kvadrol")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile ini(Ini());
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Settings]\r\nToBottom=1\r\n");
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY")); // Wayland or nothing
        env.insert(QStringLiteral("HOME"), root_.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), weston.Runtime());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("kvd-wayland"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(folder_);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        const QString logFile = root_.filePath(QStringLiteral("program.log"));
        process_.setStandardOutputFile(logFile);
        process_.start(QDir(folder_).filePath(QStringLiteral("kvadrol")), {});
        EXPECT_TRUE(process_.waitForStarted(20000));
        logFile_.setFileName(logFile);
        EXPECT_TRUE(logFile_.open(QIODevice::ReadOnly));
    }

    ~WaylandGame()
    {
        process_.kill();
        process_.waitForFinished(10000);
    }

    bool Running() const { return process_.state() == QProcess::Running; }
    QString Ini() const { return QDir(folder_).filePath(QStringLiteral("kvdhigh.ini")); }

    // Everything the program said so far.
    const QString &Log()
    {
        QString fresh = pending_ + QString::fromLocal8Bit(logFile_.readAll());
        const qsizetype lastLine = fresh.lastIndexOf(QLatin1Char('\n')) + 1;
        pending_ = fresh.mid(lastLine);
        fresh.truncate(lastLine);
        // Where the compositor has put the keyboard: the last enter or leave of the seat's
        // keyboard, its surface or none. libwayland writes an object as "wl_surface@12" up to
        // 1.22 (Debian 12) and as "wl_surface#12" from 1.23 on (Debian 13).
        static const QRegularExpression focus(QStringLiteral("wl_keyboard[@#]\\d+\\.(enter|leave)\\(\\d+, (wl_surface[@#]\\d+|nil)"));
        for (const QRegularExpressionMatch &m : focus.globalMatch(fresh))
            keyboard_ = m.captured(1) == QStringLiteral("enter") ? m.captured(2) : QString();
        log_ += fresh;
        return log_;
    }
    int Count(const QString &what) { return int(Log().count(what)); }

    // The surface that has the keyboard, empty when none has.
    QString Keyboard()
    {
        Log();
        return keyboard_;
    }

    // The last lines of the log that name the object (a surface: "wl_surface@27").
    QString Mentions(const QString &object)
    {
        if (object.isEmpty())
            return {};
        const QString id = object.section(QRegularExpression(QStringLiteral("[@#]")), 1);
        const QRegularExpression name(QStringLiteral("wl_surface[@#]%1\\b").arg(id));
        QStringList lines;
        for (const QString &line : Log().split(QLatin1Char('\n')))
            if (line.contains(name))
                lines << line;
        return lines.mid(std::max<qsizetype>(0, lines.size() - 15)).join(QLatin1Char('\n'));
    }

    // Whether the menu made last is on screen: the compositor has configured it, and neither it
    // nor the program has taken it down since.
    bool LastPopupShown()
    {
        static const QRegularExpression made(QStringLiteral("get_popup\\(new id xdg_popup[@#](\\d+)"));
        const QString &log = Log();
        QRegularExpressionMatch last;
        for (const QRegularExpressionMatch &m : made.globalMatch(log))
            last = m;
        if (!last.hasMatch())
            return false;
        const QString after = log.mid(last.capturedEnd());
        const QString id = last.captured(1);
        return after.contains(QRegularExpression(QStringLiteral("\\] xdg_popup[@#]%1\\.configure\\(").arg(id))) &&
               !after.contains(QRegularExpression(QStringLiteral("xdg_popup[@#]%1\\.(destroy|popup_done)\\(").arg(id)));
    }
    // Menus the compositor took down itself.
    int Refused() { return int(Log().count(QStringLiteral(".popup_done()"))); }

    // How many of the program's menus (popups) are open: made and not yet destroyed.
    int Popups()
    {
        static const QRegularExpression made(QStringLiteral("get_popup\\(new id xdg_popup"));
        static const QRegularExpression gone(QStringLiteral("xdg_popup[@#]\\d+\\.destroy\\(\\)"));
        const QString &log = Log();
        return int(log.count(made)) - int(log.count(gone));
    }

private:
    QTemporaryDir root_;
    QString folder_;
    QProcess process_;
    QFile logFile_;
    QString pending_;
    QString log_;
    QString keyboard_;
};

// Waits until a new window stands still on the output: the box of what changed against `before`.
inline QRect WaitWindowOn(const Weston &weston, const QImage &before, const std::vector<QRect> &leaveOut, int minimum = 100)
{
    QRect last;
    QRect now;
    Desktop::Until([&] {
        last = now;
        now = Changed(before, weston.Shot(), leaveOut);
        return now.width() >= minimum && now.height() >= minimum && now == last;
    }, 30000);
    return now;
}

// The field as the compositor shows it: the main window's frame there is Qt's own, its title
// bar 30 and its borders 3 pixels, the client area the menu bar over 438 x 367.
inline Field FieldOn(const QImage &shot, const QRect &main)
{
    Field f;
    const QPoint field = main.topLeft() + QPoint(3 + 8, 30 + 16 + 8);
    if (shot.isNull() || !shot.rect().contains(QRect(field, QSize(160, 320))))
        return f;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) {
            const QRgb p = shot.pixel(field.x() + x * 16 + 8, field.y() + y * 16 + 8);
            const bool grey = qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && (qRed(p) == 191 || qRed(p) == 192);
            f.cell[y][x] = !grey;
        }
    f.valid = true;
    return f;
}

} // namespace kvd::test
