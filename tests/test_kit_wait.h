// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Waiting on an event with a deadline, for tests with and without an event loop: the condition
// is asked again and again until it holds or the deadline passes. A slow machine only makes the
// wait longer; a result is never read after a fixed sleep that hopes the event came.
#include <chrono>
#include <functional>
#include <thread>

#if __has_include(<QCoreApplication>)
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#endif

namespace kvd::test {

// True as soon as `condition` holds; false when it still does not after `milliseconds`. Runs
// the Qt event loop in between where there is one, so that queued signals arrive.
inline bool WaitUntil(const std::function<bool()> &condition, int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
#if __has_include(<QCoreApplication>)
        if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QTest::qSleep(5);
            continue;
        }
#endif
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace kvd::test
