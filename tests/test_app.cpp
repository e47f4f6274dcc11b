// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on the offscreen platform: its layout and menu, the choice by colour depth,
// and the game's states driven through the window's real handlers, with the real dialogs
// beside it. Boxes are answered by a scripted Prompts, which records what each box said: all
// that these tests judge of them (the real boxes are read and answered in test_app_boxes and
// test_app_states). The clock is a fake, so nothing waits for a person or for real time.
#include "app/main.h"
#include "tests/test_kit_clock.h"
#include "core/prompts.h"
#include "app/startup.h"
#include "media/about.h"
#include "media/midiSel.h"
#include "media/splash.h"
#include "records/hiscore.h"
#include "records/settings.h"
#include "render/imageview.h"
#include "tests/test_music_fixtures.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace kvd;

namespace {

using test::ScriptedPrompts;

using test::SteppingClock;

QString IniPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kvdhigh.ini");
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(IniPath());
        SetPrompts(&prompts);
    }
    void TearDown() override
    {
        windows.reset();
        SetPrompts(nullptr);
        QFile::remove(IniPath());
    }

    // The main window and its dialogs as the program makes them.
    Tmain1 &Make(std::optional<std::string> depth = std::string("24"))
    {
        Tmain1::Options options;
        options.depthProbe = [depth] { return depth; };
        options.clock = &clock;
        windows = CreateWindows(options);
        return *windows->main1;
    }

    Tmain1 &Started()
    {
        Tmain1 &w = Make();
        w.Nytt1Click();
        EXPECT_EQ(w.Flags().GameActive, 1);
        return w;
    }

    ScriptedPrompts prompts;
    SteppingClock clock;
    std::unique_ptr<Windows> windows;
};

// The menu commands that open a dialog, each with the dialog it opens.
struct DialogCommand {
    QAction *Tmain1::*command;
    QWidget *Tmain1::*dialog;
};
const DialogCommand kDialogCommands[] = {
    {&Tmain1::Ljud1, &Tmain1::music1},
    {&Tmain1::Hiscore1, &Tmain1::hiscore1},
    {&Tmain1::Instllningar1, &Tmain1::settings1},
    {&Tmain1::Om1, &Tmain1::AboutBox},
};

int RightEdge(const QLabel *label)
{
    return label->x() + label->width();
}

// Real key events sent to the window: its own keyPressEvent and keyReleaseEvent run, where the
// held-key logic lives, not only the handlers behind them.
void Press(QWidget &window, Qt::Key key) { QTest::keyPress(&window, key); }
void Release(QWidget &window, Qt::Key key) { QTest::keyRelease(&window, key); }
void Tap(QWidget &window, Qt::Key key) { QTest::keyClick(&window, key); }

// After a dialog of a running game closes, keys move nothing until the next tick, which clears
// its mark; then they move the piece again.
void ExpectKeysWaitForTheNextTick(Tmain1 &w)
{
    const auto x = w.State().PieceX;
    Tap(w, Qt::Key_Left);
    EXPECT_EQ(w.State().PieceX, x) << "keys act before the next tick";
    w.Timer1Timer();
    EXPECT_EQ(w.Flags().DialogOpen, 0);
    Tap(w, Qt::Key_Left);
    EXPECT_NE(w.State().PieceX, x) << "keys still ignored after the tick";
}

} // namespace

TEST_F(MainWindow, LayoutAtStart)
{
    Tmain1 &w = Make();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kvadrol"));
    EXPECT_EQ(w.Client->size(), QSize(438, 367));
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "the window can be resized";
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w.windowIcon().isNull());

    EXPECT_EQ(w.Image10->geometry(), QRect(8, 8, 160, 320));
    EXPECT_EQ(w.Image11->geometry(), QRect(184, 8, 96, 96));
    EXPECT_EQ(w.Bevel1->geometry(), QRect(7, 7, 162, 322));
    EXPECT_EQ(w.Bevel2->geometry(), QRect(183, 7, 98, 98));
    EXPECT_EQ(w.Panel1->geometry(), QRect(296, 8, 137, 113));
    EXPECT_EQ(w.Image9->geometry(), QRect(184, 128, 136, 200));
    // Before the first game the views have no picture and show the window's background.
    EXPECT_TRUE(w.Image10->Picture().isNull());
    EXPECT_TRUE(w.Image11->Picture().isNull());

    struct Row {
        QLabel *label;
        const char *text;
        int left;
        int top;
    };
    const Row rows[] = {
        {w.Label4, "Poäng:", 8, 16},   {w.Label5, "Rader:", 8, 40},  {w.Label6, "Svårighet:", 8, 64},
        {w.Label8, "Musik:", 8, 88},   {w.Label7, nullptr, 320, 352}, {w.Label12, "Byggår: 1555-1561", 192, 328},
    };
    for (const Row &row : rows) {
        if (row.text) {
            EXPECT_EQ(row.label->text(), QString::fromUtf8(row.text));
        }
        EXPECT_EQ(row.label->pos(), QPoint(row.left, row.top)) << row.label->text().toStdString();
    }
    for (QLabel *value : {w.Label1, w.Label2, w.Label3, w.Label9})
        EXPECT_EQ(RightEdge(value), 120) << value->text().toStdString();
    EXPECT_EQ(w.Label1->text(), QStringLiteral("0"));
    EXPECT_EQ(w.Label2->text(), QStringLiteral("0"));
    EXPECT_EQ(w.Label3->text(), QStringLiteral("Normal"));
    EXPECT_EQ(w.Label9->text(), QStringLiteral("Ingen"));
    EXPECT_TRUE(w.Label1->font().bold());
    EXPECT_FALSE(w.Label3->font().bold());

    EXPECT_EQ(w.Image9->toolTip(), QStringLiteral("Vasilijkatedralen är 57 meter hög"));
    EXPECT_EQ(w.Image9->toolTipDuration(), 5000);
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(MainWindow, ValueLabelsKeepTheirRightEdgeAsTheyGrow)
{
    Tmain1 &w = Make();
    for (const char *text : {"7", "1234567", "0", "Nybörjare", "en_mycket_lang_fil.mid"}) {
        Tmain1::SetCaption(w.Label1, QString::fromUtf8(text));
        Tmain1::SetCaption(w.Label9, QString::fromUtf8(text));
        EXPECT_EQ(RightEdge(w.Label1), 120) << text;
        EXPECT_EQ(RightEdge(w.Label9), 120) << text;
        EXPECT_GE(w.Label9->width(), w.Label9->fontMetrics().horizontalAdvance(QString::fromUtf8(text)));
    }
}

