# The pictures: loaded from kvd_assets' resources alone, as every user of the library does.
kvd_add_test(test_assets SOURCES test_assets.cpp LIBS kvd_assets GTest::gtest_main)
kvd_add_test(test_assets_pixmap SOURCES test_assets_pixmap.cpp gui_main.cpp
             LIBS kvd_assets Qt6::Widgets DISPLAY offscreen)
