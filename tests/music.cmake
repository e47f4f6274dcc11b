# SPDX-License-Identifier: GPL-3.0-or-later
# Music: the FluidSynth device rendered offline, its errors and a corpus of broken files, the
# music dialog and the flags around it, and real sound through the PulseAudio null sink.
kvd_add_test(test_music_device SOURCES test_music_device.cpp
             LIBS kvd_devices GTest::gtest_main TIMEOUT 300)
kvd_add_test(test_music_errors SOURCES test_music_errors.cpp
             LIBS kvd_devices GTest::gtest_main TIMEOUT 600)
# The SoundFont check needs a process in which no dialog was shown before: it runs alone below.
kvd_add_test(test_music_dialog SOURCES test_music_dialog.cpp gui_main.cpp
             LIBS kvd_devices DISPLAY offscreen TIMEOUT 300 ARGS --gtest_filter=-MusicDialogSoundFont.*)
kvd_add_test(test_music_sound SOURCES test_music_sound.cpp
             LIBS kvd_devices GTest::gtest_main SOUND TIMEOUT 120)
add_test(NAME test_music_dialog_soundfont COMMAND test_music_dialog --gtest_filter=MusicDialogSoundFont.*)
set_property(TEST test_music_dialog_soundfont PROPERTY ENVIRONMENT
  "KVD_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "KVD_PROGRAM_DIR=${KVD_PROGRAM_DIR}"
  "ASAN_OPTIONS=detect_leaks=0" "UBSAN_OPTIONS=print_stacktrace=1" "QT_QPA_PLATFORM=offscreen")
set_property(TEST test_music_dialog_soundfont PROPERTY TIMEOUT 120)
set_property(TEST test_music_dialog_soundfont PROPERTY SKIP_RETURN_CODE ${KVD_SKIPPED_EXIT_CODE})

# The devices as the program gets them: the media module loaded through the loader, as kvd_app
# brings it. The build puts a copy of the module beside the tests.
kvd_add_test(test_media_module SOURCES test_media_module.cpp gui_main.cpp
             LIBS kvd_media kvd_devices_loader DISPLAY offscreen SOUND TIMEOUT 240)
add_dependencies(test_media_module kvadrol-media)