TEST_F(MainWindow, MenuAsLaidOut)
{
    Tmain1 &w = Make();
    QList<QAction *> bar = w.menuBar()->actions();
    ASSERT_EQ(bar.size(), 4);
    EXPECT_EQ(bar[0]->text(), QStringLiteral("&Arkiv"));
    EXPECT_EQ(bar[1], w.Ljud1);
    EXPECT_EQ(bar[2], w.Paus1);
    EXPECT_EQ(bar[3]->text(), QStringLiteral("&Hjälp"));
    EXPECT_EQ(w.Ljud1->menu(), nullptr);
    EXPECT_EQ(w.Paus1->menu(), nullptr);

    QList<QAction *> arkiv = w.Arkiv1->actions();
    ASSERT_EQ(arkiv.size(), 7);
    EXPECT_EQ(arkiv[0], w.Nytt1);
    EXPECT_EQ(arkiv[1]->menu(), w.Svrighetsgrad1);
    EXPECT_EQ(arkiv[2], w.Instllningar1);
    EXPECT_EQ(arkiv[3], w.Video1);
    EXPECT_EQ(arkiv[4], w.Hiscore1);
    EXPECT_TRUE(arkiv[5]->isSeparator());
    EXPECT_EQ(arkiv[6], w.Avsluta1);
    EXPECT_EQ(w.Svrighetsgrad1->title(), QStringLiteral("&Svårighetsgrad"));
    EXPECT_EQ(w.Svrighetsgrad1->actions(), (QList<QAction *>{w.Expert1, w.Normal1, w.Nybrjare1}));
    EXPECT_EQ(w.Hjlp1->actions(), QList<QAction *>{w.Om1});

    struct Item {
        QAction *action;
        const char *caption;
        QKeySequence shortcut;
    };
    const Item items[] = {
        {w.Nytt1, "&Nytt...", QKeySequence(Qt::Key_F2)},    {w.Expert1, "&Expert", {}},
        {w.Normal1, "&Normal", {}},                           {w.Nybrjare1, "&Nybörjare", {}},
        {w.Instllningar1, "Inställningar...", {}},            {w.Video1, "Video", {}},
        {w.Hiscore1, "Hiscore...", {}},                       {w.Avsluta1, "&Avsluta", {}},
        {w.Ljud1, "&Ljud...", {}},                            {w.Paus1, "&Paus", QKeySequence(Qt::Key_F1)},
        {w.Om1, "&Om", {}},
    };
    for (const Item &item : items) {
        EXPECT_EQ(item.action->text(), QString::fromUtf8(item.caption));
        EXPECT_EQ(item.action->shortcut(), item.shortcut) << item.caption;
    }
}

TEST_F(MainWindow, DifficultyIsOneRadioGroupStartingOnNormal)
{
    Tmain1 &w = Make();
    EXPECT_TRUE(w.Normal1->isChecked());
    EXPECT_TRUE(w.Levels->isExclusive());
    for (QAction *level : {w.Expert1, w.Normal1, w.Nybrjare1})
        EXPECT_TRUE(level->isCheckable());
    w.Expert1->trigger();
    EXPECT_TRUE(w.Expert1->isChecked());
    EXPECT_FALSE(w.Normal1->isChecked());
    w.Nybrjare1->trigger();
    EXPECT_TRUE(w.Nybrjare1->isChecked());
    EXPECT_FALSE(w.Expert1->isChecked());
    EXPECT_EQ(w.CheckedLevel(), Level::Beginner);
}

struct DepthCase {
    std::optional<std::string> text;
    bool full;
    const char *error; // nullptr: no box
};

class DepthChoice : public MainWindow, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(DepthChoice, OneTileSetAndOnePicture)
{
    const DepthCase &c = GetParam();
    Tmain1 &w = Make(c.text);
    if (c.error) {
        ASSERT_EQ(prompts.errors.size(), 1u);
        EXPECT_EQ(prompts.errors[0], QString::fromUtf8(c.error));
    } else {
        EXPECT_TRUE(prompts.errors.empty());
    }
    Renderer &r = w.Render();
    ASSERT_NE(r.DrawFieldTile, nullptr);
    ASSERT_NE(r.DrawPreviewTile, nullptr);
    EXPECT_EQ(r.DrawFieldTile == &Renderer::DrawFieldTileFull, c.full);
    EXPECT_EQ(r.DrawPreviewTile == &Renderer::DrawPreviewTileFull, c.full);
    EXPECT_NE(w.Image9->isHidden(), w.Image19->isHidden()) << "exactly one picture is shown";
    EXPECT_EQ(!w.Image9->isHidden(), c.full);
    EXPECT_EQ(!w.Label12->isHidden(), c.full);
    // Both surfaces exist and are silver whatever happened.
    EXPECT_EQ(r.FieldBmp.size(), QSize(160, 320));
    EXPECT_EQ(r.FieldBmp.pixelColor(80, 160), QColor(192, 192, 192));
    EXPECT_EQ(r.PreviewBmp.size(), QSize(96, 96));
}

