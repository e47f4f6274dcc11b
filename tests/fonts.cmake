# Text that fits: every window built from its real class with the program's font mapping,
# measured and photographed under the X server of the test run (96 dpi).
kvd_add_test(test_fonts
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_fonts.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_main.cpp
  LIBS kvd_app
  DISPLAY xvfb)

# The same windows at twice the density: pictures doubled pixel for pixel, text drawn anew.
kvd_add_test(test_fonts_hidpi
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_fonts_hidpi.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui_main.cpp
  LIBS kvd_app
  DISPLAY xvfb)
set_property(TEST test_fonts_hidpi APPEND PROPERTY ENVIRONMENT QT_SCALE_FACTOR=2)
