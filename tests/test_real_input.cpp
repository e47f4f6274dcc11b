// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a desktop as a player has it: an X server of its own (Xvfb) with a window
// manager (openbox) and the keyboard's auto-repeat on, the program started from a copy of its
// folder, played with real key events (xdotool), and judged by what a player sees (screenshots
// of the field, the window list) and hears (its stream on the sound server of the test run).
//
// Nothing here waits a fixed time for something to happen: every wait is for an event (a window,
// a picture, a sound) with a generous limit. The only fixed times are those of the player's own
// hand: how long a key is held.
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

#include "tests/test_skip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <set>
#include <vector>

namespace {

constexpr int Rounds = 3; // each key case, so that a timing fault cannot pass by luck

QString Env(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

// ---- The desktop: Xvfb, openbox, auto-repeat --------------------------------------------------

class Desktop final : public ::testing::Environment {
public:
    static QString display;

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
    // within 30 s or crashed) and what it wrote to its standard output.
    static int Tool(const QString &program, const QStringList &args) { return Run(program, args).first; }
    static QByteArray Output(const QString &program, const QStringList &args) { return Run(program, args).second; }

    static std::pair<int, QByteArray> Run(const QString &program, const QStringList &args, QByteArray *errors = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(Environment());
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

QString Desktop::display;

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

class RealInput : public ::testing::Test {};

// Drops piece after piece until the game ends; the result box that says so (the program's own
// caption on a window that is not the main one), or nothing. Down goes only while the main
// window has the focus: the box that ends the game takes it.
QString DropUntilTheEnd(Program &game)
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

// ---- Keys -------------------------------------------------------------------------------------

// Well below the twenty seconds gravity needs at "Nybörjare" to bring a piece to the floor, and
// still generous for a key's work.
constexpr int FasterThanGravity = 8000;

// Each key case twice: with the server told to send no releases during a hold, and with the
// releases it sends when it cannot be told.
class HeldKeys : public ::testing::TestWithParam<bool> {};

TEST_P(HeldKeys, HoldingDownDropsNothingUntilItIsLetGoThenDropsThePiece)
{
    Program game({1, std::nullopt, GetParam()});
    ASSERT_NO_FATAL_FAILURE(game.ChooseBeginner());
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(game.NewGame());
        ASSERT_TRUE(Program::Hold(game.Main(), QStringLiteral("Down")));
        // The player's hand: held for a second and a half, many repeats long.
        QThread::msleep(1500);
        const Field held = game.ReadField();
        EXPECT_LE(held.Count(), 4) << "pieces fell while Down was held:\n" << held.Picture();
        EXPECT_EQ(held.CountInRows(8, 20), 0) << "the piece fell while Down was held:\n" << held.Picture();
        ASSERT_TRUE(Program::Release(game.Main(), QStringLiteral("Down")));
        // The release drops the piece to the floor, and the next one comes in at the top.
        const Field after = game.WaitField([](const Field &seen) { return seen.CountInRows(17, 20) == 4; }, FasterThanGravity);
        EXPECT_EQ(after.CountInRows(17, 20), 4) << "the release did not drop the piece:\n" << after.Picture();
        EXPECT_EQ(after.CountInRows(3, 16), 0) << after.Picture();
    }
}

// The held key steps the piece row by row: on the way down it is seen in rows between the top
// and the floor, never higher than before, and it reaches the floor long before gravity could.
// A drop would jump past the rows between; one step per hold would leave it near the top.
TEST_P(HeldKeys, HoldingDownWithoutDropStepsThePieceRowByRowToTheFloor)
{
    Program game({0, std::nullopt, GetParam()});
    ASSERT_NO_FATAL_FAILURE(game.ChooseBeginner());
    // Slow enough repeats for the screenshots to see the piece between its steps: eight a
    // second bring it to the floor in about two seconds. The desktop's rate comes back after.
    ASSERT_EQ(Desktop::Tool(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("rate"), QStringLiteral("200"), QStringLiteral("8")}), 0);
    struct RateBack {
        ~RateBack() { Desktop::Tool(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("rate"), QStringLiteral("200"), QStringLiteral("40")}); }
    } rateBack;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(game.NewGame());
        const Field start = game.ReadField();
        std::set<int> rowsSeen;
        bool rose = false;
        int lastTop = start.TopRow();
        ASSERT_TRUE(Program::Hold(game.Main(), QStringLiteral("Down")));
        const Field low = game.WaitField([&](const Field &seen) {
            if (seen.Count() == 4) {
                rose = rose || seen.TopRow() < lastTop;
                lastTop = seen.TopRow();
                rowsSeen.insert(seen.TopRow());
            }
            return seen.CountInRows(17, 20) > 0;
        }, FasterThanGravity);
        ASSERT_TRUE(Program::Release(game.Main(), QStringLiteral("Down")));
        EXPECT_GT(low.CountInRows(17, 20), 0) << "the held key did not step the piece down:\n"
                                              << start.Picture() << "\n" << low.Picture();
        const auto between = std::count_if(rowsSeen.begin(), rowsSeen.end(),
                                           [&](int row) { return row > start.TopRow() && row < 15; });
        EXPECT_GE(between, 2) << "the piece was not seen on its way down, as after a drop";
        EXPECT_FALSE(rose) << "the piece went up";
    }
}