INSTANTIATE_TEST_SUITE_P(
    Depths, DepthChoice,
    ::testing::Values(DepthCase{"32", true, nullptr}, DepthCase{"24", true, nullptr}, DepthCase{"16", true, nullptr},
                      DepthCase{"15", false, nullptr}, DepthCase{"8", false, nullptr}, DepthCase{"4", false, nullptr},
                      DepthCase{std::nullopt, false, nullptr},
                      DepthCase{"", false, "'' is not a valid integer value"},
                      DepthCase{"abc", false, "'abc' is not a valid integer value"}));

// ---- States ---------------------------------------------------------------------------------

TEST_F(MainWindow, ArrowKeysDoNothingWhileIdle)
{
    Tmain1 &w = Make();
    const auto before = w.State().PieceX;
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        Tap(w, key);
    EXPECT_EQ(w.State().PieceX, before);
    EXPECT_TRUE(w.Image10->Picture().isNull());
    EXPECT_FALSE(w.Timer1.Enabled());
}

TEST_F(MainWindow, NewGameStartsRunning)
{
    Tmain1 &w = Make();
    w.Flags().PlayMusic = 1;
    w.Flags().MusicChanged = 1;
    w.Nytt1Click();
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0], QStringLiteral("Nytt...|Ny omgång?"));
    const music &f = w.Flags();
    EXPECT_EQ(f.GameActive, 1);
    EXPECT_EQ(f.DialogOpen, 0);
    EXPECT_EQ(f.PlayMusic, 0);
    EXPECT_EQ(f.MusicChanged, 0);
    EXPECT_EQ(f.MusicFile, "Ingen");
    EXPECT_TRUE(w.Timer1.Enabled());
    EXPECT_EQ(w.Timer1.Interval(), 500);
    EXPECT_EQ(w.State().Rotation, 1);
    EXPECT_FALSE(w.Image10->Picture().isNull()) << "the first piece is shown";
    EXPECT_FALSE(w.Image11->Picture().isNull()) << "the preview is shown";
}

TEST_F(MainWindow, AnsweringNoChangesNothing)
{
    Tmain1 &w = Started();
    w.State().StepDown();
    const auto x = w.State().PieceX;
    const auto y = w.State().PieceY;
    int ticks = 0;
    prompts.answer = [&] {
        // The game goes on behind the question.
        w.Timer1Timer();
        ++ticks;
        return false;
    };
    w.Nytt1Click();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(w.State().PieceX, x);
    EXPECT_EQ(w.State().PieceY[0], y[0] + 1) << "the piece fell one row while the box was up";
    EXPECT_EQ(w.Flags().GameActive, 1);
    EXPECT_TRUE(w.Timer1.Enabled());
}

TEST_F(MainWindow, LevelChosenDuringAGameWaitsForTheNextGame)
{
    Tmain1 &w = Started();
    w.Expert1Click();
    EXPECT_EQ(w.Label3->text(), QStringLiteral("Normal"));
    EXPECT_EQ(w.State().Interval, 500);
    w.Nytt1Click();
    EXPECT_EQ(w.Label3->text(), QStringLiteral("Expert"));
    EXPECT_EQ(w.State().Interval, 250);
    EXPECT_EQ(w.Timer1.Interval(), 250);
    EXPECT_EQ(RightEdge(w.Label3), 120);
}

TEST_F(MainWindow, DialogSuspendsAndTheNextTickResumes)
{
    Tmain1 &w = Started();
    for (const DialogCommand &c : kDialogCommands) {
        QAction *command = w.*c.command;
        SCOPED_TRACE(command->text().toStdString());
        command->trigger();
        QWidget *dialog = w.*c.dialog;
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(w.Flags().DialogOpen, 1);
        EXPECT_FALSE(w.Timer1.Enabled());
        const auto x = w.State().PieceX;
        Tap(w, Qt::Key_Left);
        EXPECT_EQ(w.State().PieceX, x) << "keys act while suspended";

        dialog->close();
        EXPECT_TRUE(w.Timer1.Enabled()) << "closing the dialog did not resume the game";
        ExpectKeysWaitForTheNextTick(w);
        Tap(w, Qt::Key_Right);
    }
}

TEST_F(MainWindow, DialogWhileIdleLeavesTheTimerOff)
{
    Tmain1 &w = Make();
    w.Om1Click();
    EXPECT_EQ(w.Flags().DialogOpen, 1);
    EXPECT_FALSE(w.Timer1.Enabled());
    EXPECT_TRUE(w.AboutBox->isVisible());
}

TEST_F(MainWindow, VideoDoesNotSuspend)
{
    Tmain1 &w = Started();
    // A stand-in for the intro's window: this test asks only whether showing it holds the
    // game, and the intro itself is played for real in test_video_splash.
    auto splash = std::make_unique<QWidget>();
    w.Splash1 = splash.get();
    w.Video1Click();
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(w.Flags().DialogOpen, 0);
    EXPECT_TRUE(w.Timer1.Enabled());
}

