// SPDX-License-Identifier: GPL-3.0-or-later
// The game clock keeps the semantics the rules rely on, which a bare QTimer does not. The
// count is read from the timer itself (its time to the next tick) on a period of a minute, so
// that no reading depends on how fast the machine is.
#include "core/gametimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using kvd::GameTimer;

namespace {

constexpr int Minute = 60000;

// Lets at least `milliseconds` pass on the monotonic clock, with the event loop running.
void Pass(const QElapsedTimer &since, int milliseconds)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return since.elapsed() >= milliseconds; }, milliseconds + 60000));
}

} // namespace

TEST(GameTimer, SwitchingOnWhileOnKeepsTheCount)
{
    GameTimer timer(Minute);
    QElapsedTimer since;
    timer.SetEnabled(true);
    since.start();
    Pass(since, 200);
    timer.SetEnabled(true); // a bare QTimer would start a fresh minute here
    EXPECT_LE(timer.RemainingTime(), Minute - 200) << "switching on again restarted the count";
    EXPECT_GT(timer.RemainingTime(), 0);
}

TEST(GameTimer, OffAndOnStartsAFullPeriod)
{
    GameTimer timer(Minute);
    QElapsedTimer since;
    timer.SetEnabled(true);
    since.start();
    Pass(since, 200);
    timer.SetEnabled(false);
    EXPECT_EQ(timer.RemainingTime(), -1);
    timer.SetEnabled(true);
    EXPECT_GT(timer.RemainingTime(), Minute - 100) << "the old count went on after off and on";
}

TEST(GameTimer, SamePeriodKeepsTheCount)
{
    GameTimer timer(Minute);
    QElapsedTimer since;
    timer.SetEnabled(true);
    since.start();
    Pass(since, 200);
    timer.SetInterval(Minute);
    EXPECT_LE(timer.RemainingTime(), Minute - 200) << "setting the same period restarted the count";
}

TEST(GameTimer, NewPeriodRestartsTheCount)
{
    GameTimer timer(Minute);
    QElapsedTimer since;
    timer.SetEnabled(true);
    since.start();
    Pass(since, 200);
    timer.SetInterval(Minute - 10000);
    EXPECT_GT(timer.RemainingTime(), Minute - 10000 - 100) << "the new period did not start afresh";
    EXPECT_EQ(timer.Interval(), Minute - 10000);
    EXPECT_TRUE(timer.Enabled());
}

TEST(GameTimer, TicksWhenOnAndNotWhenOff)
{
    GameTimer timer(20);
    QSignalSpy ticks(&timer, &GameTimer::Tick);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_FALSE(ticks.wait(100));
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_TRUE(ticks.wait(30000)) << "no tick came";
    timer.SetEnabled(false);
    ticks.clear();
    EXPECT_FALSE(ticks.wait(100));
}
