// SPDX-License-Identifier: GPL-3.0-or-later
// The game's states as the player meets them, through the real windows on the offscreen
// platform: every key in every state, pressed and let go through the main window's own key
// events, with what it does in each; every way into a new game, each checked for its first
// piece, its counters, its clock and its music; and a game that starts or goes on while its
// window is minimised, which waits for the player as a minimised game does.
#include "media/about.h"
#include "media/midiSel.h"
#include "records/settings.h"
#include "tests/test_kit_boxes.h"
#include "tests/test_kit_window.h"
#include "tests/test_music_fixtures.h"
#include "tests/test_rules_fakes.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

using namespace kvd;
using namespace kvd::test;

namespace {

constexpr int kEventDeadline = 10000;

// ---- Every key in every state -----------------------------------------------------------------

enum class State { Idle, Running, Paused, Dialog, GameOver, Minimised };
enum class Effect {
    None,         // nothing the player can see changes, and no box comes
    Left,         // the piece one column to the left
    Right,        // one column to the right
    Turn,         // the piece turned
    Drop,         // nothing on the press; the release drops the piece and the next one comes
    Pause,        // the pause box, the clock off behind it and on after it
    PauseHeld,    // the pause box, and the game still held by its dialog after it
    NewGame,      // the new-game question, "Ja", and a new game runs
    NewGameWaits, // the same, but the new game waits, paused, for the player to come back
};

const std::array<Qt::Key, 7> kKeys = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down,
                                      Qt::Key_F1,   Qt::Key_F2,    Qt::Key_N};

struct Row {
    State state;
    const char *name;
    std::array<Effect, 7> effects; // in the order of kKeys
};

using E = Effect;
// Paused: the keys reach a window that its box blocks. Dialog: the settings dialog holds the
// running game. Game over: the high-score table is up. Minimised: a running game was minimised,
// and the keys still reach it (a window manager that leaves it the keyboard, or F1 and F2 from
// another window of the program); on its way back the player meets the pause box.
const Row kTable[] = {
    //                              Left     Right     Up       Down     F1            F2                 N
    {State::Idle,      "Idle",      {E::None, E::None,  E::None, E::None, E::None,      E::NewGame,      E::None}},
    {State::Running,   "Running",   {E::Left, E::Right, E::Turn, E::Drop, E::Pause,     E::NewGame,      E::None}},
    {State::Paused,    "Paused",    {E::None, E::None,  E::None, E::None, E::None,      E::None,         E::None}},
    {State::Dialog,    "Dialog",    {E::None, E::None,  E::None, E::None, E::PauseHeld, E::NewGame,      E::None}},
    {State::GameOver,  "GameOver",  {E::None, E::None,  E::None, E::None, E::None,      E::NewGame,      E::None}},
    {State::Minimised, "Minimised", {E::None, E::None,  E::None, E::None, E::None,      E::NewGameWaits, E::None}},
};

struct Cell {
    State state;
    Qt::Key key;
    Effect effect;
    std::string name;
};

