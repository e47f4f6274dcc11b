# SPDX-License-Identifier: GPL-3.0-or-later
# The options file, the score table and the two dialogs.
kvd_add_test(test_records_ini
  SOURCES test_records_ini.cpp
  LIBS kvd_records_observed GTest::gtest_main)
kvd_add_test(test_records_hiscore
  SOURCES test_records_hiscore.cpp
  LIBS kvd_records_observed GTest::gtest_main)
kvd_add_test(test_records_dialogs
  SOURCES test_records_dialogs.cpp gui_main.cpp
  LIBS kvd_records_observed
  DISPLAY offscreen)
# The file as players keep it (links, owners, ACLs, umask, FIFOs, locks of other games) and the
# change rewritten in place; as root, saves run under ordinary user ids of their own.
kvd_add_test(test_records_keeping
  SOURCES test_records_keeping.cpp gui_main.cpp
  LIBS kvd_records_observed
  DISPLAY offscreen)
# The file shared with other players who may write its folder: links, FIFOs and journals put
# beside it, a killed save of one player followed by another's; as root, under user ids of
# their own.
kvd_add_test(test_records_rivals
  SOURCES test_records_rivals.cpp
  LIBS kvd_records_observed GTest::gtest_main)
# A full disk: mounts a small tmpfs of its own (as root, or in a user namespace), else skips.
kvd_add_test(test_records_fulldisk
  SOURCES test_records_fulldisk.cpp
  LIBS kvd_records_observed
  DISPLAY offscreen)

# The Windows code of the options file, compiled by MinGW for its syntax and types.
get_target_property(kvd_qt_core_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
add_test(NAME test_records_windows
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/test_records_windows.sh ${CMAKE_SOURCE_DIR}
          ${kvd_qt_core_includes})
set_property(TEST test_records_windows PROPERTY SKIP_RETURN_CODE ${KVD_SKIPPED_EXIT_CODE})
set_property(TEST test_records_windows PROPERTY TIMEOUT 300)

# A libFuzzer target for the ini reader; only clang has libFuzzer. scripts/fuzz.sh builds and
# runs it in a build folder of its own.
option(KVD_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(KVD_FUZZ)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(fuzz_ini_reader fuzz/fuzz_ini_reader.cpp ${CMAKE_SOURCE_DIR}/records/initext.cpp)
    target_include_directories(fuzz_ini_reader PRIVATE $<TARGET_PROPERTY:kvd_initext,INTERFACE_INCLUDE_DIRECTORIES>)
    set_target_properties(fuzz_ini_reader PROPERTIES AUTOMOC OFF
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    target_compile_options(fuzz_ini_reader PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_ini_reader PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    message(WARNING "KVD_FUZZ needs clang; the fuzz targets are left out")
  endif()
endif()