TEST_P(HeldKeys, HoldingLeftRunsThePieceToTheWallAndKeepsItThere)
{
    Program game({1, std::nullopt, GetParam()});
    ASSERT_NO_FATAL_FAILURE(game.ChooseBeginner());
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(game.NewGame());
        ASSERT_TRUE(Program::Hold(game.Main(), QStringLiteral("Left")));
        const Field wall = game.WaitField([](const Field &seen) { return seen.LeftmostColumn() == 1; });
        EXPECT_EQ(wall.LeftmostColumn(), 1) << wall.Picture();
        QThread::msleep(600); // held on against the wall
        const Field still = game.ReadField();
        EXPECT_EQ(still.LeftmostColumn(), 1) << still.Picture();
        EXPECT_EQ(still.Count(), 4) << still.Picture();
        ASSERT_TRUE(Program::Release(game.Main(), QStringLiteral("Left")));
    }
}

INSTANTIATE_TEST_SUITE_P(Server, HeldKeys, ::testing::Values(false, true),
                         [](const auto &param) { return std::string(param.param ? "WithReleases" : "Detectable"); });

// ---- Shortcuts from every window --------------------------------------------------------------

TEST_F(RealInput, F2AsksForANewGameFromTheHighScoreTableAfterAGameOver)
{
    Program game({1, std::nullopt});
    ASSERT_NO_FATAL_FAILURE(game.NewGame());
    const QString result = DropUntilTheEnd(game);
    ASSERT_FALSE(result.isEmpty()) << "the game did not end";
    ASSERT_TRUE(Program::Press(result, {QStringLiteral("Return")}));
    const QString prompt = game.WaitWindow(QStringLiteral("^Grattis!$"));
    ASSERT_FALSE(prompt.isEmpty()) << "no name prompt after the result box";
    ASSERT_TRUE(Program::Press(prompt, {QStringLiteral("Return")}));
    const QString table = game.WaitWindow(QStringLiteral("^Hiscore$"));
    ASSERT_FALSE(table.isEmpty());
    ASSERT_TRUE(Program::Press(table, {QStringLiteral("F2")}));
    const QString question = game.WaitWindow(QStringLiteral("^Nytt\\.\\.\\.$"));
    ASSERT_FALSE(question.isEmpty()) << "F2 did nothing from the high-score table";
    ASSERT_TRUE(Program::Press(question, {QStringLiteral("Escape")}));
    EXPECT_TRUE(game.WaitGone(QStringLiteral("^Nytt\\.\\.\\.$")));
}

TEST_F(RealInput, F1PausesFromTheMusicDialogAndNeitherKeyActsPastAModalBox)
{
    Program game({1, std::nullopt});
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(game.NewGame());
        ASSERT_TRUE(Program::Press(game.Main(), {QStringLiteral("alt+l")}));
        const QString music = game.WaitWindow(QStringLiteral("^Ljud$"));
        ASSERT_FALSE(music.isEmpty());
        ASSERT_TRUE(Program::Press(music, {QStringLiteral("F1")}));
        const QString pause = game.WaitWindow(QStringLiteral("^Paus\\.\\.\\.$"));
        ASSERT_FALSE(pause.isEmpty()) << "F1 did nothing from the music dialog";
        // The pause box holds F2 back: Return then closes the box, after F2 has been handled.
        ASSERT_TRUE(Program::Press(pause, {QStringLiteral("F2"), QStringLiteral("Return")}));
        EXPECT_TRUE(game.WaitGone(QStringLiteral("^Paus\\.\\.\\.$"))) << "something came up over the pause box";
        EXPECT_TRUE(game.Windows(QStringLiteral("^Nytt\\.\\.\\.$")).isEmpty()) << "F2 acted behind the pause box";

        // The new-game question holds F1 back in the same way.
        ASSERT_TRUE(Program::Press(music, {QStringLiteral("F2")}));
        const QString question = game.WaitWindow(QStringLiteral("^Nytt\\.\\.\\.$"));
        ASSERT_FALSE(question.isEmpty()) << "F2 did nothing from the music dialog";
        ASSERT_TRUE(Program::Press(question, {QStringLiteral("F1"), QStringLiteral("Escape")}));
        EXPECT_TRUE(game.WaitGone(QStringLiteral("^Nytt\\.\\.\\.$")));
        EXPECT_TRUE(game.Windows(QStringLiteral("^Paus\\.\\.\\.$")).isEmpty()) << "F1 acted behind the question";

        // Closed by the window manager's close key.
        ASSERT_TRUE(Program::Press(music, {QStringLiteral("alt+F4")}));
        EXPECT_TRUE(game.WaitGone(QStringLiteral("^Ljud$")));
    }
}

// ---- The music dialog -------------------------------------------------------------------------

