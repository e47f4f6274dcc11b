target_sources(kvd_media PRIVATE ${CMAKE_CURRENT_LIST_DIR}/videodevice.cpp ${CMAKE_CURRENT_LIST_DIR}/splash.cpp ${CMAKE_CURRENT_LIST_DIR}/about.cpp)
