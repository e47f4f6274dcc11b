# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the desktop entry of an install from app/kvadrol.desktop, at install time, and installs
# it (so that it is in the install's manifest). Set before including:
#   KVD_ENTRY_TEMPLATE     the template, with @EXEC@ and @PATH@
#   KVD_ENTRY_STAGING      a folder of the build to write it in first
#   KVD_ENTRY_PROGRAM      the program's full path
#   KVD_ENTRY_FOLDER       the folder the game starts in
#   KVD_ENTRY_DESTINATION  the applications folder
#   KVD_ENTRY_NAME         the entry's file name

# Exec is one argument, quoted as the desktop entry format asks, then escaped as its string
# type asks; Path is a plain string.
set(quoted "${KVD_ENTRY_PROGRAM}")
foreach(c "\\" "\"" "`" "$")
  string(REPLACE "${c}" "\\${c}" quoted "${quoted}")
endforeach()
string(REPLACE "%" "%%" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "\\" "\\\\" folder "${KVD_ENTRY_FOLDER}")
if(quoted MATCHES "\n" OR folder MATCHES "\n")
  message(FATAL_ERROR "The install folder's name holds a line break: ${KVD_ENTRY_FOLDER}")
endif()

file(READ "${KVD_ENTRY_TEMPLATE}" entry)
string(REPLACE "@EXEC@" "\"${quoted}\"" entry "${entry}")
string(REPLACE "@PATH@" "${folder}" entry "${entry}")
file(WRITE "${KVD_ENTRY_STAGING}/${KVD_ENTRY_NAME}" "${entry}")
file(INSTALL "${KVD_ENTRY_STAGING}/${KVD_ENTRY_NAME}" DESTINATION "${KVD_ENTRY_DESTINATION}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
