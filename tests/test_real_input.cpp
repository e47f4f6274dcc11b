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

    static std::pair<int, QByteArray> Run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(program, args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return {-1, p.readAllStandardOutput()};
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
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

    // Gives a window the focus through the window manager, as a click on it would.
    void Activate(const QString &window)
    {
        Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        Desktop::Until([&] {
            return QString::fromLatin1(Desktop::Output(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})).trimmed() == window;
        }, 20000);
    }

    // Real key events through the X server's test extension, to whatever has the focus.
    static void Keys(const QStringList &args)
    {
        QStringList all{QStringLiteral("--delay"), QStringLiteral("40")};
        for (const QString &a : args)
            all << a;
        Desktop::Tool(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + all);
    }
    static void KeyDown(const QString &key) { Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("keydown"), key}); }
    static void KeyUp(const QString &key) { Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), key}); }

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
    // picks the command there, once the menu is on screen. Keys that come before a menu is up
    // go to the window behind it, where they do nothing, so the menu is asked for again until it
    // opens.
    void Menu(const QString &opening, const QStringList &then)
    {
        Activate(main_);
        const qsizetype base = Shown();
        bool open = false;
        for (int attempt = 0; attempt < 3 && !open; ++attempt) {
            Keys({opening});
            open = ShownBecomes(base + 1);
        }
        ASSERT_TRUE(open) << "the menu of " << opening.toStdString() << " did not open";
        Keys(then);
    }

    // "Nybörjare" from the menu: Arkiv, Svårighetsgrad, down past Expert and Normal, each menu
    // keyed once it is up. At its speed gravity needs twenty seconds to bring a piece to the
    // floor; whatever gets it there sooner was done by a key.
    void ChooseBeginner()
    {
        const qsizetype base = Shown();
        ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("alt+a"), {QStringLiteral("Down"), QStringLiteral("Return")}));
        ASSERT_TRUE(ShownBecomes(base + 2)) << "the level menu did not open";
        Keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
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
        Activate(main_);
        Keys({QStringLiteral("F2")});
        const QString question = WaitWindow(QStringLiteral("^Nytt\\.\\.\\.$"));
        Activate(question);
        Keys({QStringLiteral("Return")});
        ASSERT_TRUE(WaitGone(QStringLiteral("^Nytt\\.\\.\\.$")));
        const Field f = WaitField([](const Field &seen) { return seen.Count() == 4 && seen.TopRow() <= 2; });
        ASSERT_EQ(f.Count(), 4) << f.Picture();
        Activate(main_);
    }

private:
    QTemporaryDir root_;
    QString folder_;
    QString home_;
    QProcess process_;
    QString main_;
};

class RealInput : public ::testing::Test {};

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
        game.NewGame();
        Program::KeyDown(QStringLiteral("Down"));
        // The player's hand: held for a second and a half, many repeats long.
        QThread::msleep(1500);
        const Field held = game.ReadField();
        EXPECT_LE(held.Count(), 4) << "pieces fell while Down was held:\n" << held.Picture();
        EXPECT_EQ(held.CountInRows(8, 20), 0) << "the piece fell while Down was held:\n" << held.Picture();
        Program::KeyUp(QStringLiteral("Down"));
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
        game.NewGame();
        const Field start = game.ReadField();
        std::set<int> rowsSeen;
        bool rose = false;
        int lastTop = start.TopRow();
        Program::KeyDown(QStringLiteral("Down"));
        const Field low = game.WaitField([&](const Field &seen) {
            if (seen.Count() == 4) {
                rose = rose || seen.TopRow() < lastTop;
                lastTop = seen.TopRow();
                rowsSeen.insert(seen.TopRow());
            }
            return seen.CountInRows(17, 20) > 0;
        }, FasterThanGravity);
        Program::KeyUp(QStringLiteral("Down"));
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
        game.NewGame();
        Program::KeyDown(QStringLiteral("Left"));
        const Field wall = game.WaitField([](const Field &seen) { return seen.LeftmostColumn() == 1; });
        EXPECT_EQ(wall.LeftmostColumn(), 1) << wall.Picture();
        QThread::msleep(600); // held on against the wall
        const Field still = game.ReadField();
        EXPECT_EQ(still.LeftmostColumn(), 1) << still.Picture();
        EXPECT_EQ(still.Count(), 4) << still.Picture();
        Program::KeyUp(QStringLiteral("Left"));
    }
}