TEST_F(RealInput, ANameTypedIntoTheMusicDialogAndEnterOpenNoFileDialog)
{
    Program game({1, std::nullopt});
    ASSERT_NO_FATAL_FAILURE(game.NewGame());
    ASSERT_TRUE(Program::Press(game.Main(), {QStringLiteral("alt+l")}));
    const QString music = game.WaitWindow(QStringLiteral("^Ljud$"));
    ASSERT_FALSE(music.isEmpty());
    // From "OK" past the check box and the list into the edit box, the name read back from it,
    // and Return.
    ASSERT_TRUE(Program::Press(music, {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab")}));
    ASSERT_TRUE(Program::EnterName(music, QStringLiteral("visa.mid")));
    // F1 answers after Return has been handled; a file dialog would have taken the focus and
    // the key instead.
    ASSERT_TRUE(Program::Press(music, {QStringLiteral("F1")}));
    const QString pause = game.WaitWindow(QStringLiteral("^Paus\\.\\.\\.$"));
    EXPECT_FALSE(pause.isEmpty()) << "the pause box did not come: a file dialog holds the keys";
    QStringList others;
    for (const QString &w : game.Windows(QStringLiteral(".")))
        if (w != game.Main() && w != music && w != pause)
            others << Desktop::Output(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), w}).trimmed();
    EXPECT_TRUE(others.isEmpty()) << "other windows came up: " << others.join(QStringLiteral(", ")).toStdString();
}

// ---- The intro --------------------------------------------------------------------------------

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
    std::pair<int, QByteArray> Pactl(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral("pactl"), args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return {-1, {}};
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
    }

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

TEST_F(RealInput, EscOnTheIntroSilencesItsSoundAtOnce)
{
    SoundServer sound;
    if (!sound.Up())
        KVD_SKIP_OR_FAIL(sound.Why());
    Program::Settings settings{1, 1}; // the intro greets the player at start
    settings.pulseServer = sound.Address();
    Program game(settings);
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        const qint64 roundStart = sound.Take();
        if (round > 0) {
            // "Video" from the menu: Arkiv, down past Nytt, Svårighetsgrad and Inställningar.
            ASSERT_NO_FATAL_FAILURE(game.Menu(QStringLiteral("alt+a"), {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}));
        }
        const QString intro = game.WaitWindow(QStringLiteral("^Welcome!$"));
        ASSERT_FALSE(intro.isEmpty());
        // Heard: sound in the recording since the round began. The intro is five seconds long:
        // one that has played to its end (its window gone) without a sound in the recording was
        // silent, however long the test took to look.
        bool heard = false;
        bool over = false;
        Desktop::Until([&] {
            heard = sound.Peak(roundStart, sound.Take()) > 0.01f;
            over = over || game.Windows(QStringLiteral("^Welcome!$")).isEmpty();
            return heard || over;
        }, 60000);
        ASSERT_TRUE(heard) << (over ? "the intro played to its end without a sound" : "no sound from the intro in a minute");
        ASSERT_FALSE(over) << "the intro ended before Esc could be given";

        // Esc: what the sink played from 300 ms after the key on must be silence. The key's
        // moment in the recording is taken by the sink's pace, once the key has gone.
        ASSERT_TRUE(Program::Press(intro, {QStringLiteral("Escape")}));
        const qint64 key = sound.Now();
        EXPECT_TRUE(game.WaitGone(QStringLiteral("^Welcome!$")));
        const qint64 last = key + SoundServer::Rate * 3 / 2;
        ASSERT_TRUE(Desktop::Until([&] { return sound.Take() >= last; }, 30000)) << "the recording stopped";
        EXPECT_LT(sound.Peak(key + SoundServer::Rate * 3 / 10, last), 0.001f)
            << "still heard more than 300 ms after Esc: the last sound "
            << (sound.LastAbove(0.001f) - key) * 1000 / SoundServer::Rate << " ms after the key";
    }
}

TEST_F(RealInput, TheGameFallsAndSteersWhileTheIntroLoadsTheFirstTime)
{
    Program game({1, std::nullopt});
    ASSERT_NO_FATAL_FAILURE(game.NewGame());
    const Field before = game.ReadField();
    // "Video" from the menu, the first in this run: the media module and its back-end load now.
    ASSERT_NO_FATAL_FAILURE(game.Menu(QStringLiteral("alt+a"), {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}));
    const QString intro = game.WaitWindow(QStringLiteral("^Welcome!$"));
    ASSERT_FALSE(intro.isEmpty());
    ASSERT_TRUE(Program::Press(game.Main(), {QStringLiteral("Left"), QStringLiteral("Left")}));
    const Field moved = game.WaitField([&](const Field &seen) { return seen.Count() == 4 && seen.LeftmostColumn() < before.LeftmostColumn(); });
    EXPECT_LT(moved.LeftmostColumn(), before.LeftmostColumn()) << moved.Picture();
    const Field fallen = game.WaitField([&](const Field &seen) { return seen.TopRow() > moved.TopRow(); });
    EXPECT_GT(fallen.TopRow(), moved.TopRow()) << "the piece stopped falling:\n" << fallen.Picture();
}

