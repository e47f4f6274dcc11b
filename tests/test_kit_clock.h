// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A game clock for tests of the main window and the rules: every reading moves on, so a drop's
// waits end at once and nothing waits for real time.
#include "game/rules.h"

#include <cstdint>

namespace kvd::test {

class SteppingClock final : public Clock {
public:
    std::int64_t ms = 12 * 3600 * 1000;
    std::int64_t us = 0;
    std::int64_t MillisecondsOfDay() override { return ms += 7; }
    std::int64_t MonotonicMicroseconds() override { return us += 1000; }
};

} // namespace kvd::test
