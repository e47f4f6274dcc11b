# SPDX-License-Identifier: GPL-3.0-or-later
# What a distribution expects beside the program, its module and its data: the icon in the
# hicolor sizes, the desktop entry, the AppStream metainfo, the manual page and the package's
# own documents; then the Debian package, `cpack -G DEB` in the build folder.
set(KVD_APP_ID io.github.kvadrol.Kvadrol)

foreach(size 16 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/assets/icon${size}.png RENAME kvadrol.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT game)
  # A portable copy's prefix is a data folder itself (~/.local/share).
  install(FILES ${CMAKE_SOURCE_DIR}/assets/icon${size}.png RENAME kvadrol.png
          DESTINATION icons/hicolor/${size}x${size}/apps COMPONENT portable EXCLUDE_FROM_ALL)
endforeach()

# The desktop entry names the program and its folder by full path, so it is written when it is
# installed, where the prefix is known; the game starts in the folder of its tunes, which the
# music list then shows. Its file is named after the AppStream id, so that software centres
# match the two without a guess.
function(kvd_install_desktop_entry component program folder applications)
  set(extra)
  if(component STREQUAL "portable")
    set(extra EXCLUDE_FROM_ALL)
  endif()
  install(CODE "
    set(KVD_ENTRY_TEMPLATE [[${CMAKE_SOURCE_DIR}/app/kvadrol.desktop]])
    set(KVD_ENTRY_STAGING [[${CMAKE_BINARY_DIR}/desktop-entry/${component}]])
    set(KVD_ENTRY_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${program}\")
    set(KVD_ENTRY_FOLDER \"\${CMAKE_INSTALL_PREFIX}/${folder}\")
    set(KVD_ENTRY_DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${applications}\")
    set(KVD_ENTRY_NAME ${KVD_APP_ID}.desktop)
    include([[${CMAKE_SOURCE_DIR}/dist/desktop_entry.cmake]])"
    COMPONENT ${component} ${extra})
endfunction()
kvd_install_desktop_entry(game ${KVD_INSTALL_PROGRAMDIR}/kvadrol ${KVD_INSTALL_DATADIR}
                          ${CMAKE_INSTALL_DATADIR}/applications)
kvd_install_desktop_entry(portable ${KVD_PORTABLE_DIR}/kvadrol ${KVD_PORTABLE_DIR} applications)

install(FILES ${CMAKE_SOURCE_DIR}/dist/${KVD_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT game)

# Debian wants manual pages and changelogs compressed, and without a time stamp inside.
find_program(KVD_GZIP gzip REQUIRED)
set(kvd_compressed ${CMAKE_BINARY_DIR}/dist)
add_custom_command(OUTPUT ${kvd_compressed}/kvadrol.6.gz ${kvd_compressed}/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kvd_compressed}
  COMMAND ${KVD_GZIP} -9nc ${CMAKE_SOURCE_DIR}/dist/kvadrol.6 > ${kvd_compressed}/kvadrol.6.gz
  COMMAND ${KVD_GZIP} -9nc ${CMAKE_SOURCE_DIR}/dist/changelog > ${kvd_compressed}/changelog.Debian.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/dist/kvadrol.6 ${CMAKE_SOURCE_DIR}/dist/changelog)
add_custom_target(kvd_dist_docs ALL DEPENDS ${kvd_compressed}/kvadrol.6.gz ${kvd_compressed}/changelog.Debian.gz)
install(FILES ${kvd_compressed}/kvadrol.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT game)
install(FILES ${kvd_compressed}/changelog.Debian.gz ${CMAKE_SOURCE_DIR}/dist/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kvadrol COMPONENT game)

# A packaged program keeps no compiler notes: stripped as Debian's own dh_strip does, with the
# .comment and .note sections gone too (`cpack` and `cmake --install --strip` strip).
find_program(KVD_STRIP NAMES ${CMAKE_STRIP} strip)
if(KVD_STRIP AND CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(f [[${KVD_INSTALL_PROGRAMDIR}/kvadrol]] [[${KVD_INSTALL_MODULEDIR}/kvadrol-media.so]])
        execute_process(COMMAND [[${KVD_STRIP}]] --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${f}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()" COMPONENT game)
endif()

# The package: kvadrol_<version>-1_<arch>.deb, of the component "game" only.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvadrol)
set(CPACK_PACKAGE_VENDOR "Kvadrol")
set(CPACK_PACKAGE_CONTACT "Kvadrol <kvadrol@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "falling-block puzzle game with a Swedish user interface")
set(CPACK_PACKAGE_DESCRIPTION "Pieces of four cells, in seven shapes, fall one at a time into a field
ten wide and twenty high; turn and move them so that whole rows fill up
and vanish. Three levels set the speed, the ten best results of each are
kept, a MIDI tune of the player's choice plays in the background, and a
short intro film shows from the menu.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Kvadrol;game;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/dist/package_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/dist/package_modes.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/kvadrol/kvadrol")
# Depends: what the program and its module link (dpkg-shlibdeps), and Qt's window system
# plugins, without which no window opens.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The music needs a General MIDI SoundFont; the intro, GStreamer's AVI demuxer and JPEG decoder
# (good) and its audio conversion and sink; the windows, the fonts they were measured with.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "timgm6mb-soundfont | fluid-soundfont-gm, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio, fonts-freefont-ttf, fonts-liberation")
# Native Wayland draws the fixed-size field crisply on a scaled screen, and the game plays there
# (held keys, boxes, minimise pausing, no fatal maximise), but Qt 6.4 then draws its own title
# bar with minimise and maximise on every window, dialogs included, which the windows must not
# offer. Without the plugin a Wayland desktop shows the game through XWayland, where the window
# manager's frame keeps to the windows' own buttons. So it is offered, not pulled in.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
include(CPack)
