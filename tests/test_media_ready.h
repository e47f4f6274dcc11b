// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a player's file and waiting, in the test, until its device can play: a video is read
// after the open has returned.
#include "media/mediaplayer.h"

#include <QTest>

#include <exception>
#include <stdexcept>

namespace kvd::test {

// Rethrows the device's reason when the file cannot play; the device is then closed.
inline void OpenReady(MediaPlayer &player, int milliseconds = 20000)
{
    player.Open();
    bool told = false;
    std::exception_ptr error;
    player.WhenReady([&](std::exception_ptr why) {
        told = true;
        error = why;
    });
    if (!QTest::qWaitFor([&] { return told; }, milliseconds))
        throw std::runtime_error("the device never told whether the file can play");
    if (error)
        std::rethrow_exception(error);
}

} // namespace kvd::test