INSTANTIATE_TEST_SUITE_P(Server, HeldKeys, ::testing::Values(false, true),
                         [](const auto &param) { return std::string(param.param ? "WithReleases" : "Detectable"); });

// ---- Shortcuts from every window --------------------------------------------------------------

TEST_F(RealInput, F2AsksForANewGameFromTheHighScoreTableAfterAGameOver)
{
    Program game({1, std::nullopt});
    game.NewGame();
    // Drop piece after piece in the middle until the field is full.
    QString prompt;
    for (int i = 0; i < 200 && prompt.isEmpty(); ++i) {
        const QStringList boxes = game.Windows(QStringLiteral("^Kvadrol$"));
        for (const QString &box : boxes)
            if (box != game.Main()) { // the result box has the program's own caption
                game.Activate(box);
                Program::Keys({QStringLiteral("Return")});
            }
        const QStringList prompts = game.Windows(QStringLiteral("^Grattis!$"));
        if (!prompts.isEmpty()) {
            prompt = prompts.first();
            break;
        }
        if (boxes.size() <= 1) {
            game.Activate(game.Main());
            Program::Keys({QStringLiteral("Down")});
        }
    }
    ASSERT_FALSE(prompt.isEmpty()) << "the game did not end";
    game.Activate(prompt);
    Program::Keys({QStringLiteral("Return")});
    const QString table = game.WaitWindow(QStringLiteral("^Hiscore$"));
    ASSERT_FALSE(table.isEmpty());
    game.Activate(table);
    Program::Keys({QStringLiteral("F2")});
    const QString question = game.WaitWindow(QStringLiteral("^Nytt\\.\\.\\.$"));
    ASSERT_FALSE(question.isEmpty()) << "F2 did nothing from the high-score table";
    game.Activate(question);
    Program::Keys({QStringLiteral("Escape")});
    EXPECT_TRUE(game.WaitGone(QStringLiteral("^Nytt\\.\\.\\.$")));
}

TEST_F(RealInput, F1PausesFromTheMusicDialogAndNeitherKeyActsPastAModalBox)
{
    Program game({1, std::nullopt});
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        game.NewGame();
        Program::Keys({QStringLiteral("alt+l")});
        const QString music = game.WaitWindow(QStringLiteral("^Ljud$"));
        ASSERT_FALSE(music.isEmpty());
        game.Activate(music);
        Program::Keys({QStringLiteral("F1")});
        const QString pause = game.WaitWindow(QStringLiteral("^Paus\\.\\.\\.$"));
        ASSERT_FALSE(pause.isEmpty()) << "F1 did nothing from the music dialog";
        // The pause box holds F2 back: Return then closes the box, after F2 has been handled.
        game.Activate(pause);
        Program::Keys({QStringLiteral("F2"), QStringLiteral("Return")});
        EXPECT_TRUE(game.WaitGone(QStringLiteral("^Paus\\.\\.\\.$"))) << "something came up over the pause box";
        EXPECT_TRUE(game.Windows(QStringLiteral("^Nytt\\.\\.\\.$")).isEmpty()) << "F2 acted behind the pause box";

        // The new-game question holds F1 back in the same way.
        game.Activate(music);
        Program::Keys({QStringLiteral("F2")});
        const QString question = game.WaitWindow(QStringLiteral("^Nytt\\.\\.\\.$"));
        ASSERT_FALSE(question.isEmpty()) << "F2 did nothing from the music dialog";
        game.Activate(question);
        Program::Keys({QStringLiteral("F1"), QStringLiteral("Escape")});
        EXPECT_TRUE(game.WaitGone(QStringLiteral("^Nytt\\.\\.\\.$")));
        EXPECT_TRUE(game.Windows(QStringLiteral("^Paus\\.\\.\\.$")).isEmpty()) << "F1 acted behind the question";

        // Close the music dialog with its OK button, which has the focus when it is first shown.
        game.Activate(music);
        Program::Keys({QStringLiteral("alt+F4")});
        EXPECT_TRUE(game.WaitGone(QStringLiteral("^Ljud$")));
    }
}

// ---- The music dialog -------------------------------------------------------------------------

