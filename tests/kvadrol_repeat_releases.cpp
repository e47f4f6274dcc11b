// SPDX-License-Identifier: GPL-3.0-or-later
// The game without asking the X server for detectable auto-repeat: a held key then comes as a
// release and a press per repeat, as on a server that cannot leave the releases out.
#include "app/program.h"

int main(int argc, char **argv)
{
    kvd::Tmain1::Options options;
    options.detectableAutoRepeat = false;
    return kvd::RunProgram(argc, argv, options);
}