// ---- Windows as the window manager draws them ------------------------------------------------

// The frame the window manager drew around a client window: the client's ancestor that is a
// child of the root, as the X server has it (xwininfo), border included. Empty when unknown.
QRect FrameOf(const QString &client)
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

std::string Describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Waits until the window's frame is centred on the screen of 1280 x 1024 (to a pixel); the frame
// last seen.
QRect WaitCentred(const QString &window)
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
QStringList Stacking()
{
    const QString list = QString::fromLatin1(Desktop::Output(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}));
    QStringList ids;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("0x[0-9a-fA-F]+")).globalMatch(list);
    while (it.hasNext())
        ids << QString::number(it.next().captured(0).mid(2).toULongLong(nullptr, 16));
    return ids;
}

bool Above(const QString &upper, const QString &lower)
{
    const QStringList order = Stacking();
    return order.indexOf(upper) > order.indexOf(lower) && order.indexOf(lower) >= 0;
}

// How many pixels two pictures of one window differ in.
int Difference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// ---- Placement --------------------------------------------------------------------------------

TEST_F(RealInput, TheAboutBoxIsCentredByItsFrame)
{
    Program game({1, std::nullopt});
    ASSERT_NO_FATAL_FAILURE(game.Menu(QStringLiteral("alt+h"), {QStringLiteral("Return")}));
    const QString about = game.WaitWindow(QStringLiteral("^Om\\.\\.\\.$"));
    ASSERT_FALSE(about.isEmpty());
    // The frame as the window manager drew it: the frame window itself, not the toolkit's or
    // xdotool's idea of it (under a reparenting window manager xdotool adds the frame's offset
    // a second time). The box may settle in its place only once the frame is known: waited for.
    const QRect frame = WaitCentred(about);
    const QPoint centre = frame.center();
    EXPECT_TRUE(frame.isValid() && std::abs(centre.x() - 640) <= 1 && std::abs(centre.y() - 512) <= 1)
        << "frame " << Describe(frame) << " on a screen of 1280 x 1024";
}

// The main window at start and each dialog at its first showing: the frame centred as the
// player sees it. A second showing keeps the place the player left it at.
TEST_F(RealInput, EveryWindowIsCentredByItsFrameAndKeepsThePlaceThePlayerGivesIt)
{
    Program game({1, std::nullopt});
    struct Case {
        QString title;
        QStringList keys;
    };
    const std::array<Case, 5> cases = {{
        {QStringLiteral("^Kvadrol$"), {}},
        {QStringLiteral("^Ljud$"), {QStringLiteral("alt+l")}},
        {QStringLiteral("^Hiscore$"), {QStringLiteral("alt+a"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                                       QStringLiteral("Down"), QStringLiteral("Return")}},
        {QStringLiteral("^Inst.+llningar$"), {QStringLiteral("alt+a"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}},
        {QStringLiteral("^Om\\.\\.\\.$"), {QStringLiteral("alt+h"), QStringLiteral("Return")}},
    }};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        QString window = game.Main();
        if (c.keys.size() > 1) {
            ASSERT_NO_FATAL_FAILURE(game.Menu(c.keys.first(), c.keys.mid(1)));
            window = game.WaitWindow(c.title);
        } else if (!c.keys.isEmpty()) {
            ASSERT_TRUE(Program::Press(game.Main(), c.keys));
            window = game.WaitWindow(c.title);
        }
        ASSERT_FALSE(window.isEmpty());
        const QRect frame = WaitCentred(window);
        const QPoint centre = frame.center();
        EXPECT_TRUE(frame.isValid() && std::abs(centre.x() - 640) <= 1 && std::abs(centre.y() - 512) <= 1)
            << "frame " << Describe(frame) << " on a screen of 1280 x 1024";
        if (window == game.Main())
            continue;
        // Moved by the player, closed and shown again: where the player left it.
        Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QStringLiteral("100"), QStringLiteral("80")});
        // The move arrived: the frame stands where it was sent, not merely somewhere else (the
        // window manager may count the frame's own edges in the place).
        QRect moved;
        ASSERT_TRUE(Desktop::Until([&] {
            moved = FrameOf(window);
            return moved.isValid() && (moved.topLeft() - QPoint(100, 80)).manhattanLength() <= 60;
        }, 20000)) << "the window was not moved to 100, 80: its frame stands at " << Describe(moved);
        ASSERT_TRUE(Program::Press(window, {QStringLiteral("alt+F4")}));
        ASSERT_TRUE(game.WaitGone(c.title));
        if (c.keys.size() > 1) {
            ASSERT_NO_FATAL_FAILURE(game.Menu(c.keys.first(), c.keys.mid(1)));
        } else {
            ASSERT_TRUE(Program::Press(game.Main(), c.keys));
        }
        const QString again = game.WaitWindow(c.title);
        ASSERT_FALSE(again.isEmpty());
        QRect shown;
        EXPECT_TRUE(Desktop::Until([&] { shown = FrameOf(again); return shown == moved; }, 20000))
            << "left at " << Describe(moved) << ", shown again at " << Describe(shown);
        ASSERT_TRUE(Program::Press(again, {QStringLiteral("alt+F4")}));
        ASSERT_TRUE(game.WaitGone(c.title));
    }
}

