// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a desktop as a player has it: an X server of its own (Xvfb) with a window
// manager (openbox) and the keyboard's auto-repeat on, the program started from a copy of its
// folder, played with real key events (xdotool), and judged by what a player sees (screenshots
// of the field, the window list) and hears (a sound server of the test's own). The desktop, the
// program and the compositor are the test kit's (tests/desktop_testkit.h).
//
// Nothing here waits a fixed time for something to happen: every wait is for an event (a window,
// a picture, a sound) with a generous limit. The only fixed times are those of the player's own
// hand: how long a key is held.
#include "tests/desktop_testkit.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

namespace {

using namespace kvd::test;

constexpr int Rounds = 3; // each key case, so that a timing fault cannot pass by luck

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
