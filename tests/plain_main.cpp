// SPDX-License-Identifier: GPL-3.0-or-later
// Test entry for suites without widgets; a suite that skipped something says so to ctest.
#include "tests/test_skip.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return kvd::test::RunAllTests();
}
