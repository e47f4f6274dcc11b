// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The game clock.
#include <QObject>
#include <QTimer>

namespace kvd {

// The game clock with the semantics the game relies on: setting the period it has changes
// nothing, a new period restarts the count, switching it on while on changes nothing, off and
// on again starts a full period.
class GameTimer : public QObject {
    Q_OBJECT
public:
    explicit GameTimer(int interval, QObject *parent = nullptr);
    void SetInterval(int milliseconds);
    void SetEnabled(bool on);
    int Interval() const { return timer_.interval(); }
    bool Enabled() const { return timer_.isActive(); }
    // Milliseconds to the next tick; -1 when off. Lets tests read the count without waiting.
    int RemainingTime() const { return timer_.remainingTime(); }

Q_SIGNALS:
    void Tick();

private:
    QTimer timer_;
};

} // namespace kvd
