# SPDX-License-Identifier: GPL-3.0-or-later
# What the intro costs while it plays: the CPU share of one core, and how late a 10 ms timer's
# ticks come with and without it (as the game's clock would). Run:
#   QT_QPA_PLATFORM=offscreen <build>/bench/bench_video [rounds]
add_executable(bench_video ${CMAKE_CURRENT_SOURCE_DIR}/bench_video.cpp)
target_link_libraries(bench_video PRIVATE kvd_devices)
target_compile_definitions(bench_video PRIVATE KVD_PROGRAM_DIR="${KVD_PROGRAM_DIR}")
set_target_properties(bench_video PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
