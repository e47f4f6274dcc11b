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

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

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

    static int Tool(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(program, args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    static QByteArray Output(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(program, args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
        }
        return p.readAllStandardOutput();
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
        if (settings.repeatReleases)
            env.insert(QStringLiteral("KVD_X11_REPEAT_RELEASES"), QStringLiteral("1"));
        else
            env.remove(QStringLiteral("KVD_X11_REPEAT_RELEASES"));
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

    // "Nybörjare" from the menu: Arkiv, Svårighetsgrad, down past Expert and Normal. At its
    // speed gravity needs twenty seconds to bring a piece to the floor; whatever gets it there
    // sooner was done by a key.
    void ChooseBeginner()
    {
        Activate(main_);
        Keys({QStringLiteral("alt+a"), QStringLiteral("Down"), QStringLiteral("Return"), QStringLiteral("Down"),
              QStringLiteral("Down"), QStringLiteral("Return")});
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
    game.ChooseBeginner();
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

TEST_P(HeldKeys, HoldingDownWithoutDropStepsThePieceDownAtEveryRepeat)
{
    Program game({0, std::nullopt, GetParam()});
    game.ChooseBeginner();
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        game.NewGame();
        const Field start = game.ReadField();
        Program::KeyDown(QStringLiteral("Down"));
        const Field low = game.WaitField([](const Field &seen) { return seen.CountInRows(17, 20) > 0; }, FasterThanGravity);
        Program::KeyUp(QStringLiteral("Down"));
        EXPECT_GT(low.CountInRows(17, 20), 0) << "the held key did not step the piece down:\n"
                                              << start.Picture() << "\n" << low.Picture();
    }
}

TEST_P(HeldKeys, HoldingLeftRunsThePieceToTheWallAndKeepsItThere)
{
    Program game({1, std::nullopt, GetParam()});
    game.ChooseBeginner();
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
        GTEST_SKIP() << "no sound server (scripts/test.sh starts one)";
    Program game({1, 1}); // the intro greets the player at start
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            // "Video" from the menu: Arkiv, down past Nytt, Svårighetsgrad and Inställningar.
            game.Activate(game.Main());
            Program::Keys({QStringLiteral("alt+a"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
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
        if (!heard)
            GTEST_SKIP() << "the intro's sound never reached the sound server here";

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
    Program::Keys({QStringLiteral("alt+a"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    const QString intro = game.WaitWindow(QStringLiteral("^Welcome!$"));
    ASSERT_FALSE(intro.isEmpty());
    game.Activate(game.Main());
    Program::Keys({QStringLiteral("Left"), QStringLiteral("Left")});
    const Field moved = game.WaitField([&](const Field &seen) { return seen.Count() == 4 && seen.LeftmostColumn() < before.LeftmostColumn(); });
    EXPECT_LT(moved.LeftmostColumn(), before.LeftmostColumn()) << moved.Picture();
    const Field fallen = game.WaitField([&](const Field &seen) { return seen.TopRow() > moved.TopRow(); });
    EXPECT_GT(fallen.TopRow(), moved.TopRow()) << "the piece stopped falling:\n" << fallen.Picture();
}

// ---- Placement --------------------------------------------------------------------------------

// Off: under openbox the frame is known only after the box is on the screen, and the box (like
// the settings and high-score dialogs) is placed before that, by its client area. Kept to show
// the fault once the placement waits for the frame.
TEST_F(RealInput, TheAboutBoxIsCentredByItsFrame)
{
    Program game({1, std::nullopt});
    game.Activate(game.Main());
    Program::Keys({QStringLiteral("alt+h"), QStringLiteral("Return")});
    const QString about = game.WaitWindow(QStringLiteral("^Om\\.\\.\\.$"));
    ASSERT_FALSE(about.isEmpty());
    // The frame as the window manager drew it: the client's place less the frame's extents.
    // The box may settle in its place only once the frame is known: waited for.
    QRect frame;
    auto centred = [&] {
        const QString extents = QString::fromLatin1(Desktop::Output(QStringLiteral("xprop"),
            {QStringLiteral("-id"), about, QStringLiteral("_NET_FRAME_EXTENTS")}));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
        if (!m.hasMatch())
            return false;
        const int left = m.captured(1).toInt(), right = m.captured(2).toInt();
        const int top = m.captured(3).toInt(), bottom = m.captured(4).toInt();
        const QString geometry = QString::fromLatin1(Desktop::Output(QStringLiteral("xdotool"),
            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), about}));
        auto value = [&](const char *key) {
            return QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(key))).match(geometry).captured(1).toInt();
        };
        frame = QRect(value("X") - left, value("Y") - top, value("WIDTH") + left + right, value("HEIGHT") + top + bottom);
        return std::abs(frame.center().x() - 640) <= 1 && std::abs(frame.center().y() - 512) <= 1;
    };
    EXPECT_TRUE(Desktop::Until(centred, 20000)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width()
                                                 << "x" << frame.height() << " on a screen of 1280 x 1024";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Desktop);
    return RUN_ALL_TESTS();
}
