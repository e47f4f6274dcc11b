// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A test that cannot do its job where it runs says so. On a developer's machine it may skip; in
// CI (CI=true, with the display and the sound server that scripts/test.sh starts) the same reason
// fails it, since there a missing mount, display or sound is a fault of the run or of the game.
//
// A suite in which something skipped and nothing failed ends with SkippedExitCode, which ctest
// reports as skipped (SKIP_RETURN_CODE), never as passed. Matching "[  SKIPPED ]" in the output
// instead would also hide a failure of another test of the same run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace kvd::test {

inline constexpr int SkippedExitCode = 77;

inline bool InCi()
{
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// RUN_ALL_TESTS, with the skip told to ctest by the exit code.
inline int RunAllTests()
{
    const int status = RUN_ALL_TESTS();
    const ::testing::UnitTest &run = *::testing::UnitTest::GetInstance();
    if (status == 0 && run.skipped_test_count() > 0)
        return SkippedExitCode;
    return status;
}

} // namespace kvd::test

// Skips the test with the reason, or fails it with the reason in CI. Returns from the test.
#define KVD_SKIP_OR_FAIL(reason)                                                                  \
    do {                                                                                          \
        if (::kvd::test::InCi())                                                                  \
            GTEST_FAIL() << "cannot run in CI (CI=true): " << reason;                             \
        else                                                                                      \
            GTEST_SKIP() << reason;                                                               \
    } while (false)
