// SPDX-License-Identifier: GPL-3.0-or-later
// Kvadrol: start-up and the message loop.
#include "app/program.h"

int main(int argc, char **argv)
{
    return kvd::RunProgram(argc, argv, {});
}
