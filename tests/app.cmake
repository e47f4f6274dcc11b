kvd_add_test(test_app
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_app.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_main.cpp
  LIBS kvd_app
  DISPLAY offscreen)

kvd_add_test(test_timer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_timer.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_main.cpp
  LIBS kvd_base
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
