# SPDX-License-Identifier: GPL-3.0-or-later
# The video half of the media library: the video device, the intro window and the About box.
target_sources(kvd_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/videodevice.cpp ${CMAKE_CURRENT_LIST_DIR}/videodevice.h)
target_sources(kvd_media PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/splash.cpp ${CMAKE_CURRENT_LIST_DIR}/splash.h
  ${CMAKE_CURRENT_LIST_DIR}/about.cpp ${CMAKE_CURRENT_LIST_DIR}/about.h)

# The intro video is made by tools/intro/ and kept in media/intro/; the build only copies it
# beside the program.
add_custom_command(OUTPUT ${KVD_PROGRAM_DIR}/kvdsnd.avi
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KVD_PROGRAM_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_LIST_DIR}/intro/kvdsnd.avi
          ${KVD_PROGRAM_DIR}/kvdsnd.avi
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/intro/kvdsnd.avi
  COMMENT "Copying the intro video into the program folder")
add_custom_target(kvd_intro_video ALL DEPENDS ${KVD_PROGRAM_DIR}/kvdsnd.avi)
add_dependencies(kvd_media kvd_intro_video)
kvd_install(DATA FILES ${CMAKE_CURRENT_LIST_DIR}/intro/kvdsnd.avi)
