# SPDX-License-Identifier: GPL-3.0-or-later
# The layering is the compiler's to enforce: each library reaches only the headers of what it
# links (kvd_headers). These probes prove that it does: each compiles one include as a file of a
# room, and the test expects the ones that run up a floor or across a room to fail for want of
# the header, and the control to compile. What the compiler cannot see (a path that climbs out
# of its folder with "..") the same test looks for in the sources.
set(kvd_probes)
# kvd_layering_probe(NAME LIB INCLUDE): a file linking LIB alone that includes INCLUDE.
function(kvd_layering_probe name lib include)
  add_library(kvd_probe_${name} OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/layering/probe.cpp)
  set_target_properties(kvd_probe_${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(kvd_probe_${name} PRIVATE ${lib})
  # The include as written in a file: "app/main.h" or <records/optionsfile.h>.
  target_compile_definitions(kvd_probe_${name} PRIVATE "KVD_PROBE_INCLUDE=${include}")
  set(kvd_probes ${kvd_probes} "${name}|${include}" PARENT_SCOPE)
endfunction()
kvd_layering_probe(ok_core_own kvd_core "\"core/windowplace.h\"")
kvd_layering_probe(ok_records_core kvd_records "\"core/prompts.h\"")
kvd_layering_probe(core_assets_pixels kvd_core "\"assets/pixels/pixels.h\"")
kvd_layering_probe(core_records_angle kvd_core "<records/optionsfile.h>")
kvd_layering_probe(core_app kvd_core "\"app/main.h\"")
kvd_layering_probe(game_qt kvd_game "<QString>")
kvd_layering_probe(game_core_qt_half kvd_game "\"core/windowplace.h\"")
kvd_layering_probe(records_media kvd_records "\"media/music.h\"")
kvd_layering_probe(media_records kvd_media "\"records/optionsfile.h\"")
kvd_layering_probe(render_records kvd_render "\"records/hiscore.h\"")
kvd_layering_probe(render_app kvd_render "\"app/main.h\"")
kvd_layering_probe(game_render kvd_game "\"render/render.h\"")
kvd_layering_probe(game_qt_path kvd_game "<QtCore/qglobal.h>")
kvd_layering_probe(assets_core kvd_assets "\"core/host.h\"")
add_test(NAME test_layering
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/test_layering.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${kvd_probes})
