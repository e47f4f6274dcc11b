# SPDX-License-Identifier: GPL-3.0-or-later
kvd_add_test(test_app
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_app.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_main.cpp
  LIBS kvd_app
  DISPLAY offscreen)

kvd_add_test(test_timer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_timer.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_main.cpp
  LIBS kvd_core
  DISPLAY offscreen)

# The whole program on a desktop of its own (Xvfb and openbox), played with real key events.
add_test(NAME e2e_play COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e_play.sh $<TARGET_FILE:kvadrol>)
set_tests_properties(e2e_play PROPERTIES LABELS xvfb TIMEOUT 300
  ENVIRONMENT "QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_leaks=0")

# The real program on a desktop of its own (Xvfb, openbox, auto-repeat on), played with real key
# events and judged by screenshots, its windows and its sound (on a sound server of the test's
# own where the sound is judged).
kvd_add_test(test_real_input SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_real_input.cpp
             LIBS Qt6::Gui SOUND TIMEOUT 1500)
add_dependencies(test_real_input kvadrol kvadrol-media)

# The game starts without its media back-ends: FluidSynth and Qt Multimedia come with the media
# module when music or the intro first plays, never as libraries the program itself loads. The
# module is looked at too, so that a pattern that matches nothing cannot pass.
if(UNIX AND NOT APPLE)
  add_test(NAME test_app_media_not_linked
    COMMAND bash -c [[
      set -e
      media='fluidsynth|Qt6Multimedia'
      if ldd "$1" | grep -E "$media"; then echo "the program loads the media back-ends at start"; exit 1; fi
      ldd "$2" | grep -qE 'fluidsynth' && ldd "$2" | grep -qE 'Qt6Multimedia' ||
        { echo "the media module does not carry the back-ends"; exit 1; }
    ]] check $<TARGET_FILE:kvadrol> $<TARGET_FILE:kvadrol-media>)
endif()

# Start-up reads no picture file and the menu bar no icon file, so no image-format plugin (nor
# the JPEG library behind one) is loaded before the first paint. glibc's loader names every
# library it maps; the program runs from a folder of its own, as on a first start.
if(UNIX AND NOT APPLE)
  add_test(NAME test_app_no_image_plugins_at_start
    COMMAND bash -c [[
      set -e
      dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
      cp "$1" "$dir/kvadrol"
      (cd "$dir" && LD_DEBUG=files KVD_QUIT_AFTER_FIRST_PAINT=1 timeout 240 ./kvadrol) 2>"$dir/loaded" ||
        { tail -n 20 "$dir/loaded"; exit 1; }
      grep -q 'file=libQt6Widgets' "$dir/loaded" || { echo "the loader named no library"; exit 1; }
      if grep -E 'file=[^ ]*(imageformats/|libjpeg)' "$dir/loaded"; then
        echo "an image plugin was loaded at start-up"; exit 1
      fi
    ]] check $<TARGET_FILE:kvadrol>)
  set_tests_properties(test_app_no_image_plugins_at_start PROPERTIES LABELS xvfb TIMEOUT 300
    RESOURCE_LOCK kvd_game_on_shared_display ENVIRONMENT "QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_leaks=0")
endif()

# The held-key decision alone, from a table, and through the main window's own key events.
kvd_add_test(test_heldkey SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_heldkey.cpp LIBS kvd_core GTest::gtest_main)
kvd_add_test(test_app_keys
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_app_keys.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_main.cpp
  LIBS kvd_app
  DISPLAY offscreen)

# The game as a server without detectable auto-repeat plays it: each repeat of a held key comes
# as a release and a press. A test build only, for the real-input suite.
if(UNIX AND NOT APPLE)
  add_executable(kvadrol-repeat-releases ${CMAKE_CURRENT_SOURCE_DIR}/kvadrol_repeat_releases.cpp)
  target_link_libraries(kvadrol-repeat-releases PRIVATE kvd_app)
  set_target_properties(kvadrol-repeat-releases PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(test_real_input kvadrol-repeat-releases)
  set_property(TEST test_real_input APPEND PROPERTY ENVIRONMENT
               "KVD_REPEAT_RELEASES_PROGRAM=$<TARGET_FILE:kvadrol-repeat-releases>")
endif()

# What the player sees and answers: the real boxes read and answered both ways, every key in
# every state of the game, and every way into a new game, through the real windows.
kvd_add_test(test_app_boxes
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_app_boxes.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_main.cpp
  LIBS kvd_app
  DISPLAY offscreen)
kvd_add_test(test_app_states
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_app_states.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_main.cpp
  LIBS kvd_app
  DISPLAY offscreen)

# These suites keep kvdhigh.ini where the game keeps it, beside their own program files in the
# one test folder, and write it: never two of them at once.
set_tests_properties(test_app test_app_keys test_app_boxes test_app_states
                     PROPERTIES RESOURCE_LOCK program-folder-kvdhigh)