// ---- Stacking ---------------------------------------------------------------------------------

// After a game over the stay-on-top high-score table has the focus. The next game, started from
// it, runs beneath it; at its end the result box and the name prompt must rise above the table,
// and the table, still open, must show the new result.
TEST_F(RealInput, TheNextGamesBoxesRiseAboveTheOpenTableWhichShowsItsResult)
{
    Program game({1, std::nullopt});
    ASSERT_NO_FATAL_FAILURE(game.NewGame());
    QString result = DropUntilTheEnd(game);
    ASSERT_FALSE(result.isEmpty()) << "the game did not end";
    ASSERT_TRUE(Program::Press(result, {QStringLiteral("Return")}));
    QString prompt = game.WaitWindow(QStringLiteral("^Grattis!$"));
    ASSERT_FALSE(prompt.isEmpty());
    ASSERT_TRUE(Program::Press(prompt, {QStringLiteral("Return")}));
    const QString table = game.WaitWindow(QStringLiteral("^Hiscore$"));
    ASSERT_FALSE(table.isEmpty());
    ASSERT_TRUE(Program::Focus(table));
    const QImage before = Program::Shot(table);

    ASSERT_TRUE(Program::Press(table, {QStringLiteral("F2")}));
    const QString question = game.WaitWindow(QStringLiteral("^Nytt\\.\\.\\.$"));
    ASSERT_FALSE(question.isEmpty());
    EXPECT_TRUE(Above(question, table)) << "the question opened beneath the table";
    ASSERT_TRUE(Program::Press(question, {QStringLiteral("Return")}));
    ASSERT_TRUE(game.WaitGone(QStringLiteral("^Nytt\\.\\.\\.$")));

    result = DropUntilTheEnd(game);
    ASSERT_FALSE(result.isEmpty()) << "the second game did not end";
    EXPECT_TRUE(Above(result, table)) << "the result box opened beneath the table";
    ASSERT_TRUE(Program::Press(result, {QStringLiteral("Return")}));
    prompt = game.WaitWindow(QStringLiteral("^Grattis!$"));
    ASSERT_FALSE(prompt.isEmpty()) << "the second result did not enter the table";
    EXPECT_TRUE(Above(prompt, table)) << "the name prompt opened beneath the table";
    // The name read back from the prompt before Return, and found in the file after it: what the
    // table shows next is the result of that entry.
    ASSERT_TRUE(Program::EnterName(prompt, QStringLiteral("Wendela")));
    ASSERT_TRUE(game.WaitGone(QStringLiteral("^Grattis!$")));
    QByteArray stored;
    ASSERT_TRUE(Desktop::Until([&] {
        QFile ini(game.Ini());
        stored = ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
        return stored.contains("=Wendela\r\n");
    }, 20000)) << "the name did not reach the table on disk:\n" << stored.toStdString();

    // The same table, with the focus as before: only what it shows may differ.
    ASSERT_TRUE(Program::Focus(table));
    int changed = 0;
    EXPECT_TRUE(Desktop::Until([&] { return (changed = Difference(before, Program::Shot(table))) > 100; }, 20000))
        << "the open table does not show the new result (" << changed << " pixels changed)";
}

// ---- Minimised --------------------------------------------------------------------------------

// Minimising a running game pauses it as "Paus" does; its "Fortsätt" box waits for the player
// on the way back, and OK lets the game go on.
TEST_F(RealInput, MinimisingARunningGamePausesItUntilThePlayerIsBack)
{
    Program game({1, std::nullopt});
    ASSERT_NO_FATAL_FAILURE(game.ChooseBeginner());
    ASSERT_NO_FATAL_FAILURE(game.NewGame());
    const Field before = game.ReadField();
    ASSERT_EQ(Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"), game.Main()}), 0);
    // The minimise arrived: the main window is off the screen.
    ASSERT_TRUE(Desktop::Until([&] { return game.Windows(QStringLiteral("^Kvadrol$")).isEmpty(); }, 20000))
        << "the main window was not minimised";
    // The player away: five rows' worth of gravity at this level.
    QThread::msleep(5000);
    // Nothing of the game is on the desktop meanwhile: the box waits for the player's return.
    EXPECT_TRUE(game.Windows(QStringLiteral(".")).isEmpty()) << "a window of the game came up while it was minimised";
    Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), game.Main()});
    const QString pause = game.WaitWindow(QStringLiteral("^Paus\\.\\.\\.$"));
    ASSERT_FALSE(pause.isEmpty()) << "no pause box on the way back";
    ASSERT_TRUE(Program::Press(pause, {QStringLiteral("Return")}));
    ASSERT_TRUE(game.WaitGone(QStringLiteral("^Paus\\.\\.\\.$")));
    const Field back = game.WaitField([](const Field &seen) { return seen.Count() == 4; });
    EXPECT_LE(back.TopRow(), before.TopRow() + 2) << "the piece fell while the game was minimised:\n"
                                                  << before.Picture() << "\n" << back.Picture();
    const Field falls = game.WaitField([&](const Field &seen) { return seen.TopRow() > back.TopRow(); });
    EXPECT_GT(falls.TopRow(), back.TopRow()) << "the game did not go on after the pause:\n" << falls.Picture();
}

