# SPDX-License-Identifier: GPL-3.0-or-later
# The per-user install, its desktop entry and uninstall, with the game started through the entry
# under the X server of the test run.
add_test(NAME test_install
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/test_install.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
# The game on the run's shared display: one such test at a time, so that no test can see another's
# game (every one also finds its windows by the game's process).
set_tests_properties(test_install PROPERTIES LABELS xvfb TIMEOUT 300 RESOURCE_LOCK kvd_game_on_shared_display
  ENVIRONMENT "QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_leaks=0")

# Where the game keeps kvdhigh.ini and finds its data and media module, in a portable folder,
# a read-only program folder and the installed layout: copies of the test run from such folders.
kvd_add_test(test_install_places
  SOURCES test_install_places.cpp
  LIBS kvd_records)
target_compile_definitions(test_install_places PRIVATE
  KVD_INSTALLED_DATA_DIR="${KVD_DATA_FROM_PROGRAM}" KVD_INSTALLED_MODULE_DIR="${KVD_MODULE_FROM_PROGRAM}")
