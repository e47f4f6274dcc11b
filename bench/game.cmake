# SPDX-License-Identifier: GPL-3.0-or-later
# The rules headless: one four-row clear, and whole games of the soak player.
add_executable(bench_game bench_game.cpp)
target_link_libraries(bench_game PRIVATE kvd_game kvd_testkit benchmark::benchmark_main)
set_target_properties(bench_game PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
