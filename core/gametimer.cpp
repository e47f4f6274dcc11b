// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/gametimer.h"

namespace kvd {

GameTimer::GameTimer(int interval, QObject *parent)
    : QObject(parent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &GameTimer::Tick);
}

void GameTimer::SetInterval(int milliseconds)
{
    // QTimer restarts its count on every setInterval; the game expects that only of a change.
    if (milliseconds != timer_.interval())
        timer_.setInterval(milliseconds);
}

void GameTimer::SetEnabled(bool on)
{
    // QTimer::start() on a running timer restarts it; the game expects it to keep its count.
    if (on && !timer_.isActive())
        timer_.start();
    else if (!on && timer_.isActive())
        timer_.stop();
}

} // namespace kvd