TEST_F(MainWindow, PauseWhileIdleShowsNoBox)
{
    Tmain1 &w = Make();
    w.Paus1Click();
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(MainWindow, PauseStopsTheClockBehindItsBox)
{
    Tmain1 &w = Started();
    bool runningDuringBox = true;
    prompts.onMessage = [&](const QString &) { runningDuringBox = w.Timer1.Enabled(); };
    w.Paus1Click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0], QStringLiteral("Paus...|Fortsätt"));
    EXPECT_FALSE(runningDuringBox);
    EXPECT_TRUE(w.Timer1.Enabled());
}

// A game that a dialog suspended stays suspended until that dialog closes: the pause's OK does
// not start the game beneath a dialog that still holds the keyboard.
TEST_F(MainWindow, PauseDuringADialogLeavesTheGameSuspendedUntilTheDialogCloses)
{
    for (const DialogCommand &c : kDialogCommands) {
        Tmain1 &w = Started();
        QAction *action = w.*c.command;
        SCOPED_TRACE(action->text().toStdString());
        action->trigger();
        w.Paus1Click();
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_FALSE(w.Timer1.Enabled()) << "the game runs beneath the open dialog";
        EXPECT_EQ(w.Flags().DialogOpen, 1);
        // The dialog closes, and its close handler resumes the game.
        (w.*c.dialog)->close();
        EXPECT_TRUE(w.Timer1.Enabled());
        // Once closed, it holds the next pause no more.
        w.Paus1Click();
        EXPECT_TRUE(w.Timer1.Enabled());
        prompts.messages.clear();
        windows.reset();
    }
}

// A dialog left open from before the game does not hold the game back: only one that suspended it.
TEST_F(MainWindow, ADialogOpenedBeforeTheGameDoesNotHoldItsPause)
{
    Tmain1 &w = Make();
    w.Hiscore1Click();
    w.Nytt1Click();
    ASSERT_TRUE(w.Timer1.Enabled());
    w.Paus1Click();
    EXPECT_TRUE(w.Timer1.Enabled());
}

TEST_F(MainWindow, ANewGameShowsTheResetCountersAtOnce)
{
    Tmain1 &w = Started();
    w.ShowCounters(1234, 56);
    w.Nytt1Click();
    EXPECT_EQ(w.Label1->text(), QStringLiteral("0"));
    EXPECT_EQ(w.Label2->text(), QStringLiteral("0"));
}

// Fills the field up to the spawn so the next landing ends the game.
void Stack(Game &g)
{
    for (int y = 1; y <= 20; ++y)
        for (int x = 1; x <= 10; ++x)
            g.Set(x, y, (x == 1) ? 0 : 3); // a gap in column 1 keeps every row from clearing
}

TEST_F(MainWindow, GameOverEndsInTheHighScoreDialog)
{
    Tmain1 &w = Started();
    Stack(w.State());
    while (w.Flags().GameActive == 1)
        w.Timer1Timer();
    const music &f = w.Flags();
    EXPECT_EQ(f.GameActive, 0);
    EXPECT_EQ(f.PlayMusic, 0);
    EXPECT_EQ(f.DialogOpen, 1);
    EXPECT_FALSE(w.Timer1.Enabled());
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_TRUE(prompts.messages.back().startsWith(QStringLiteral("Kvadrol|Poäng: ")));
    EXPECT_TRUE(prompts.messages.back().contains(QStringLiteral("\nRader:  0")));
    EXPECT_TRUE(w.hiscore1->isVisible());
    // The curtain covers the field with the kind-1 tile.
    EXPECT_EQ(w.Image10->Picture().pixelColor(8, 8), QColor(212, 212, 212));

    // Idle again: keys do nothing, and closing a dialog leaves the clock off.
    const auto x = w.State().PieceX;
    Tap(w, Qt::Key_Left);
    EXPECT_EQ(w.State().PieceX, x);
    QFile ini(IniPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << "the result was not stored";
    EXPECT_TRUE(ini.readAll().contains("name1=Testare"));
}

TEST_F(MainWindow, ATickCanEndTheGameBehindTheQuestion)
{
    Tmain1 &w = Started();
    Stack(w.State());
    prompts.answer = [&] {
        while (w.Flags().GameActive == 1)
            w.Timer1Timer();
        return false;
    };
    w.Nytt1Click();
    EXPECT_EQ(w.Flags().GameActive, 0);
    EXPECT_FALSE(w.Timer1.Enabled());
}

TEST_F(MainWindow, DownDropsOnReleaseOrStepsOnPress)
{
    // "ToBottom" missing: the release drops the piece to where it lands.
    Tmain1 &w = Started();
    const int top = w.State().PieceY[0];
    Press(w, Qt::Key_Down);
    EXPECT_EQ(w.State().PieceY[0], top) << "pressing Down moved the piece";
    const std::int32_t score = w.State().Score;
    Release(w, Qt::Key_Down);
    EXPECT_EQ(w.State().Score, score + 1) << "the release did not land the piece";

    // Any other value: each press steps one row and the release does nothing.
    QFile ini(IniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\r\nToBottom=0\r\n");
    ini.close();
    w.Nytt1Click();
    EXPECT_EQ(w.State().StepMode, 1);
    const int row = w.State().PieceY[0];
    Press(w, Qt::Key_Down);
    Press(w, Qt::Key_Down);
    EXPECT_EQ(w.State().PieceY[0], row + 2);
    Release(w, Qt::Key_Down);
    EXPECT_EQ(w.State().PieceY[0], row + 2);
}

// "Avsluta" ends the program: the event loop that the program's main runs returns, with no
// question first. A deadline ends a loop that never would, with a code of its own.
TEST_F(MainWindow, AvslutaEndsTheEventLoopAtOnceWithoutAQuestion)
{
    Tmain1 &w = Started();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const std::size_t questions = prompts.questions.size();
    QTimer::singleShot(0, w.Avsluta1, &QAction::trigger);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    deadline.start(30000);
    EXPECT_EQ(QApplication::exec(), 0) << "the program did not end";
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.Timer1.Enabled());
    EXPECT_EQ(prompts.questions.size(), questions) << "closing asked something";
}

TEST_F(MainWindow, F1AndF2ActFromEveryWindowButNotPastAModalBox)
{
    Tmain1::Options options;
    options.depthProbe = [] { return std::optional<std::string>("24"); };
    options.clock = &clock;
    std::unique_ptr<Windows> w = CreateWindows(options);
    Tmain1 &main = *w->main1;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.Nytt1Click();
    ASSERT_EQ(main.Flags().GameActive, 1);
    prompts.answer = [] { return false; }; // the game goes on
    prompts.questions.clear();

    const struct {
        const char *name;
        QWidget *window;
    } everyWindow[] = {
        {"main window", &main},
        {"high-score table", w->hiscore1.get()},
        {"music dialog", w->music1.get()},
        {"settings dialog", w->settings1.get()},
        {"About box", w->AboutBox.get()},
    };
    for (const auto &shown : everyWindow) {
        SCOPED_TRACE(shown.name);
        shown.window->show();
        shown.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown.window));
        const std::size_t questions = prompts.questions.size();
        const std::size_t pauses = prompts.messages.size();
        QTest::keyClick(shown.window, Qt::Key_F2);
        EXPECT_EQ(prompts.questions.size(), questions + 1) << "F2 did not ask for a new game";
        QTest::keyClick(shown.window, Qt::Key_F1);
        ASSERT_EQ(prompts.messages.size(), pauses + 1) << "F1 did not pause";
        EXPECT_EQ(prompts.messages.back(), QStringLiteral("Paus...|Fortsätt"));

        // A modal box holds both back, whichever window is behind it.
        QDialog box(shown.window);
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        box.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        QTest::keyClick(&box, Qt::Key_F2);
        QTest::keyClick(&box, Qt::Key_F1);
        EXPECT_EQ(prompts.questions.size(), questions + 1) << "F2 acted past a modal box";
        EXPECT_EQ(prompts.messages.size(), pauses + 1) << "F1 acted past a modal box";
        box.close();
        if (shown.window != &main)
            shown.window->close();
    }
}