TEST_F(RealInput, ANameTypedIntoTheMusicDialogAndEnterOpenNoFileDialog)
{
    Program game({1, std::nullopt});
    game.NewGame();
    Program::Keys({QStringLiteral("alt+l")});
    const QString music = game.WaitWindow(QStringLiteral("^Ljud$"));
    ASSERT_FALSE(music.isEmpty());
    game.Activate(music);
    // From "OK" past the check box and the list into the edit box.
    Program::Keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab")});
    Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("visa.mid")});
    Program::Keys({QStringLiteral("Return")});
    // F1 answers after Return has been handled; a file dialog would have taken it instead.
    Program::Keys({QStringLiteral("F1")});
    const QString pause = game.WaitWindow(QStringLiteral("^Paus\\.\\.\\.$"));
    EXPECT_FALSE(pause.isEmpty()) << "the pause box did not come: a file dialog holds the keys";
    QStringList others;
    for (const QString &w : game.Windows(QStringLiteral(".")))
        if (w != game.Main() && w != music && w != pause)
            others << Desktop::Output(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), w}).trimmed();
    EXPECT_TRUE(others.isEmpty()) << "other windows came up: " << others.join(QStringLiteral(", ")).toStdString();
}

// ---- The intro --------------------------------------------------------------------------------

// The sink input that a process plays into, or -1.
int StreamOf(qint64 pid)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    p.waitForFinished(20000);
    const QString list = QString::fromUtf8(p.readAllStandardOutput());
    const QString mark = QStringLiteral("application.process.id = \"%1\"").arg(pid);
    for (const QString &block : list.split(QStringLiteral("Sink Input #"), Qt::SkipEmptyParts))
        if (block.contains(mark))
            return block.section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
    return -1;
}

TEST_F(RealInput, EscOnTheIntroSilencesItsSoundAtOnce)
{
    if (QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("info")}) != 0)
        KVD_SKIP_OR_FAIL("no sound server (scripts/test.sh starts one)");
    Program game({1, 1}); // the intro greets the player at start
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            // "Video" from the menu: Arkiv, down past Nytt, Svårighetsgrad and Inställningar.
            ASSERT_NO_FATAL_FAILURE(game.Menu(QStringLiteral("alt+a"), {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}));
        }
        const QString intro = game.WaitWindow(QStringLiteral("^Welcome!$"));
        ASSERT_FALSE(intro.isEmpty());
        int stream = -1;
        ASSERT_TRUE(Desktop::Until([&] { return (stream = StreamOf(game.Pid())) >= 0; }, 60000)) << "the intro is never heard";

        // Listen to the program's own stream; each piece is stamped when it comes.
        QProcess listen;
        listen.start(QStringLiteral("parec"), {QStringLiteral("--monitor-stream=%1").arg(stream), QStringLiteral("--format=float32le"),
                                               QStringLiteral("--rate=44100"), QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                                               QStringLiteral("--latency-msec=10")});
        ASSERT_TRUE(listen.waitForStarted(20000));
        QElapsedTimer clock;
        clock.start();
        auto peakOfNext = [&](int milliseconds) {
            float peak = 0;
            if (listen.waitForReadyRead(milliseconds)) {
                const QByteArray data = listen.readAllStandardOutput();
                const auto *samples = reinterpret_cast<const float *>(data.constData());
                for (qsizetype i = 0; i < data.size() / qsizetype(sizeof(float)); ++i)
                    peak = std::max(peak, std::fabs(samples[i]));
            }
            return peak;
        };
        bool heard = false;
        while (!heard && clock.elapsed() < 30000)
            heard = peakOfNext(1000) > 0.01f;
        // The server is up and the stream is there: an intro that stays silent is the fault.
        ASSERT_TRUE(heard) << "the intro's stream carried no sound for 30 s";

        game.Activate(intro);
        Program::Keys({QStringLiteral("Escape")});
        clock.restart();
        float late = 0;
        while (clock.elapsed() < 1500) {
            const float peak = peakOfNext(100);
            if (clock.elapsed() > 300)
                late = std::max(late, peak);
        }
        EXPECT_LT(late, 0.001f) << "still heard more than 300 ms after Esc";
        EXPECT_TRUE(game.WaitGone(QStringLiteral("^Welcome!$")));
        listen.kill();
        listen.waitForFinished();
    }
}

