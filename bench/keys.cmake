# SPDX-License-Identifier: GPL-3.0-or-later
# Key press to changed pixels: the measuring client and the bare window it is compared with
# (bench/key_latency.sh runs both against the game).
add_executable(bench_bare_keys ${CMAKE_CURRENT_LIST_DIR}/bare_keys.cpp)
target_link_libraries(bench_bare_keys PRIVATE Qt6::Widgets)
pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb xcb-xtest)
add_executable(bench_key_latency ${CMAKE_CURRENT_LIST_DIR}/bench_key_latency.cpp)
target_link_libraries(bench_key_latency PRIVATE PkgConfig::XCB_XTEST)
set_target_properties(bench_bare_keys bench_key_latency PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