// ---- Native Wayland ---------------------------------------------------------------------------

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
QRect Changed(const QImage &before, const QImage &after, const std::vector<QRect> &leaveOut = {})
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
QRect WaitWindowOn(const Weston &weston, const QImage &before, const std::vector<QRect> &leaveOut, int minimum = 100)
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

// The game started natively on a weston desktop of its own, its main window up: `desktop` is
// the output before it came, `main` its frame there.
class NativeWayland : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!weston.Up())
            KVD_SKIP_OR_FAIL(weston.Why());
        desktop = weston.Ready();
        started.emplace(weston);
        main = WaitWindowOn(weston, desktop, {}, 300);
        ASSERT_GE(main.width(), 438) << "the main window did not come up:\n" << started->Log().right(2000).toStdString();
        ASSERT_TRUE(Desktop::Until([&] { return !(mainSurface = started->Keyboard()).isEmpty(); }, 20000))
            << "the main window did not get the keyboard at its start";
    }

    // Keys for the game's surface `to`: only while the compositor's X window has the X focus and
    // the compositor has given `to` the keyboard, as the protocol log shows.
    bool KeysTo(const QString &to, const QStringList &keys)
    {
        EXPECT_TRUE(Desktop::Until([&] { return started->Keyboard() == to || !started->Running(); }, 20000) && started->Running())
            << "the keyboard is on " << started->Keyboard().toStdString() << ", not on " << to.toStdString()
            << "; what the log says of that surface:\n" << started->Mentions(started->Keyboard()).toStdString();
        // No keys: the surface readied for keys that go another way (a held key).
        return started->Keyboard() == to && (keys.isEmpty() ? weston.Focus() : weston.Press(keys));
    }

    // A command from a menu of the main window, each key given once its menu is open: `opening`
    // opens the menu, `then` picks the command there.
    bool Menu(const QString &opening, const QStringList &then)
    {
        const int open = started->Popups();
        // A busy compositor may take the menu's grab for stale and dismiss the menu before it
        // is ever shown (popup_done before its first configure): then, as a player would, the
        // key is given again. Every other menu that does not come is a failure.
        bool up = false;
        for (int refused = started->Refused(), attempt = 0; attempt < 3 && !up; ++attempt) {
            if (!KeysTo(mainSurface, {opening}))
                return false;
            Desktop::Until([&] {
                return (started->Popups() > open && started->LastPopupShown()) || started->Refused() > refused || !started->Running();
            }, 20000);
            up = started->Popups() > open && started->LastPopupShown();
            if (!up && started->Refused() == refused)
                break;
            refused = started->Refused();
        }
        EXPECT_TRUE(up && started->Running()) << "the menu of " << opening.toStdString() << " did not open:\n"
                                              << started->Log().right(3000).toStdString();
        return up && started->Running() && weston.Press(then);
    }

    // The level "Nybörjare": Arkiv, Svårighetsgrad, down past Expert and Normal.
    bool ChooseBeginner()
    {
        if (!Menu(QStringLiteral("alt+a"), {QStringLiteral("Down"), QStringLiteral("Return")}))
            return false;
        const bool sub = Desktop::Until([&] { return started->Popups() == 2; }, 20000);
        EXPECT_TRUE(sub) << "the level menu did not open";
        if (!sub || !weston.Press({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}))
            return false;
        const bool closed = Desktop::Until([&] { return started->Popups() == 0; }, 20000);
        EXPECT_TRUE(closed) << "the menus did not close";
        return closed;
    }

    Weston weston;
    QImage desktop;
    std::optional<WaylandGame> started;
    QRect main;
    QString mainSurface;
};

