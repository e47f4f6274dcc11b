// SPDX-License-Identifier: GPL-3.0-or-later
// The game clock keeps the semantics the rules rely on, which a bare QTimer does not. Periods
// are long and the margins wide (several hundred ms either way), so load does not decide.
#include "core/platform.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using kvd::GameTimer;

TEST(GameTimer, SwitchingOnWhileOnKeepsTheCount)
{
    GameTimer timer(1000);
    QSignalSpy ticks(&timer, &GameTimer::Tick);
    timer.SetEnabled(true);
    QTest::qWait(600);
    ASSERT_EQ(ticks.count(), 0);
    timer.SetEnabled(true); // a bare QTimer would start a fresh second here, ticking at 1600
    EXPECT_TRUE(ticks.wait(700)) << "the tick due at 1000 ms did not come by 1300 ms";
}

TEST(GameTimer, OffAndOnStartsAFullPeriod)
{
    GameTimer timer(1000);
    QSignalSpy ticks(&timer, &GameTimer::Tick);
    timer.SetEnabled(true);
    QTest::qWait(600);
    timer.SetEnabled(false);
    timer.SetEnabled(true);
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(ticks.wait(3000));
    EXPECT_GE(since.elapsed(), 900) << "the old count went on after off and on";
}

TEST(GameTimer, SamePeriodKeepsTheCount)
{
    GameTimer timer(1000);
    QSignalSpy ticks(&timer, &GameTimer::Tick);
    timer.SetEnabled(true);
    QTest::qWait(600);
    timer.SetInterval(1000);
    EXPECT_TRUE(ticks.wait(700));
}

TEST(GameTimer, NewPeriodRestartsTheCount)
{
    GameTimer timer(1000);
    QSignalSpy ticks(&timer, &GameTimer::Tick);
    timer.SetEnabled(true);
    QTest::qWait(600);
    QElapsedTimer since;
    since.start();
    timer.SetInterval(900);
    ASSERT_TRUE(ticks.wait(3000));
    EXPECT_GE(since.elapsed(), 800);
    EXPECT_EQ(timer.Interval(), 900);
}

TEST(GameTimer, OffIsOff)
{
    GameTimer timer(20);
    QSignalSpy ticks(&timer, &GameTimer::Tick);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_FALSE(ticks.wait(100));
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Enabled());
    timer.SetEnabled(false);
    EXPECT_FALSE(ticks.wait(100));
}
