# SPDX-License-Identifier: GPL-3.0-or-later
# Text that fits: every window built from its real class with the program's font mapping,
# measured and photographed at 96 dpi, each test on an X server of its own (test_fonts_x.sh) so
# that no other test's window lies over the ones photographed.
function(kvd_add_x_test name)
  cmake_parse_arguments(T "" "" "SOURCES;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/gui_main.cpp)
  target_link_libraries(${name} PRIVATE kvd_app kvd_testkit GTest::gtest GTest::gmock Qt6::Test)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/test_fonts_x.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS xvfb TIMEOUT 300 SKIP_RETURN_CODE ${KVD_SKIPPED_EXIT_CODE} ENVIRONMENT
    "KVD_SOURCE_DIR=${CMAKE_SOURCE_DIR};KVD_PROGRAM_DIR=${KVD_PROGRAM_DIR};ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1;${T_ENV}")
endfunction()

kvd_add_x_test(test_fonts SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_fonts.cpp)

# The same windows at twice the density: pictures doubled pixel for pixel, text drawn anew.
kvd_add_x_test(test_fonts_hidpi SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_fonts_hidpi.cpp ENV QT_SCALE_FACTOR=2)