// ---- What the player sees through the window ------------------------------------------------

// Empties the field and puts the square (kind 1) with its pivot at (5, 10).
void PutSquare(Game &g)
{
    for (int y = -2; y <= 20; ++y)
        for (int x = 1; x <= 10; ++x)
            g.Set(x, y, 0);
    g.CurKind = 1;
    g.Rotation = 1;
    g.PlacePiece(5, 10, 1 * 4 + 1, true);
}

TEST_F(MainWindow, CountersShowOneLandingAndThenOneClearedRow)
{
    Tmain1 &w = Started();
    Press(w, Qt::Key_Down);
    Release(w, Qt::Key_Down); // the release drops the piece
    EXPECT_EQ(w.Label1->text(), QStringLiteral("1"));
    EXPECT_EQ(w.Label2->text(), QStringLiteral("0"));

    // The bottom row full but for the square's two columns: its landing clears that row.
    Game &g = w.State();
    PutSquare(g);
    for (int x = 1; x <= 10; ++x)
        if (x != g.PieceX[0] && x != g.PieceX[1] && x != g.PieceX[2] && x != g.PieceX[3])
            g.Set(x, 20, 3);
    Press(w, Qt::Key_Down);
    Release(w, Qt::Key_Down);
    EXPECT_EQ(w.Label1->text(), QStringLiteral("22"));
    EXPECT_EQ(w.Label2->text(), QStringLiteral("1"));
    EXPECT_EQ(RightEdge(w.Label1), 120);
}

TEST_F(MainWindow, UpTurnsAndRightMovesThePiece)
{
    Tmain1 &w = Started();
    Game &g = w.State();
    // Every kind, away from the walls: Right moves it one column, Up turns it (the square's
    // cells stay where they are).
    for (int kind = 0; kind < 7; ++kind) {
        SCOPED_TRACE(kind);
        g.CurKind = kind;
        g.Rotation = 1;
        g.PlacePiece(5, 5, static_cast<std::uint8_t>(kind * 4 + 1), true);
        const auto xs = g.PieceX;
        const auto ys = g.PieceY;
        Tap(w, Qt::Key_Right);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(g.PieceX[i], xs[i] + 1);
            EXPECT_EQ(g.PieceY[i], ys[i]);
        }
        const auto movedX = g.PieceX;
        Tap(w, Qt::Key_Up);
        EXPECT_EQ(g.Rotation, 2);
        if (kind != 1) {
            EXPECT_TRUE(g.PieceX != movedX || g.PieceY != ys) << "the piece did not turn";
        }
    }
}

