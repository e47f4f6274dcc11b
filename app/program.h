// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The whole run of the game: the application, its six windows and the message loop.
#include "app/main.h"

namespace kvd {

// Returns the program's exit code. The game itself passes the default options; a test build
// of the program may pass others.
int RunProgram(int argc, char **argv, const Tmain1::Options &options);

} // namespace kvd
