# Checks the include lines of the main program against the way its folders
# stand on each other:
#
#  - the main window's header (shell/Frm1.h) is included only by the main
#    window itself (shell/Frm1.*), the theme confirmation (shell/Frmskin.*)
#    and main.cpp;
#  - a window folder (every folder of main/ other than shell/ and
#    groundwork/) includes, of main/, only headers of its own folder and of
#    groundwork/: never one of the shell, nor one of another window folder;
#  - groundwork/ includes no header of any other folder of main/.
#
# Headers of core/, ui/, Qt and the system are open to every folder.
#
# An include is looked up as the compiler looks it up: beside the including
# file, then from main/, groundwork/, ui/ and core/; a name found in none of
# these but in another folder of main/ counts as that folder's header.
#
# Usage: cmake -DSOURCE_DIR=<the source tree> -P check_includes.cmake
# Fails, naming every offending file and include line, when a rule is broken.

cmake_policy(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_includes.cmake: SOURCE_DIR is not set")
endif()
cmake_path(SET main_dir NORMALIZE "${SOURCE_DIR}/main")
if(NOT IS_DIRECTORY "${main_dir}")
  message(FATAL_ERROR "check_includes.cmake: ${main_dir} is not a folder")
endif()

# The folders of main/: the other folders, after the ones looked in first.
file(GLOB entries RELATIVE "${main_dir}" "${main_dir}/*")
set(main_folders)
foreach(entry ${entries})
  if(IS_DIRECTORY "${main_dir}/${entry}")
    list(APPEND main_folders ${entry})
  endif()
endforeach()
list(SORT main_folders)

# The file of main/ (relative to main/) that an include line of a file
# names, or "" when it names none (a header of core/, ui/, Qt, the system).
function(resolve_include including included out)
  cmake_path(GET including PARENT_PATH including_dir)
  set(looked_in "${main_dir}/${including_dir}" "${main_dir}" "${main_dir}/groundwork"
                "${SOURCE_DIR}/ui" "${SOURCE_DIR}/core")
  foreach(folder ${main_folders})
    list(APPEND looked_in "${main_dir}/${folder}")
  endforeach()
  foreach(dir ${looked_in})
    cmake_path(SET candidate NORMALIZE "${dir}/${included}")
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      cmake_path(IS_PREFIX main_dir "${candidate}" NORMALIZE in_main)
      if(in_main)
        file(RELATIVE_PATH relative "${main_dir}" "${candidate}")
        set(${out} "${relative}" PARENT_SCOPE)
      else()
        set(${out} "" PARENT_SCOPE)
      endif()
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The folder of main/ that a path relative to main/ lies in ("" for main/ itself).
function(folder_of path out)
  if(path MATCHES "^([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources RELATIVE "${main_dir}" "${main_dir}/*.h" "${main_dir}/*.hpp" "${main_dir}/*.cpp")
list(SORT sources)
set(breaches)
foreach(source ${sources})
  folder_of("${source}" source_folder)
  file(STRINGS "${main_dir}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(included "${CMAKE_MATCH_1}")
    resolve_include("${source}" "${included}" header)
    if(header STREQUAL "")
      continue()
    endif()
    folder_of("${header}" header_folder)
    string(STRIP "${line}" shown)
    set(where "main/${source}: ${shown} (main/${header})")

    if(header STREQUAL "shell/Frm1.h" AND NOT source MATCHES "^shell/(Frm1|Frmskin)\\.[^/]+$"
       AND NOT source STREQUAL "main.cpp")
      list(APPEND breaches "${where}: only the main window, the theme confirmation and main.cpp include the main window's header")
    endif()
    if(source_folder STREQUAL "groundwork")
      if(NOT header_folder STREQUAL "groundwork")
        list(APPEND breaches "${where}: groundwork/ includes no header of another folder of main/")
      endif()
    elseif(NOT source_folder STREQUAL "" AND NOT source_folder STREQUAL "shell")
      if(NOT header_folder STREQUAL source_folder AND NOT header_folder STREQUAL "groundwork")
        list(APPEND breaches "${where}: a window folder includes, of main/, only its own headers and groundwork/'s")
      endif()
    endif()
  endforeach()
endforeach()

list(LENGTH sources checked)
if(breaches)
  list(LENGTH breaches count)
  # Printed as they are (an error message would be wrapped and its blanks
  # squeezed), one breach a line.
  string(REPLACE ";" "\n" report "${breaches}")
  message(NOTICE "${report}")
  message(FATAL_ERROR "${count} include line(s) of main/, listed above, break the folders' order")
endif()
message(STATUS "The include lines of ${checked} files of main/ keep the folders' order")
