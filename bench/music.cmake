# SPDX-License-Identifier: GPL-3.0-or-later
# What music costs: memory and CPU while a tune plays, the SoundFont's load, applying a choice.
# Needs the PulseAudio server of scripts/test.sh for the parts that play. Run:
#   <build>/bench/bench_music
add_executable(bench_music ${CMAKE_CURRENT_SOURCE_DIR}/bench_music.cpp)
target_link_libraries(bench_music PRIVATE kvd_devices benchmark::benchmark)
target_compile_definitions(bench_music PRIVATE KVD_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(bench_music PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