TEST_F(RealInput, TheGameFallsAndSteersWhileTheIntroLoadsTheFirstTime)
{
    Program game({1, std::nullopt});
    game.NewGame();
    const Field before = game.ReadField();
    // "Video" from the menu, the first in this run: the media module and its back-end load now.
    ASSERT_NO_FATAL_FAILURE(game.Menu(QStringLiteral("alt+a"), {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}));
    const QString intro = game.WaitWindow(QStringLiteral("^Welcome!$"));
    ASSERT_FALSE(intro.isEmpty());
    game.Activate(game.Main());
    Program::Keys({QStringLiteral("Left"), QStringLiteral("Left")});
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

// Drops piece after piece until the game ends; the result box that says so (the program's own
// caption on a window that is not the main one), or nothing.
QString DropUntilTheEnd(Program &game)
{
    game.Activate(game.Main());
    for (int i = 0; i < 300; ++i) {
        for (const QString &box : game.Windows(QStringLiteral("^Kvadrol$")))
            if (box != game.Main())
                return box;
        Program::Keys({QStringLiteral("Down")});
    }
    return {};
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
            game.Activate(game.Main());
            Program::Keys(c.keys);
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
        QRect moved;
        Desktop::Until([&] { moved = FrameOf(window); return moved.isValid() && moved.topLeft() != frame.topLeft(); }, 20000);
        game.Activate(window);
        Program::Keys({QStringLiteral("alt+F4")});
        ASSERT_TRUE(game.WaitGone(c.title));
        game.Activate(game.Main());
        Program::Keys(c.keys);
        const QString again = game.WaitWindow(c.title);
        ASSERT_FALSE(again.isEmpty());
        QRect shown;
        EXPECT_TRUE(Desktop::Until([&] { shown = FrameOf(again); return shown == moved; }, 20000))
            << "left at " << Describe(moved) << ", shown again at " << Describe(shown);
        game.Activate(again);
        Program::Keys({QStringLiteral("alt+F4")});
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
    game.NewGame();
    QString result = DropUntilTheEnd(game);
    ASSERT_FALSE(result.isEmpty()) << "the game did not end";
    game.Activate(result);
    Program::Keys({QStringLiteral("Return")});
    QString prompt = game.WaitWindow(QStringLiteral("^Grattis!$"));
    ASSERT_FALSE(prompt.isEmpty());
    game.Activate(prompt);
    Program::Keys({QStringLiteral("Return")});
    const QString table = game.WaitWindow(QStringLiteral("^Hiscore$"));
    ASSERT_FALSE(table.isEmpty());
    game.Activate(table);
    const QImage before = Program::Shot(table);

    Program::Keys({QStringLiteral("F2")});
    const QString question = game.WaitWindow(QStringLiteral("^Nytt\\.\\.\\.$"));
    ASSERT_FALSE(question.isEmpty());
    EXPECT_TRUE(Above(question, table)) << "the question opened beneath the table";
    game.Activate(question);
    Program::Keys({QStringLiteral("Return")});
    ASSERT_TRUE(game.WaitGone(QStringLiteral("^Nytt\\.\\.\\.$")));

    result = DropUntilTheEnd(game);
    ASSERT_FALSE(result.isEmpty()) << "the second game did not end";
    EXPECT_TRUE(Above(result, table)) << "the result box opened beneath the table";
    game.Activate(result);
    Program::Keys({QStringLiteral("Return")});
    prompt = game.WaitWindow(QStringLiteral("^Grattis!$"));
    ASSERT_FALSE(prompt.isEmpty()) << "the second result did not enter the table";
    EXPECT_TRUE(Above(prompt, table)) << "the name prompt opened beneath the table";
    game.Activate(prompt);
    Program::Keys({QStringLiteral("ctrl+a")});
    Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Wendela")});
    Program::Keys({QStringLiteral("Return")});
    ASSERT_TRUE(game.WaitGone(QStringLiteral("^Grattis!$")));

    // The same table, with the focus as before: only what it shows may differ.
    game.Activate(table);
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
    game.NewGame();
    const Field before = game.ReadField();
    ASSERT_EQ(Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"), game.Main()}), 0);
    // The player away: five rows' worth of gravity at this level.
    QThread::msleep(5000);
    // Nothing of the game is on the desktop meanwhile: the box waits for the player's return.
    EXPECT_TRUE(game.Windows(QStringLiteral(".")).isEmpty()) << "a window of the game came up while it was minimised";
    Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), game.Main()});
    const QString pause = game.WaitWindow(QStringLiteral("^Paus\\.\\.\\.$"));
    ASSERT_FALSE(pause.isEmpty()) << "no pause box on the way back";
    game.Activate(pause);
    Program::Keys({QStringLiteral("Return")});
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

    // Keys go to the compositor's window, which passes them on to its focused client.
    void Focus() const { Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_}); }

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
    }

    Weston weston;
    QImage desktop;
    std::optional<WaylandGame> started;
    QRect main;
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
        weston.Focus();
        Program::Keys(keys);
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
    QString mainSurface;
    ASSERT_TRUE(Desktop::Until([&] { return !(mainSurface = game.Keyboard()).isEmpty(); }, 20000))
        << "the main window did not get the keyboard at its start";

    auto title = [](const char *text) { return QStringLiteral("set_title(\"%1\")").arg(QLatin1String(text)); };
    // A box of the given title has come up since `before` of them, and has the keyboard.
    auto boxUp = [&](const char *text, int before) {
        return Desktop::Until([&] {
            const QString on = game.Keyboard();
            return (game.Count(title(text)) > before && !on.isEmpty() && on != mainSurface) || !game.Running();
        }, 30000) && game.Running();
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
    weston.Focus();
    Program::Keys({QStringLiteral("alt+a"), QStringLiteral("Down"), QStringLiteral("Return"), QStringLiteral("Down"),
                   QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(keyboardBack()) << "the menu kept the keyboard";

    // F2, Ja: the question gives the keyboard back, and the piece is in sight.
    int asked = game.Count(title("Nytt..."));
    Program::Keys({QStringLiteral("F2")});
    ASSERT_TRUE(boxUp("Nytt...", asked)) << "no new-game question:\n" << game.Log().right(2000).toStdString();
    Program::Keys({QStringLiteral("Return")});
    EXPECT_TRUE(keyboardBack()) << "the main window did not get the keyboard back after the new-game question";
    const Field first = field(freshPiece);
    ASSERT_EQ(first.Count(), 4) << first.Picture();

    // Down held: nothing falls until it is let go; then the piece drops to the floor.
    Program::KeyDown(QStringLiteral("Down"));
    QThread::msleep(1500); // the player's hand
    const Field held = FieldOn(weston.Shot(), main);
    Program::KeyUp(QStringLiteral("Down"));
    EXPECT_EQ(held.CountInRows(8, 20), 0) << "the piece fell while Down was held:\n" << held.Picture();
    const Field dropped = field([](const Field &seen) { return seen.CountInRows(17, 20) == 4; }, FasterThanGravity);
    EXPECT_EQ(dropped.CountInRows(17, 20), 4) << "the release did not drop the piece:\n" << dropped.Picture();

    // F1: the pause box, and the keyboard back after it.
    asked = game.Count(title("Paus..."));
    Program::Keys({QStringLiteral("F1")});
    ASSERT_TRUE(boxUp("Paus...", asked)) << "no pause box";
    Program::Keys({QStringLiteral("Return")});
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
    Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("super")});
    Program::Keys({QStringLiteral("Tab")});
    Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("super")});
    ASSERT_TRUE(boxUp("Paus...", asked)) << "no pause box on the way back:\n" << game.Log().right(2000).toStdString();
    Program::Keys({QStringLiteral("Return")});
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
            Program::Keys({QStringLiteral("Down")});
        return false;
    }, 180000)) << "the game did not end:\n" << FieldOn(weston.Shot(), main).Picture();
    ASSERT_TRUE(boxUp("Kvadrol", results)) << "no result box";
    Program::Keys({QStringLiteral("Return")});

    // The name prompt, and the name in the table on disk.
    ASSERT_TRUE(boxUp("Grattis!", 0)) << "no name prompt";
    Program::Keys({QStringLiteral("ctrl+a")});
    Desktop::Tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Wendela")});
    Program::Keys({QStringLiteral("Return")});
    QByteArray table;
    EXPECT_TRUE(Desktop::Until([&] {
        QFile ini(game.Ini());
        table = ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
        const qsizetype section = table.indexOf("[Beginner]");
        const QByteArray beginner = section < 0 ? QByteArray() : table.mid(section).split('[').value(1);
        return beginner.contains("name1=Wendela");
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
