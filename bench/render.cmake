# SPDX-License-Identifier: GPL-3.0-or-later
# The renderer on real views (offscreen platform): a move, the curtain, a whole drop.
add_executable(bench_render bench_render.cpp)
target_link_libraries(bench_render PRIVATE kvd_render kvd_game kvd_testkit benchmark::benchmark Qt6::Widgets Qt6::Test)
set_target_properties(bench_render PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
