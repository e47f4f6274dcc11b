# SPDX-License-Identifier: GPL-3.0-or-later
# The video device on the real intro, the intro window and the About box.
kvd_add_test(test_video_device SOURCES test_video_device.cpp gui_main.cpp
             LIBS kvd_devices DISPLAY offscreen SOUND TIMEOUT 240)
# The same with no sound server at all, as on a machine without sound: the picture still plays.
add_test(NAME test_video_device_nosound COMMAND test_video_device)
set_property(TEST test_video_device_nosound PROPERTY ENVIRONMENT
  "KVD_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "KVD_PROGRAM_DIR=${KVD_PROGRAM_DIR}"
  "ASAN_OPTIONS=detect_leaks=0" "UBSAN_OPTIONS=print_stacktrace=1" "QT_QPA_PLATFORM=offscreen"
  "PULSE_SERVER=unix:/nonexistent/kvd-no-sound")
set_property(TEST test_video_device_nosound PROPERTY TIMEOUT 240)
set_property(TEST test_video_device_nosound PROPERTY SKIP_RETURN_CODE ${KVD_SKIPPED_EXIT_CODE})

kvd_add_test(test_video_splash SOURCES test_video_splash.cpp gui_main.cpp
             LIBS kvd_devices DISPLAY offscreen SOUND TIMEOUT 240)
kvd_add_test(test_about SOURCES test_about.cpp gui_main.cpp
             LIBS kvd_devices DISPLAY offscreen)
# The intro window once more on a real X display (Xvfb), where Qt would convert the pictures on
# the GPU: that path once stalled the video under load.
add_test(NAME test_video_splash_xvfb COMMAND test_video_splash)
set_property(TEST test_video_splash_xvfb PROPERTY ENVIRONMENT
  "KVD_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "KVD_PROGRAM_DIR=${KVD_PROGRAM_DIR}"
  "ASAN_OPTIONS=detect_leaks=0" "UBSAN_OPTIONS=print_stacktrace=1" "QT_QPA_PLATFORM=xcb")
set_property(TEST test_video_splash_xvfb PROPERTY LABELS xvfb sound)
set_property(TEST test_video_splash_xvfb PROPERTY TIMEOUT 240)
set_property(TEST test_video_splash_xvfb PROPERTY SKIP_RETURN_CODE ${KVD_SKIPPED_EXIT_CODE})
