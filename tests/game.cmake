# SPDX-License-Identifier: GPL-3.0-or-later
kvd_add_test(test_board SOURCES test_board.cpp LIBS kvd_game GTest::gtest_main)
kvd_add_test(test_rules SOURCES test_rules.cpp LIBS kvd_game GTest::gtest_main)
# A thousand whole games under the sanitizers: a minute on an idle machine, several on a loaded
# one. The time limit only catches a game that never ends.
kvd_add_test(test_rules_soak SOURCES test_rules_soak.cpp LIBS kvd_game GTest::gtest_main TIMEOUT 900)
