# SPDX-License-Identifier: GPL-3.0-or-later
kvd_add_test(test_app
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_app.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_main.cpp
  LIBS kvd_app
  DISPLAY offscreen)

kvd_add_test(test_timer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_timer.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_main.cpp
  LIBS kvd_core
  DISPLAY offscreen)

# The whole program under a real X server, played with real key events.
add_test(NAME e2e_play COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e_play.sh $<TARGET_FILE:kvadrol>)
set_tests_properties(e2e_play PROPERTIES LABELS xvfb TIMEOUT 300
  ENVIRONMENT "QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_leaks=0")

# The real program on a desktop of its own (Xvfb, openbox, auto-repeat on), played with real key
# events and judged by screenshots, its windows and its sound on the test run's sound server.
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
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_leaks=0")
endif()

# The code depends downwards only: no folder includes a file of a folder above it.
add_test(NAME test_layering COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/test_layering.sh ${CMAKE_SOURCE_DIR})