void PrintTo(const Cell &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<Cell> Cells()
{
    const char *keyNames[] = {"Left", "Right", "Up", "Down", "F1", "F2", "N"};
    std::vector<Cell> cells;
    for (const Row &row : kTable)
        for (std::size_t k = 0; k < kKeys.size(); ++k)
            cells.push_back({row.state, kKeys[k], row.effects[k], std::string(row.name) + "_" + keyNames[k]});
    return cells;
}

class EveryKeyInEveryState : public PlayedWindows, public ::testing::WithParamInterface<Cell> {
protected:
    void Into(State state)
    {
        if (state == State::Idle)
            return;
        ASSERT_NO_FATAL_FAILURE(StartGame());
        ASSERT_NO_FATAL_FAILURE(DropOne()); // counters that a new game must put back
        // The next piece falls into sight, where a move shows.
        for (int tick = 0; tick < 4 && *std::max_element(Main().State().PieceY.begin(), Main().State().PieceY.end()) < 2; ++tick)
            ASSERT_NO_FATAL_FAILURE(Tick());
        switch (state) {
        case State::Dialog:
            Main().Instllningar1->trigger();
            ASSERT_NO_FATAL_FAILURE(Activate(*windows->settings1));
            ASSERT_FALSE(Main().Timer1.Enabled());
            break;
        case State::GameOver:
            ASSERT_NO_FATAL_FAILURE(PlayToTheEnd());
            ASSERT_NO_FATAL_FAILURE(Activate(*windows->hiscore1));
            break;
        case State::Minimised:
            Main().showMinimized();
            ASSERT_TRUE(WaitUntil([&] { return !Main().Timer1.Enabled(); }, kEventDeadline))
                << "minimising did not pause the game";
            break;
        default:
            break;
        }
    }

    // The key pressed and let go on the main window, and what the player sees of it.
    void PressAndRelease(const Cell &c)
    {
        const Sight before = Seen();
        const std::size_t boxesBefore = boxes.seen.size();
        const std::size_t answersBefore = boxes.AnswersLeft();
        std::optional<bool> clockBehindTheBox;
        switch (c.effect) {
        case Effect::Pause:
        case Effect::PauseHeld:
            boxes.Then(Look([&] { clockBehindTheBox = Main().Timer1.Enabled(); })).Then(Key(Qt::Key_Return));
            break;
        case Effect::NewGame:
        case Effect::NewGameWaits:
            boxes.Then(Key(Qt::Key_Return));
            break;
        default:
            break;
        }
        Press(Main(), c.key);
        const Sight pressed = Seen();
        Release(Main(), c.key);
        const Sight after = Seen();
        EXPECT_EQ(boxes.AnswersLeft(), answersBefore) << "the box the key should bring did not come";

        const auto came = [&](const char *caption) {
            ASSERT_EQ(boxes.seen.size(), boxesBefore + 1) << "not one box";
            EXPECT_EQ(boxes.seen.back().caption, QString::fromUtf8(caption));
        };
        auto moved = [&](int dx) {
            Sight want = before;
            for (auto &x : want.x)
                x = static_cast<std::uint8_t>(x + dx);
            want.field = after.field;
            EXPECT_EQ(after, want);
            EXPECT_NE(after.field, before.field) << "the move is not shown";
            EXPECT_EQ(boxes.seen.size(), boxesBefore);
        };
        switch (c.effect) {
        case Effect::None:
            EXPECT_EQ(pressed, before) << "the press did something";
            EXPECT_EQ(after, before) << "the release did something";
            EXPECT_EQ(boxes.seen.size(), boxesBefore) << "a box came: " << boxes.seen.back();
            break;
        case Effect::Left:
            moved(-1);
            break;
        case Effect::Right:
            moved(+1);
            break;
        case Effect::Turn:
            EXPECT_EQ(after.rotation, before.rotation % 4 + 1);
            EXPECT_EQ(after.score, before.score);
            EXPECT_EQ(after.clock, before.clock);
            break;
        case Effect::Drop:
            EXPECT_EQ(pressed, before) << "pressing Down moved the piece";
            EXPECT_EQ(after.score, before.score + 1) << "the release did not land the piece";
            EXPECT_EQ(after.kind, before.next) << "the next piece did not come";
            EXPECT_TRUE(after.clock);
            break;
        case Effect::Pause:
        case Effect::PauseHeld:
            came("Paus...");
            EXPECT_EQ(clockBehindTheBox, std::optional<bool>(false)) << "the game ran behind the pause box";
            // As it stood: running again, or still held by its dialog.
            EXPECT_EQ(after, before);
            EXPECT_EQ(after.clock, c.effect == Effect::Pause);
            break;
        case Effect::NewGame:
        case Effect::NewGameWaits:
            came("Nytt...");
            EXPECT_TRUE(after.active);
            EXPECT_EQ(after.kind, before.next) << "the new game does not begin with the piece the preview showed";
            EXPECT_EQ(after.rotation, 1);
            EXPECT_EQ(after.score, 0);
            EXPECT_EQ(after.scoreLabel, QStringLiteral("0"));
            EXPECT_EQ(after.linesLabel, QStringLiteral("0"));
            EXPECT_EQ(after.clock, c.effect == Effect::NewGame)
                << (after.clock ? "the new game runs out of the player's sight" : "the new game does not run");
            break;
        }
    }
};

TEST_P(EveryKeyInEveryState, PressAndReleaseDoWhatTheTableSays)
{
    const Cell &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Into(c.state));
    if (c.state == State::Paused) {
        // The key comes while the pause box is up; the box is answered after.
        const std::size_t boxesBefore = boxes.seen.size();
        boxes.Then(Look([&] { PressAndRelease(c); })).Then(Key(Qt::Key_Return));
        Tap(Main(), Qt::Key_F1);
        ASSERT_GE(boxes.seen.size(), boxesBefore + 1);
        EXPECT_EQ(boxes.seen[boxesBefore].caption, QStringLiteral("Paus..."));
        EXPECT_TRUE(Main().Timer1.Enabled()) << "the game did not go on after its box";
    } else {
        PressAndRelease(c);
    }

    if (c.state == State::Minimised) {
        // Back in sight: the pause box, then the game runs.
        const std::size_t boxesBefore = boxes.seen.size();
        boxes.Then(Key(Qt::Key_Return));
        Main().showNormal();
        ASSERT_TRUE(WaitUntil([&] { return boxes.seen.size() > boxesBefore; }, kEventDeadline))
            << "no pause box when the window came back";
        EXPECT_EQ(boxes.seen[boxesBefore].caption, QStringLiteral("Paus..."));
        EXPECT_EQ(boxes.seen[boxesBefore].text, QStringLiteral("Fortsätt"));
        EXPECT_TRUE(Main().Timer1.Enabled()) << "the game did not go on after its box";
        EXPECT_EQ(boxes.seen.size(), boxesBefore + 1) << "more than one box on the way back";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EveryKeyInEveryState, ::testing::ValuesIn(Cells()),
                         [](const auto &param) { return param.param.name; });

// ---- Music, for the ways into a game ----------------------------------------------------------

// A running game with a tune chosen in the music dialog and playing on a device that reports
// what is done to it.
class WithMusic : public PlayedWindows {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tunes_.isValid());
        QFile tune(tunes_.filePath(QStringLiteral("polska.mid")));
        ASSERT_TRUE(tune.open(QIODevice::WriteOnly)); // the fake device reads nothing
        folder_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(tunes_.path()));
        PlayedWindows::SetUp();
    }
    void TearDown() override
    {
        PlayedWindows::TearDown();
        QDir::setCurrent(folder_);
    }

    // "Ljud...", the tune typed in, "OK", and the tick that starts it.
    void PlayTune()
    {
        Main().Ljud1->trigger();
        Tmusic1 &dialog = *windows->music1;
        ASSERT_TRUE(dialog.isVisible());
        dialog.Controls().Edit1->setText(QStringLiteral("polska.mid"));
        dialog.Controls().CheckBox1->setChecked(true);
        QTest::mouseClick(dialog.Controls().OkButton, Qt::LeftButton);
        ASSERT_FALSE(dialog.isVisible());
        ASSERT_NO_FATAL_FAILURE(Tick());
        ASSERT_EQ(device.mode, MediaMode::Playing);
        ASSERT_EQ(Main().Label9->text(), QStringLiteral("polska.mid"));
        ASSERT_NO_FATAL_FAILURE(Activate(Main()));
    }

    // Music the player hears: a device that is open and playing.
    bool MusicPlays() const { return device.alive > 0 && device.mode == MediaMode::Playing; }

    FakeState device;
    FactoryGuard factory{[this](DeviceKind) { return std::make_unique<FakeDevice>(device); }};