// The music of a game as the player drives it through the real window: chosen in the dialog,
// started at the first tick after the dialog closed, paused and resumed by F1, stopped by a new
// game, closed at game over; no device is left open.
class MusicThroughTheWindow : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        folder_ = QDir::currentPath();
        ASSERT_TRUE(tunes_.isValid());
        QFile tune(tunes_.filePath(QStringLiteral("polska.mid")));
        ASSERT_TRUE(tune.open(QIODevice::WriteOnly)); // the fake device reads nothing
        ASSERT_TRUE(QDir::setCurrent(tunes_.path()));
        Tmain1::Options options;
        options.depthProbe = [] { return std::optional<std::string>("24"); };
        options.clock = &clock;
        windows = CreateWindows(options);
    }
    void TearDown() override
    {
        windows.reset();
        QDir::setCurrent(folder_);
        MainWindow::TearDown();
    }

    // The music dialog through "Ljud...", the tune typed in, "OK".
    void ChooseTune(const char *name, bool play = true)
    {
        Tmain1 &main = *windows->main1;
        main.Ljud1->trigger();
        Tmusic1 &dialog = *windows->music1;
        ASSERT_TRUE(dialog.isVisible());
        dialog.Controls().Edit1->setText(QString::fromLatin1(name));
        dialog.Controls().CheckBox1->setChecked(play);
        QTest::mouseClick(dialog.Controls().OkButton, Qt::LeftButton);
        ASSERT_FALSE(dialog.isVisible());
    }

    test::FakeState device;
    test::FactoryGuard factory{[this](DeviceKind) { return std::make_unique<test::FakeDevice>(device); }};

private:
    QTemporaryDir tunes_;
    QString folder_;
};

TEST_F(MusicThroughTheWindow, StartsAtTheTickAfterItsDialogPausesWithF1AndClosesAtGameOver)
{
    Tmain1 &main = *windows->main1;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.Nytt1Click();
    ChooseTune("polska.mid");
    EXPECT_EQ(main.Label9->text(), QStringLiteral("polska.mid"));
    EXPECT_TRUE(main.Timer1.Enabled());
    EXPECT_EQ(device.opens, 0) << "the music started before the tick";

    main.Timer1Timer();
    EXPECT_EQ(device.opens, 1);
    EXPECT_EQ(QFileInfo(QString::fromStdString(device.opened)).fileName(), QStringLiteral("polska.mid"));
    EXPECT_EQ(device.mode, MediaMode::Playing);
    EXPECT_NE(main.MediaPlayer1.DeviceID(), 0u);

    // F1: the music is silent behind the pause box and plays on after it.
    MediaMode behindTheBox = MediaMode::Playing;
    bool clockBehindTheBox = true;
    prompts.onMessage = [&](const QString &) {
        behindTheBox = device.mode;
        clockBehindTheBox = main.Timer1.Enabled();
    };
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    Tap(main, Qt::Key_F1);
    ASSERT_EQ(prompts.messages.size(), 1u) << "F1 did not pause";
    EXPECT_EQ(behindTheBox, MediaMode::Paused);
    EXPECT_FALSE(clockBehindTheBox);
    EXPECT_EQ(device.mode, MediaMode::Playing);
    EXPECT_EQ(device.resumes, 1);
    EXPECT_TRUE(main.Timer1.Enabled());
    prompts.onMessage = nullptr;

    // Played to its end: the device is closed and nothing is left open.
    Stack(main.State());
    for (int tick = 0; tick < 1000 && main.Flags().GameActive == 1; ++tick)
        main.Timer1Timer();
    ASSERT_EQ(main.Flags().GameActive, 0) << "the game did not end";
    EXPECT_EQ(main.MediaPlayer1.DeviceID(), 0u);
    EXPECT_EQ(device.alive, 0) << "a device is still open after the game";
    EXPECT_EQ(main.Label9->text(), QStringLiteral("polska.mid")) << "the label keeps the tune's name";
    EXPECT_EQ(device.opens, 1);
}

TEST_F(MusicThroughTheWindow, ANewGameStopsTheMusicAndShowsIngen)
{
    Tmain1 &main = *windows->main1;
    main.Nytt1Click();
    ChooseTune("polska.mid");
    main.Timer1Timer();
    ASSERT_EQ(device.mode, MediaMode::Playing);

    main.Nytt1Click();
    EXPECT_EQ(device.stops, 1);
    EXPECT_EQ(device.mode, MediaMode::Stopped);
    EXPECT_EQ(main.Label9->text(), QStringLiteral("Ingen"));
    EXPECT_EQ(main.Flags().PlayMusic, 0);
    EXPECT_EQ(main.Flags().GameActive, 1);
    main.Timer1Timer();
    EXPECT_EQ(device.mode, MediaMode::Stopped) << "the next tick started the old tune again";
    EXPECT_EQ(device.opens, 1);

    // A tune chosen between games plays only once it is chosen again during one.
    Stack(main.State());
    for (int tick = 0; tick < 1000 && main.Flags().GameActive == 1; ++tick)
        main.Timer1Timer();
    EXPECT_EQ(device.alive, 0);
    windows->hiscore1->hide();
    ChooseTune("polska.mid");
    main.Nytt1Click();
    main.Timer1Timer();
    EXPECT_EQ(device.opens, 1) << "a tune chosen between games played in the next one";
    EXPECT_EQ(main.Label9->text(), QStringLiteral("Ingen"));
}

