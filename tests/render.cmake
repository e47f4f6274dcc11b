# SPDX-License-Identifier: GPL-3.0-or-later
# The surfaces, tile drawers and drawing routines; the views on the offscreen platform.
kvd_add_test(test_render
  SOURCES test_render.cpp gui_main.cpp
  LIBS kvd_render
  DISPLAY offscreen)
kvd_add_test(test_render_view
  SOURCES test_render_view.cpp gui_main.cpp
  LIBS kvd_render
  DISPLAY offscreen)
kvd_add_test(test_render_hidpi
  SOURCES test_render_hidpi.cpp gui_main.cpp
  LIBS kvd_render
  DISPLAY offscreen)
set_property(TEST test_render_hidpi APPEND PROPERTY ENVIRONMENT "QT_SCALE_FACTOR=2")
