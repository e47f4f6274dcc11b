# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack on its staging folder before it packs it (CPACK_PRE_BUILD_SCRIPTS), and on the
# package it made (CPACK_POST_BUILD_SCRIPTS), so that the package is the same whatever the
# builder's umask.
#
# Before: CMake makes the folders of an install with mkdir under the builder's umask, whatever
# CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS says (0700 under umask 077), and CPack packs the
# modes it finds; every folder of the staging folder is the package's own, so all get 0755.
if(NOT CPACK_PACKAGE_FILES)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
  set(folders "${CPACK_TEMPORARY_DIRECTORY}")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
      list(APPEND folders "${entry}")
    endif()
  endforeach()
  file(CHMOD ${folders} DIRECTORY_PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  return()
endif()

# After: CPack writes the three members of the .deb (an ar archive) with the modes its files got
# under the umask; dpkg-deb gives them 0644, and so does this. Each member's header is 60 bytes,
# its mode at 40 (8 bytes), its size at 48 (10 bytes), its data padded to an even length.
find_program(KVD_PERL perl REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${KVD_PERL} -e [[
    open(my $f, "+<", $ARGV[0]) or die "$ARGV[0]: $!\n"; binmode $f;
    my $magic; read($f, $magic, 8) == 8 && $magic eq "!<arch>\n" or die "$ARGV[0]: not an ar archive\n";
    my ($pos, $len) = (8, -s $f);
    while ($pos + 60 <= $len) {
      seek($f, $pos, 0); read($f, my $h, 60) == 60 or die; substr($h, 58, 2) eq "`\n" or die "$ARGV[0]: bad member header\n";
      my $size = substr($h, 48, 10) + 0;
      seek($f, $pos + 40, 0); print $f sprintf("%-8s", "100644");
      $pos += 60 + $size + ($size % 2);
    }
    close($f) or die "$ARGV[0]: $!\n";]] "${package}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
