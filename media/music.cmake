target_sources(kvd_media PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mididevice.cpp ${CMAKE_CURRENT_LIST_DIR}/midiSel.cpp)
