# SPDX-License-Identifier: GPL-3.0-or-later
# The options file: the worst score entry and the settings' OK on 1 KB and 20 MB files, a
# showing of the high-score dialog, one key alone, a read from a 1 MB file.
# Run from the program folder, so the file lies on the disk the game uses:
#   cd <build>/kvadrol && ../bench/bench_records
add_executable(bench_records bench_records.cpp)
target_link_libraries(bench_records PRIVATE kvd_records benchmark::benchmark)
set_target_properties(bench_records PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
