# SPDX-License-Identifier: GPL-3.0-or-later
# The pictures: loaded from kvd_assets' resources alone, as every user of the library does.
kvd_add_test(test_assets SOURCES test_assets.cpp LIBS kvd_assets GTest::gtest_main)
kvd_add_test(test_assets_pixmap SOURCES test_assets_pixmap.cpp gui_main.cpp
             LIBS kvd_assets Qt6::Widgets DISPLAY offscreen)

# Redrawing must give the committed pictures, so that nobody changes the drawing without
# committing its outputs (or the other way round). Only where the generator can be built.
if(TARGET kvd_assetgen)
  kvd_add_test(test_assets_redraw SOURCES test_assets_redraw.cpp LIBS Qt6::Gui GTest::gtest_main)
  add_dependencies(test_assets_redraw kvd_assetgen)
  target_compile_definitions(test_assets_redraw PRIVATE
                             KVD_ASSETGEN="$<TARGET_FILE:kvd_assetgen>")
endif()