private:
    QTemporaryDir tunes_;
    QString folder_;
};

// ---- Every way into a new game ----------------------------------------------------------------

enum class Way { Menu, F2, F2FromTheTable, F2FromTheMusic, F2FromTheSettings, F2FromTheAbout, F2AfterTheGameOver };

struct WayIn {
    const char *name;
    Way way;
};

class EveryWayIntoANewGame : public WithMusic, public ::testing::WithParamInterface<WayIn> {
protected:
    QWidget *DialogOf(Way way)
    {
        switch (way) {
        case Way::F2FromTheTable:
            Main().Hiscore1->trigger();
            return windows->hiscore1.get();
        case Way::F2FromTheMusic:
            Main().Ljud1->trigger();
            return windows->music1.get();
        case Way::F2FromTheSettings:
            Main().Instllningar1->trigger();
            return windows->settings1.get();
        case Way::F2FromTheAbout:
            Main().Om1->trigger();
            return windows->AboutBox.get();
        default:
            return nullptr;
        }
    }
};

// The last game ran at "Normal" with a tune playing and a point scored; "Expert" was chosen
// during it. Whichever way the next game comes, it begins with the piece the preview showed, on
// an empty field, its counters at 0, its clock on at the new level's pace, and no music.
TEST_P(EveryWayIntoANewGame, BeginsWithThePreviewedPieceZeroCountersItsLevelsClockAndNoMusic)
{
    const WayIn &w = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartGame());
    ASSERT_NO_FATAL_FAILURE(PlayTune());
    ASSERT_NO_FATAL_FAILURE(DropOne());
    Main().Expert1->trigger();
    ASSERT_EQ(Main().Label3->text(), QStringLiteral("Normal")) << "the level changed during the game";

    QWidget *from = &Main();
    QWidget *holding = DialogOf(w.way);
    if (holding != nullptr) {
        ASSERT_TRUE(holding->isVisible());
        ASSERT_FALSE(Main().Timer1.Enabled()) << "the dialog does not hold the game";
        from = holding;
    }
    if (w.way == Way::F2AfterTheGameOver) {
        ASSERT_NO_FATAL_FAILURE(PlayToTheEnd());
        EXPECT_EQ(device.alive, 0) << "the music outlived its game";
        from = windows->hiscore1.get();
    }
    ASSERT_NO_FATAL_FAILURE(Activate(*from));
    const Sight before = Seen();
    ASSERT_NE(before.scoreLabel, QStringLiteral("0"));

    const std::size_t boxesBefore = boxes.seen.size();
    boxes.Then(Key(Qt::Key_Return));
    if (w.way == Way::Menu) {
        // Alt+A opens "Arkiv"; N is "Nytt..." in it.
        Tap(Main(), Qt::Key_A, Qt::AltModifier);
        ASSERT_TRUE(WaitUntil([&] { return Main().Arkiv1->isVisible(); }, kEventDeadline)) << "Alt+A opened no menu";
        Tap(*Main().Arkiv1, Qt::Key_N);
    } else {
        Tap(*from, Qt::Key_F2);
    }
    ASSERT_EQ(boxes.seen.size(), boxesBefore + 1) << "no question came";
    EXPECT_EQ(boxes.seen.back().caption, QStringLiteral("Nytt..."));

    const Game &g = Main().State();
    EXPECT_EQ(g.Flags.GameActive, 1);
    EXPECT_EQ(g.CurKind, before.next) << "the first piece is not the one the preview showed";
    EXPECT_EQ(g.Rotation, 1);
    for (int y = 1; y <= 20; ++y)
        for (int x = 1; x <= 10; ++x)
            ASSERT_EQ(g.At(x, y), 0) << "the last game's cells are left at " << x << "," << y;
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(g.PieceY[static_cast<std::size_t>(i)], 1) << "the first piece is not at the top";
    EXPECT_EQ(g.Score, 0);
    EXPECT_EQ(g.Lines, 0);
    EXPECT_EQ(Main().Label1->text(), QStringLiteral("0"));
    EXPECT_EQ(Main().Label2->text(), QStringLiteral("0"));
    EXPECT_EQ(Main().Label3->text(), QStringLiteral("Expert"));
    EXPECT_TRUE(Main().Timer1.Enabled());
    EXPECT_EQ(Main().Timer1.Interval(), 250);
    EXPECT_FALSE(MusicPlays()) << "the last game's music plays on";
    EXPECT_EQ(Main().Label9->text(), QStringLiteral("Ingen"));
    EXPECT_EQ(Main().Flags().PlayMusic, 0);

    // The old game's dialog holds the new one no more: paused and resumed, it runs.
    boxes.Then(Key(Qt::Key_Return));
    Tap(*from, Qt::Key_F1);
    ASSERT_EQ(boxes.seen.size(), boxesBefore + 2) << "F1 did not pause";
    EXPECT_EQ(boxes.seen.back().caption, QStringLiteral("Paus..."));
    EXPECT_TRUE(Main().Timer1.Enabled()) << "the new game stays held by the old one's dialog";
    ASSERT_NO_FATAL_FAILURE(Tick());
    EXPECT_FALSE(MusicPlays()) << "the tick started the old tune again";
    const auto x = g.PieceX;
    Tap(Main(), Qt::Key_Left);
    EXPECT_NE(g.PieceX, x) << "the keys do not move the new game's piece";
    if (holding != nullptr) {
        EXPECT_TRUE(holding->isVisible()) << "the new game closed the dialog";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, EveryWayIntoANewGame,
                         ::testing::Values(WayIn{"Menu", Way::Menu}, WayIn{"F2", Way::F2},
                                           WayIn{"F2FromTheTable", Way::F2FromTheTable},
                                           WayIn{"F2FromTheMusic", Way::F2FromTheMusic},
                                           WayIn{"F2FromTheSettings", Way::F2FromTheSettings},
                                           WayIn{"F2FromTheAbout", Way::F2FromTheAbout},
                                           WayIn{"F2AfterTheGameOver", Way::F2AfterTheGameOver}),
                         [](const auto &param) { return std::string(param.param.name); });

