// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Start-up: the six windows of the run, created once in their order and afterwards only shown
// and hidden.
#include "app/main.h"

#include <memory>

namespace kvd {

class Tmusic1;
class Thiscore1;
class Tsettings1;
class TAboutBox;
class TSplash1;

struct Windows {
    Windows();
    ~Windows();
    std::unique_ptr<Tmain1> main1;
    std::unique_ptr<Tmusic1> music1;
    std::unique_ptr<Thiscore1> hiscore1;
    std::unique_ptr<Tsettings1> settings1;
    std::unique_ptr<TAboutBox> AboutBox;
    std::unique_ptr<TSplash1> Splash1;
};

// The main window, then the music, high-score and settings dialogs, the About box and the
// intro window, each running its creation handler; all hidden.
std::unique_ptr<Windows> CreateWindows(const Tmain1::Options &options = {});

// Shows the main window; with "Anim" = 1 in the options file the intro greets the player too.
void ShowAtStart(Windows &windows);

} // namespace kvd
