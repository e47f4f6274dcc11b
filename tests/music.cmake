# Music: the FluidSynth device rendered offline, its errors and a corpus of broken files, the
# music dialog and the flags around it, and real sound through the PulseAudio null sink.
kvd_add_test(test_music_device SOURCES test_music_device.cpp
             LIBS kvd_media GTest::gtest_main TIMEOUT 300)
kvd_add_test(test_music_errors SOURCES test_music_errors.cpp
             LIBS kvd_media GTest::gtest_main TIMEOUT 600)
kvd_add_test(test_music_dialog SOURCES test_music_dialog.cpp gui_main.cpp
             LIBS kvd_media DISPLAY offscreen TIMEOUT 300)
kvd_add_test(test_music_sound SOURCES test_music_sound.cpp
             LIBS kvd_media GTest::gtest_main SOUND TIMEOUT 120)