// The window draws the first kind of the run once, when it is made, from the time of day: the
// first game of the run begins with that kind, whenever the player starts it.
class FixedTimeOfDay final : public Clock {
public:
    explicit FixedTimeOfDay(std::int64_t ms) : ms_(ms) {}
    std::int64_t MillisecondsOfDay() override { return ms_; }
    std::int64_t MonotonicMicroseconds() override { return us_ += 1000; }

private:
    std::int64_t ms_;
    std::int64_t us_ = 0;
};

TEST(StartUp, TheFirstGameOfARunBeginsWithTheKindDrawnWhenTheWindowWasMade)
{
    std::set<int> kinds;
    for (std::int64_t ms : {0, 1'000, 7'654'321, 40'000'000, 86'399'999}) {
        SCOPED_TRACE(ms);
        FixedTimeOfDay day(ms);
        // The rules' own start-up at that time of day.
        kvd::testing::NullView view;
        kvd::testing::NullShell shell;
        Game reference(view, shell, day);
        reference.StartUp();
        kinds.insert(reference.CurKind);

        Tmain1::Options options;
        options.depthProbe = [] { return std::optional<std::string>("24"); };
        options.clock = &day;
        std::unique_ptr<Windows> windows = CreateWindows(options);
        Tmain1 &main = *windows->main1;
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        Boxes boxes;
        boxes.Then(Key(Qt::Key_Return));
        QTest::keyClick(main.windowHandle(), Qt::Key_F2);
        ASSERT_EQ(main.Flags().GameActive, 1);
        EXPECT_EQ(main.State().CurKind, reference.CurKind);
    }
    EXPECT_GE(kinds.size(), 2u) << "these times of day draw one kind only, which a fixed first piece would match";
}

// ---- Out of sight -----------------------------------------------------------------------------

// A game that starts or goes on while its window is minimised waits for the player, paused as
// a minimised game is: the clock off, the music paused, and on the way back the pause box.
class OutOfSight : public WithMusic {
protected:
    void RunningWithMusic()
    {
        ASSERT_NO_FATAL_FAILURE(StartGame());
        ASSERT_NO_FATAL_FAILURE(PlayTune());
    }
    void Minimise()
    {
        Main().showMinimized();
        ASSERT_TRUE(WaitUntil([&] { return Main().windowState() & Qt::WindowMinimized; }, kEventDeadline));
        QCoreApplication::processEvents(); // the window's look at what it can show
    }
    // Back in sight: the pause box, Enter, and the game and its music go on.
    void BackAndResume(bool music)
    {
        const std::size_t boxesBefore = boxes.seen.size();
        EXPECT_FALSE(Main().Timer1.Enabled()) << "the game runs out of the player's sight";
        if (music) {
            EXPECT_EQ(device.mode, MediaMode::Paused) << "the music plays on out of sight";
        }
        boxes.Then(Key(Qt::Key_Return));
        Main().showNormal();
        ASSERT_TRUE(WaitUntil([&] { return boxes.seen.size() > boxesBefore; }, kEventDeadline))
            << "no pause box when the window came back";
        EXPECT_EQ(boxes.seen[boxesBefore].caption, QStringLiteral("Paus..."));
        EXPECT_TRUE(Main().Timer1.Enabled());
        if (music) {
            EXPECT_EQ(device.mode, MediaMode::Playing);
        }
    }
};

TEST_F(OutOfSight, ANewGameStartedWithF2FromADialogWaitsForThePlayer)
{
    ASSERT_NO_FATAL_FAILURE(RunningWithMusic());
    Main().Om1->trigger();
    ASSERT_NO_FATAL_FAILURE(Minimise());
    ASSERT_NO_FATAL_FAILURE(Activate(*windows->AboutBox));
    boxes.Then(Key(Qt::Key_Return));
    Tap(*windows->AboutBox, Qt::Key_F2);
    ASSERT_EQ(boxes.seen.back().caption, QStringLiteral("Nytt..."));
    ASSERT_EQ(Main().Flags().GameActive, 1);
    ASSERT_NO_FATAL_FAILURE(BackAndResume(false));
}

TEST_F(OutOfSight, AGameResumedByClosingItsDialogWaitsForThePlayer)
{
    ASSERT_NO_FATAL_FAILURE(RunningWithMusic());
    Main().Instllningar1->trigger();
    ASSERT_NO_FATAL_FAILURE(Minimise());
    EXPECT_EQ(device.mode, MediaMode::Playing) << "a dialog holds the game, not the music";
    QTest::mouseClick(windows->settings1->Controls().Button1, Qt::LeftButton);
    ASSERT_FALSE(windows->settings1->isVisible());
    ASSERT_NO_FATAL_FAILURE(BackAndResume(true));
}

// Paused out of sight, the game takes F1 from another window of the program as already said:
// no box on a desktop without the game, and the music stays paused.
TEST_F(OutOfSight, F1FromAnotherWindowLeavesTheWaitingGameAsItIs)
{
    Main().Hiscore1->trigger(); // open from before the game: it holds nothing
    ASSERT_NO_FATAL_FAILURE(Activate(Main()));
    ASSERT_NO_FATAL_FAILURE(RunningWithMusic());
    ASSERT_NO_FATAL_FAILURE(Minimise());
    ASSERT_TRUE(WaitUntil([&] { return !Main().Timer1.Enabled(); }, kEventDeadline)) << "minimising did not pause";
    ASSERT_NO_FATAL_FAILURE(Activate(*windows->hiscore1));
    const std::size_t boxesBefore = boxes.seen.size();
    Tap(*windows->hiscore1, Qt::Key_F1); // the fixture's box watcher fails the test at a box
    EXPECT_EQ(boxes.seen.size(), boxesBefore);
    ASSERT_NO_FATAL_FAILURE(BackAndResume(true));
}

} // namespace
