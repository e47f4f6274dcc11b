# SPDX-License-Identifier: GPL-3.0-or-later
# The two floors of start-up: a bare window, and a bare window that also draws text.
add_executable(bench_bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
target_link_libraries(bench_bare_window PRIVATE kvd_core_inline Qt6::Widgets)
add_executable(bench_bare_text_window ${CMAKE_CURRENT_LIST_DIR}/bare_text_window.cpp)
target_link_libraries(bench_bare_text_window PRIVATE kvd_core_inline Qt6::Widgets)
set_target_properties(bench_bare_window bench_bare_text_window
                      PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
