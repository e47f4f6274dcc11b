# SPDX-License-Identifier: GPL-3.0-or-later
# Music: MIDI through FluidSynth, the music dialog, and the tunes that ship with the game.
target_sources(kvd_devices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/midifile.cpp ${CMAKE_CURRENT_LIST_DIR}/midifile.h
  ${CMAKE_CURRENT_LIST_DIR}/soundfont.cpp ${CMAKE_CURRENT_LIST_DIR}/soundfont.h
  ${CMAKE_CURRENT_LIST_DIR}/mididevice.cpp ${CMAKE_CURRENT_LIST_DIR}/mididevice.h)
target_sources(kvd_media PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/music.cpp ${CMAKE_CURRENT_LIST_DIR}/music.h
  ${CMAKE_CURRENT_LIST_DIR}/midiSel.cpp ${CMAKE_CURRENT_LIST_DIR}/midiSel.h)

# The tunes go beside the program, where a new player finds them in the dialog's list. They
# are written by tools/tunes/make_tunes.py and kept in the repository as they are.
set(KVD_TUNES polska.mid marsch.mid vals.mid visa.mid)
set(kvd_tune_copies)
foreach(tune ${KVD_TUNES})
  add_custom_command(OUTPUT ${KVD_PROGRAM_DIR}/${tune}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${KVD_PROGRAM_DIR}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different
                             ${CMAKE_CURRENT_LIST_DIR}/tunes/${tune} ${KVD_PROGRAM_DIR}/${tune}
                     DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tunes/${tune}
                     VERBATIM)
  list(APPEND kvd_tune_copies ${KVD_PROGRAM_DIR}/${tune})
endforeach()
add_custom_target(kvd_tunes ALL DEPENDS ${kvd_tune_copies})
add_dependencies(kvd_media kvd_tunes)
list(TRANSFORM KVD_TUNES PREPEND ${CMAKE_CURRENT_LIST_DIR}/tunes/ OUTPUT_VARIABLE kvd_tune_sources)
kvd_install(DATA FILES ${kvd_tune_sources})
