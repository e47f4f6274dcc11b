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
