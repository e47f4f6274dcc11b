// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's six real windows on the offscreen platform, played as the player plays them:
// keys through the windows' own key events, the real boxes read and answered
// (test_kit_boxes.h), and what the player can see of the game read before and after. The game
// clock runs and stops as the window makes it; its ticks are the test's, so that none falls
// between a key and the check of what the key did.
#include "app/main.h"
#include "app/startup.h"
#include "records/hiscore.h"
#include "render/imageview.h"
#include "tests/test_kit_boxes.h"
#include "tests/test_kit_clock.h"
#include "tests/test_kit_wait.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSignalBlocker>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace kvd::test {

// The results file where the game keeps it: beside the program, here the test's own.
inline QString ProgramIni()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kvdhigh.ini");
}

// Fills the field up to the spawn so that the next landing ends the game; a gap in column 1
// keeps every row from clearing.
inline void StackToTheTop(Game &g)
{
    for (int y = 1; y <= 20; ++y)
        for (int x = 1; x <= 10; ++x)
            g.Set(x, y, x == 1 ? 0 : 3);
}

// What the player can see of the game at one moment, and what decides what the next moments show.
struct Sight {
    std::array<std::uint8_t, 4> x{};
    std::array<std::int8_t, 4> y{};
    std::int32_t rotation = 0;
    std::int32_t kind = 0;
    std::int32_t next = 0;
    std::int32_t score = 0;
    std::int32_t lines = 0;
    QString scoreLabel, linesLabel, levelLabel, musicLabel;
    bool clock = false;
    int interval = 0;
    bool active = false;
    QImage field;
    QImage preview;

    static Sight Of(Tmain1 &w)
    {
        Sight s;
        const Game &g = w.State();
        s.x = g.PieceX;
        s.y = g.PieceY;
        s.rotation = g.Rotation;
        s.kind = g.CurKind;
        s.next = g.NextKind;
        s.score = g.Score;
        s.lines = g.Lines;
        s.scoreLabel = w.Label1->text();
        s.linesLabel = w.Label2->text();
        s.levelLabel = w.Label3->text();
        s.musicLabel = w.Label9->text();
        s.clock = w.Timer1.Enabled();
        s.interval = w.Timer1.Interval();
        s.active = g.Flags.GameActive == 1;
        s.field = w.Image10->Picture();
        s.preview = w.Image11->Picture();
        return s;
    }

    bool operator==(const Sight &o) const
    {
        return x == o.x && y == o.y && rotation == o.rotation && kind == o.kind && next == o.next &&
               score == o.score && lines == o.lines && scoreLabel == o.scoreLabel && linesLabel == o.linesLabel &&
               levelLabel == o.levelLabel && musicLabel == o.musicLabel && clock == o.clock &&
               interval == o.interval && active == o.active && field == o.field && preview == o.preview;
    }
};

inline std::ostream &operator<<(std::ostream &os, const Sight &s)
{
    os << "piece " << s.kind << " turn " << s.rotation << " at";
    for (int i = 0; i < 4; ++i)
        os << ' ' << int(s.x[static_cast<std::size_t>(i)]) << ',' << int(s.y[static_cast<std::size_t>(i)]);
    os << ", next " << s.next << ", score " << s.score << " (\"" << s.scoreLabel.toStdString() << "\"), lines " << s.lines
       << " (\"" << s.linesLabel.toStdString() << "\"), level \"" << s.levelLabel.toStdString() << "\", music \""
       << s.musicLabel.toStdString() << "\", clock " << (s.clock ? "on" : "off") << " at " << s.interval
       << " ms, game " << (s.active ? "active" : "idle");
    return os;
}

class PlayedWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(ProgramIni());
        Tmain1::Options options;
        options.depthProbe = [] { return std::optional<std::string>("24"); };
        options.clock = &clock;
        windows = CreateWindows(options);
        ticks.emplace(&Main().Timer1);
        Main().show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
    }
    void TearDown() override
    {
        ticks.reset();
        windows.reset();
        QFile::remove(ProgramIni());
    }

    Tmain1 &Main() { return *windows->main1; }
    Sight Seen() { return Sight::Of(Main()); }

    // Keys on a window of the program, as the window system delivers them: the program's
    // shortcuts first, then the window's control with the focus, nothing past a modal box.
    static void Press(QWidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyPress(window.windowHandle(), key, modifiers);
    }
    static void Release(QWidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyRelease(window.windowHandle(), key, modifiers);
    }
    static void Tap(QWidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Press(window, key, modifiers);
        Release(window, key, modifiers);
    }

    // One tick of the game clock, which comes only while the clock runs.
    void Tick()
    {
        ASSERT_TRUE(Main().Timer1.Enabled()) << "a tick while the clock is off";
        Main().Timer1Timer();
    }

    // F2 on the main window, and "Ja": a game runs.
    void StartGame()
    {
        boxes.Then(Key(Qt::Key_Return));
        Tap(Main(), Qt::Key_F2);
        ASSERT_EQ(Main().Flags().GameActive, 1) << "F2 and Ja started no game";
        ASSERT_TRUE(Main().Timer1.Enabled());
    }

    // Down pressed and let go: the piece drops and lands, a point on the counter.
    void DropOne()
    {
        const std::int32_t score = Main().State().Score;
        Tap(Main(), Qt::Key_Down);
        ASSERT_EQ(Main().State().Score, score + 1) << "Down did not drop the piece";
    }

    // The field stacked up and the clock ticking until the game is over: the result box is
    // read and taken with Enter, the name prompt gets `name`.
    void PlayToTheEnd(Answer name = Key(Qt::Key_Return))
    {
        StackToTheTop(Main().State());
        boxes.Then(Key(Qt::Key_Return)).Then(std::move(name));
        for (int tick = 0; tick < 100 && Main().Flags().GameActive == 1; ++tick)
            ASSERT_NO_FATAL_FAILURE(Tick());
        ASSERT_EQ(Main().Flags().GameActive, 0) << "the game did not end";
        ASSERT_TRUE(windows->hiscore1->isVisible()) << "no high-score table after the game";
    }

    // A window brought to the front and given the keyboard, as a click on it does.
    static void Activate(QWidget &window)
    {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << window.windowTitle().toStdString();
    }

    SteppingClock clock;
    Boxes boxes;
    std::unique_ptr<Windows> windows;
    std::optional<QSignalBlocker> ticks;
};

} // namespace kvd::test