TEST_F(MainWindow, ANewGameBeginsWithThePreviewTheLastGameLeft)
{
    Tmain1 &w = Started();
    Stack(w.State());
    for (int tick = 0; tick < 1000 && w.Flags().GameActive == 1; ++tick)
        w.Timer1Timer();
    ASSERT_EQ(w.Flags().GameActive, 0);
    const int preview = w.State().NextKind;
    ASSERT_NE(w.Label1->text(), QStringLiteral("0"));

    clock.ms += 5'000'000; // another time of day: another seed for the kinds after it
    w.Nytt1Click();
    EXPECT_EQ(w.State().CurKind, preview);
    EXPECT_EQ(w.State().Score, 0);
    // The counters show the new game's figures at once, not the last game's.
    EXPECT_EQ(w.Label1->text(), QStringLiteral("0"));
    EXPECT_EQ(w.Label2->text(), QStringLiteral("0"));
    EXPECT_EQ(w.Flags().GameActive, 1);
    EXPECT_EQ(w.Flags().DialogOpen, 0);
}

// Every dialog that suspends the game resumes its clock when closed, whichever way, while a
// game runs, and leaves it off between games; the next tick, not the close, lets the keys act.
enum class CloseWay { Ok, Enter, CloseBox };
struct DialogClosing {
    std::string name;
    QAction *Tmain1::*command;
    CloseWay way;
    bool running;
};

class DialogClosingTable : public MainWindow, public ::testing::WithParamInterface<DialogClosing> {};

template <typename T>
QWidget *As(T *p)
{
    return static_cast<QWidget *>(p);
}

TEST_P(DialogClosingTable, ResumesTheClockOnlyDuringAGame)
{
    const DialogClosing &c = GetParam();
    Tmain1::Options options;
    options.depthProbe = [] { return std::optional<std::string>("24"); };
    options.clock = &clock;
    std::unique_ptr<Windows> w = CreateWindows(options);
    Tmain1 &main = *w->main1;
    if (c.running)
        main.Nytt1Click();
    QWidget *dialog = nullptr;
    if (c.command == &Tmain1::Ljud1)
        dialog = As(w->music1.get());
    else if (c.command == &Tmain1::Instllningar1)
        dialog = As(w->settings1.get());
    else if (c.command == &Tmain1::Om1)
        dialog = As(w->AboutBox.get());
    else
        dialog = As(w->hiscore1.get());
    (main.*c.command)->trigger();
    ASSERT_TRUE(dialog->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_FALSE(main.Timer1.Enabled());
    EXPECT_EQ(main.Flags().DialogOpen, 1);

    QPushButton *ok = nullptr;
    if (c.command == &Tmain1::Ljud1)
        ok = w->music1->Controls().OkButton;
    else if (c.command == &Tmain1::Instllningar1)
        ok = w->settings1->Controls().Button1;
    else if (c.command == &Tmain1::Om1)
        ok = w->AboutBox->Controls().OKButton;
    switch (c.way) {
    case CloseWay::Ok:
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
        break;
    case CloseWay::Enter:
        ASSERT_NE(ok, nullptr);
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        ok->setFocus();
        QTest::keyClick(dialog, Qt::Key_Return);
        break;
    case CloseWay::CloseBox:
        dialog->close();
        break;
    }
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(main.Timer1.Enabled(), c.running);
    EXPECT_EQ(main.Flags().DialogOpen, 1) << "the next tick clears it, not the dialog";
    if (c.command == &Tmain1::Ljud1) {
        EXPECT_EQ(main.Flags().MusicChanged, c.running ? 1 : 0) << "the choice waits for the next tick";
    }
    if (c.running)
        ExpectKeysWaitForTheNextTick(main);
    // Escape is no way out of the music dialog: it has no cancel button.
    if (c.command == &Tmain1::Ljud1) {
        dialog->show();
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible());
        dialog->hide();
    }
}

std::vector<DialogClosing> DialogClosings()
{
    struct Dialog {
        const char *name;
        QAction *Tmain1::*command;
        bool hasOk;
        bool hasEnter;
    };
    const Dialog dialogs[] = {
        {"Music", &Tmain1::Ljud1, true, true},          // Enter on its focused "OK"
        {"Settings", &Tmain1::Instllningar1, true, true},  // Enter on its focused "OK"
        {"About", &Tmain1::Om1, true, true},            // "OK" is the default button
        {"Hiscore", &Tmain1::Hiscore1, false, false},    // a table with no button: its close box only
    };
    std::vector<DialogClosing> cases;
    for (const Dialog &d : dialogs)
        for (CloseWay way : {CloseWay::Ok, CloseWay::Enter, CloseWay::CloseBox})
            for (bool running : {true, false}) {
                if ((way == CloseWay::Ok && !d.hasOk) || (way == CloseWay::Enter && !d.hasEnter))
                    continue;
                cases.push_back({std::string(d.name) +
                                     (way == CloseWay::Ok ? "Ok" : way == CloseWay::Enter ? "Enter" : "CloseBox") +
                                     (running ? "DuringAGame" : "BetweenGames"),
                                 d.command, way, running});
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogClosingTable, ::testing::ValuesIn(DialogClosings()),
                         [](const auto &param) { return param.param.name; });

// ---- Start-up -------------------------------------------------------------------------------

class StartUp : public MainWindow, public ::testing::WithParamInterface<const char *> {};

TEST_P(StartUp, SixWindowsOnlyTheMainOneShownIntroOnlyWhenAsked)
{
    const char *anim = GetParam();
    if (anim) {
        QFile ini(IniPath());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QByteArray("[Settings]\r\nAnim=") + anim + "\r\n");
    }
    Tmain1::Options options;
    options.depthProbe = [] { return std::optional<std::string>("24"); };
    options.clock = &clock;
    std::unique_ptr<Windows> w = CreateWindows(options);
    const music &f = w->main1->Flags();
    EXPECT_EQ(f.PlayMusic + f.GameActive + f.DialogOpen + f.MusicChanged, 0);
    EXPECT_TRUE(f.MusicFile.empty());
    EXPECT_EQ(w->main1->music1, w->music1.get());
    EXPECT_EQ(w->main1->Splash1, static_cast<QWidget *>(w->Splash1.get()));

    ShowAtStart(*w);
    EXPECT_TRUE(w->main1->isVisible());
    EXPECT_FALSE(w->main1->Timer1.Enabled());
    for (QWidget *dialog : {static_cast<QWidget *>(w->music1.get()), static_cast<QWidget *>(w->hiscore1.get()),
                            static_cast<QWidget *>(w->settings1.get()), static_cast<QWidget *>(w->AboutBox.get())})
        EXPECT_FALSE(dialog->isVisible()) << dialog->windowTitle().toStdString();
    const bool introWanted = anim && std::string(anim) == "1";
    EXPECT_EQ(w->Splash1->isVisible(), introWanted);
    w->Splash1->hide();
    w.reset();
}