// Played natively on Wayland (weston, Qt's Wayland client with its own title bars): maximise on
// the main window and on each dialog, which a compositor answers with a size the fixed windows
// cannot take, then each dialog's close box. No protocol error may end the program on the way.
TEST_F(NativeWayland, TakesTheMaximiseAndCloseButtonsOfEveryWindow)
{
    WaylandGame &game = *started;
    const QImage alone = weston.Shot();
    // The title bar's buttons, from the right: close, maximise, minimise, 15 pixels down.
    auto button = [](const QRect &frame, int index) { return QPoint(frame.right() - 16 - 23 * index, frame.top() + 15); };
    auto settled = [&](const QRect &expected) {
        QRect seen;
        Desktop::Until([&] { return (seen = Changed(desktop, weston.Shot())) == expected; }, 20000);
        return seen;
    };

    // Maximise on the main window: asked for, given up, and the window as it was.
    weston.Click(button(main, 1));
    EXPECT_TRUE(Desktop::Until([&] { return game.Count(QStringLiteral("unset_maximized")) >= 1 || !game.Running(); }, 20000))
        << "the maximise button was not taken, main window " << Describe(main);
    EXPECT_EQ(settled(main), main);
    ASSERT_TRUE(game.Running()) << game.Log().right(2000).toStdString();

    // Each dialog: maximise, then its close box.
    const QRect mainTitle(main.left(), main.top(), main.width(), 31);
    const std::array<QStringList, 4> dialogs = {{
        {QStringLiteral("alt+h"), QStringLiteral("Return")},
        {QStringLiteral("alt+l")},
        {QStringLiteral("alt+a"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")},
        {QStringLiteral("alt+a"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")},
    }};
    for (const QStringList &keys : dialogs) {
        SCOPED_TRACE(keys.join(QLatin1Char(' ')).toStdString());
        if (keys.size() > 1)
            ASSERT_TRUE(Menu(keys.first(), keys.mid(1)));
        else
            ASSERT_TRUE(KeysTo(mainSurface, keys));
        const QRect dialog = WaitWindowOn(weston, alone, {mainTitle});
        ASSERT_GT(dialog.width(), 100) << "no dialog came up";
        const int asked = game.Count(QStringLiteral("unset_maximized"));
        weston.Click(button(dialog, 1));
        EXPECT_TRUE(Desktop::Until([&] { return game.Count(QStringLiteral("unset_maximized")) > asked || !game.Running(); }, 20000))
            << "the dialog's maximise button was not taken, dialog " << Describe(dialog);
        ASSERT_TRUE(game.Running()) << game.Log().right(2000).toStdString();
        weston.Click(button(dialog, 0));
        EXPECT_EQ(settled(main), main) << "the dialog did not close";
    }

    // Still there, and no protocol error on the way.
    EXPECT_TRUE(game.Running()) << game.Log().right(300).toStdString() << "\ncompositor: " << weston.Log();
    EXPECT_FALSE(game.Log().contains(QStringLiteral("Protocol error"))) << game.Log().right(2000).toStdString();
}

// The field as the compositor shows it: the main window's frame there is Qt's own, its title
// bar 30 and its borders 3 pixels, the client area the menu bar over 438 x 367.
Field FieldOn(const QImage &shot, const QRect &main)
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

// Played natively on Wayland with the keyboard alone, as a player plays there: each box that
// closes (the new-game question, the pause box) gives the keyboard back to the main window,
// held Down drops nothing until it is let go, minimising pauses the game (weston's window
// switcher brings it back with its pause box), and the game is played to its end and the name
// entered goes into the table on disk.
TEST_F(NativeWayland, IsPlayedToItsEndWithTheKeyboardBackAfterEachBox)
{
    WaylandGame &game = *started;

    auto title = [](const char *text) { return QStringLiteral("set_title(\"%1\")").arg(QLatin1String(text)); };
    // A box of the given title has come up since `before` of them, and has the keyboard: its
    // surface, or nothing.
    auto boxUp = [&](const char *text, int before) {
        QString on;
        Desktop::Until([&] {
            on = game.Keyboard();
            return (game.Count(title(text)) > before && !on.isEmpty() && on != mainSurface) || !game.Running();
        }, 30000);
        return game.Running() && on != mainSurface ? on : QString();
    };
    // The compositor lets a closed box fade out before it gives the keyboard on; waited for.
    auto keyboardBack = [&] {
        return Desktop::Until([&] { return game.Keyboard() == mainSurface || !game.Running(); }, 20000) && game.Running();
    };
    auto field = [&](const std::function<bool(const Field &)> &condition, int milliseconds = 30000) {
        Field f;
        Desktop::Until([&] {
            f = FieldOn(weston.Shot(), main);
            return f.valid && condition(f);
        }, milliseconds);
        return f;
    };
    // A piece just come in, whatever lies on the floor.
    auto freshPiece = [](const Field &seen) { return seen.CountInRows(1, 3) == 4 && seen.CountInRows(4, 16) == 0; };

    // "Nybörjare", where gravity needs twenty seconds for the field.
    ASSERT_TRUE(ChooseBeginner());
    ASSERT_TRUE(keyboardBack()) << "the menu kept the keyboard";

    // F2, Ja: the question gives the keyboard back, and the piece is in sight.
    int asked = game.Count(title("Nytt..."));
    ASSERT_TRUE(KeysTo(mainSurface, {QStringLiteral("F2")}));
    QString box = boxUp("Nytt...", asked);
    ASSERT_FALSE(box.isEmpty()) << "no new-game question:\n" << game.Log().right(2000).toStdString();
    ASSERT_TRUE(KeysTo(box, {QStringLiteral("Return")}));
    EXPECT_TRUE(keyboardBack()) << "the main window did not get the keyboard back after the new-game question";
    const Field first = field(freshPiece);
    ASSERT_EQ(first.Count(), 4) << first.Picture();

    // Down held: nothing falls until it is let go; then the piece drops to the floor.
    ASSERT_TRUE(KeysTo(mainSurface, {}));
    ASSERT_TRUE(weston.Hold(QStringLiteral("Down")));
    QThread::msleep(1500); // the player's hand
    const Field held = FieldOn(weston.Shot(), main);
    ASSERT_TRUE(weston.Release(QStringLiteral("Down")));
    EXPECT_EQ(held.CountInRows(8, 20), 0) << "the piece fell while Down was held:\n" << held.Picture();
    const Field dropped = field([](const Field &seen) { return seen.CountInRows(17, 20) == 4; }, FasterThanGravity);
    EXPECT_EQ(dropped.CountInRows(17, 20), 4) << "the release did not drop the piece:\n" << dropped.Picture();

    // F1: the pause box, and the keyboard back after it.
    asked = game.Count(title("Paus..."));
    ASSERT_TRUE(KeysTo(mainSurface, {QStringLiteral("F1")}));
    box = boxUp("Paus...", asked);
    ASSERT_FALSE(box.isEmpty()) << "no pause box";
    ASSERT_TRUE(KeysTo(box, {QStringLiteral("Return")}));
    EXPECT_TRUE(keyboardBack()) << "the main window did not get the keyboard back after the pause box";

    // Minimised from its title bar: the game waits until the player is back.
    const Field before = field(freshPiece);
    ASSERT_EQ(before.CountInRows(1, 16), 4) << before.Picture();
    weston.Click(QPoint(main.right() - 16 - 23 * 2, main.top() + 15));
    EXPECT_TRUE(Desktop::Until([&] { return Changed(desktop, weston.Shot()).isEmpty() || !game.Running(); }, 20000))
        << "the minimise button did not hide the main window";
    ASSERT_TRUE(game.Running()) << game.Log().right(2000).toStdString() << "\ncompositor: " << weston.Log();
    QThread::msleep(10000); // the player away: ten rows' worth of gravity, too few to land the piece
    asked = game.Count(title("Paus..."));
    // The compositor's window switcher, which is its own: no surface of the game's to wait for.
    // Super is let go after Tab, which makes the switch.
    ASSERT_TRUE(weston.Press({QStringLiteral("super+Tab")}));
    box = boxUp("Paus...", asked);
    ASSERT_FALSE(box.isEmpty()) << "no pause box on the way back:\n" << game.Log().right(2000).toStdString();
    ASSERT_TRUE(KeysTo(box, {QStringLiteral("Return")}));
    EXPECT_TRUE(keyboardBack()) << "the main window did not get the keyboard back after the pause box";
    const Field back = field([](const Field &seen) { return seen.CountInRows(1, 16) == 4; });
    // The compositor's fade of the closed box and the pictures taken run on the game's clock.
    EXPECT_LE(back.TopRow(), before.TopRow() + 5) << "the piece fell while the game was minimised:\n"
                                                  << before.Picture() << "\n" << back.Picture();
    EXPECT_EQ(back.CountInRows(17, 20), before.CountInRows(17, 20)) << "a piece landed while the game was minimised:\n"
                                                                     << before.Picture() << "\n" << back.Picture();

    // Piece after piece dropped until the game ends: its result box takes the keyboard.
    const int results = game.Count(title("Kvadrol"));
    EXPECT_TRUE(Desktop::Until([&] {
        if (game.Count(title("Kvadrol")) > results || !game.Running())
            return true;
        if (game.Keyboard() == mainSurface)
            weston.Press({QStringLiteral("Down")});
        return false;
    }, 180000)) << "the game did not end:\n" << FieldOn(weston.Shot(), main).Picture();
    box = boxUp("Kvadrol", results);
    ASSERT_FALSE(box.isEmpty()) << "no result box";
    ASSERT_TRUE(KeysTo(box, {QStringLiteral("Return")}));

    // The name prompt, the name keyed letter by letter, and exactly that name in the table on
    // disk (the compositor's clipboard is not the X server's, so the box is read back from there).
    box = boxUp("Grattis!", 0);
    ASSERT_FALSE(box.isEmpty()) << "no name prompt";
    ASSERT_TRUE(KeysTo(box, {QStringLiteral("ctrl+a"), QStringLiteral("shift+w"), QStringLiteral("e"), QStringLiteral("n"),
                             QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("l"), QStringLiteral("a"),
                             QStringLiteral("Return")}));
    QByteArray table;
    EXPECT_TRUE(Desktop::Until([&] {
        QFile ini(game.Ini());
        table = ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
        const qsizetype section = table.indexOf("[Beginner]");
        const QByteArray beginner = section < 0 ? QByteArray() : table.mid(section).split('[').value(1);
        return beginner.contains("name1=Wendela\r\n");
    }, 20000)) << table.toStdString();
    EXPECT_TRUE(Desktop::Until([&] { return game.Count(title("Hiscore")) > 0; }, 20000)) << "the table did not come up";
    EXPECT_TRUE(game.Running()) << game.Log().right(300).toStdString() << "\ncompositor: " << weston.Log();
    EXPECT_FALSE(game.Log().contains(QStringLiteral("Protocol error"))) << game.Log().right(2000).toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Desktop);
    return kvd::test::RunAllTests();
}