INSTANTIATE_TEST_SUITE_P(Anim, StartUp, ::testing::Values(nullptr, "0", "1", "2"));

// The dialogs read the tunes and the options file while they are created, before the main
// window shows; they build their controls only when first shown (or reached), and those show
// what was read at creation, not what the folder and the file hold by then.
TEST_F(MainWindow, DialogsReadAtCreationAndBuildTheirControlsWhenFirstShown)
{
    auto writeIni = [](const QByteArray &text) {
        QFile ini(IniPath());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text);
    };
    writeIni("[Settings]\r\nAnim=1\r\nToBottom=2\r\n[Normal]\r\nname1=Tidig\r\nscore1=500\r\nlines1=5\r\n");
    QTemporaryDir tunes;
    ASSERT_TRUE(tunes.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tunes.path()));
    auto touch = [&](const char *name) {
        QFile tune(tunes.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(tune.open(QIODevice::WriteOnly));
    };
    touch("polska.mid");

    Tmain1::Options options;
    options.depthProbe = [] { return std::optional<std::string>("24"); };
    options.clock = &clock;
    std::unique_ptr<Windows> w = CreateWindows(options);
    QDir::setCurrent(before);
    const std::vector<QWidget *> created = {w->music1.get(), w->hiscore1.get(), w->settings1.get(),
                                            w->AboutBox.get()};
    for (QWidget *dialog : created) {
        EXPECT_FALSE(dialog->isVisible()) << dialog->windowTitle().toStdString();
        EXPECT_TRUE(dialog->findChildren<QWidget *>().isEmpty())
            << dialog->windowTitle().toStdString() << ": controls built before anyone needs them";
    }
    EXPECT_EQ(w->music1->BuiltControls(), nullptr);
    EXPECT_EQ(w->hiscore1->BuiltControls(), nullptr);
    EXPECT_EQ(w->settings1->BuiltControls(), nullptr);
    EXPECT_EQ(w->AboutBox->BuiltControls(), nullptr);

    // The world changes after start-up; the dialogs keep what they read when created.
    writeIni("[Settings]\r\nAnim=0\r\nToBottom=1\r\n[Normal]\r\nname1=Senare\r\nscore1=900\r\nlines1=9\r\n");
    QFile::remove(tunes.filePath(QStringLiteral("polska.mid")));
    touch("vals.mid");
    ShowAtStart(*w);
    EXPECT_TRUE(w->main1->isVisible());

    // Shown for the first time: every control is there and shown, filled as at creation.
    w->settings1->show();
    w->AboutBox->show();
    for (QWidget *dialog : {static_cast<QWidget *>(w->settings1.get()), static_cast<QWidget *>(w->AboutBox.get())}) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        const QList<QWidget *> controls = dialog->findChildren<QWidget *>();
        EXPECT_FALSE(controls.isEmpty()) << dialog->windowTitle().toStdString();
        for (QWidget *control : controls)
            EXPECT_TRUE(control->isVisible()) << dialog->windowTitle().toStdString() << ": "
                                              << control->metaObject()->className();
    }
    EXPECT_TRUE(w->settings1->Controls().CheckBox1->isChecked());
    EXPECT_TRUE(w->settings1->Controls().RadioButton2->isChecked());
    EXPECT_FALSE(w->AboutBox->Controls().ProgramIcon->pixmap().isNull());
    EXPECT_EQ(w->AboutBox->Controls().ProductName->text(), QStringLiteral("Kvadrol"));

    ASSERT_EQ(w->music1->Controls().ListBox1->count(), 1);
    EXPECT_EQ(w->music1->Controls().ListBox1->item(0)->text(), QStringLiteral("polska.mid"));

    // The high-score dialog shows the tables as the file holds them when it is shown, on the
    // tab of the level label ("Normal" since start-up).
    EXPECT_EQ(w->hiscore1->BuiltControls(), nullptr) << "nothing reached for the tables before";
    w->hiscore1->show();
    const Thiscore1::Ui &scores = w->hiscore1->Controls();
    EXPECT_EQ(scores.StringGrid2->item(1, 1)->text(), QStringLiteral("Senare"));
    EXPECT_EQ(scores.StringGrid2->item(0, 1)->text(), QStringLiteral("Namn"));
    EXPECT_EQ(scores.PageControl1->currentWidget(), scores.Normal);

    EXPECT_FALSE(w->Splash1->isVisible()) << "the intro follows the file as it is when the window shows";
    for (QWidget *dialog : created)
        dialog->hide();
    w.reset();
}
