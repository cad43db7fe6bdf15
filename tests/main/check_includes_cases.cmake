# Runs check_includes.cmake on small source trees laid out like the program's:
# the tree as it should be passes, and each tree with one include line that
# breaks the folders' order fails with that file and that line named.
#
# Usage: cmake -DCHECKER=<check_includes.cmake> -DWORK_DIR=<scratch folder> -P check_includes_cases.cmake

cmake_policy(VERSION 3.25)

if(NOT CHECKER OR NOT WORK_DIR)
  message(FATAL_ERROR "check_includes_cases.cmake: CHECKER and WORK_DIR must be set")
endif()

# The tree as it should be: "path|include;include;..." (paths relative to
# the tree; includes as written between the quotes).
set(sound_tree
  "main/main.cpp|Frm1.h;command/CommandLine.h;Fonts.h"
  "main/shell/Frm1.h|store/AssessmentStore.h"
  "main/shell/Frm1.cpp|Frm1.h;RegistrationPanel.h;Skin.h;safety/exitpro.h;results/Frm3.h;Twips.h"
  "main/shell/Frmskin.cpp|Frmskin.h;Frm1.h;PicturePair.h"
  "main/shell/Frmskin.h|"
  "main/shell/RegistrationPanel.h|"
  "main/shell/RegistrationPanel.cpp|RegistrationPanel.h;StoreMessages.h;Dialogs.h;store/RecordView.h"
  "main/groundwork/Skin.h|"
  "main/groundwork/Skin.cpp|Skin.h;common/NumberText.h"
  "main/groundwork/PicturePair.h|"
  "main/groundwork/StoreMessages.h|store/RecordView.h"
  "main/groundwork/StoreMessages.cpp|StoreMessages.h;Dialogs.h"
  "main/safety/exitpro.h|"
  "main/safety/exitpro.cpp|exitpro.h;Frmbackup.h;PicturePair.h;Twips.h;common/Clock.h"
  "main/safety/Frmbackup.h|store/AssessmentStore.h"
  "main/results/Frm3.h|store/AssessmentStore.h"
  "main/results/Frm3.cpp|Frm3.h;Skin.h;scoring/Scoring.h"
  "main/command/CommandLine.h|"
  "main/command/CommandLine.cpp|command/CommandLine.h;store/AssessmentStore.h"
  "ui/Dialogs.h|"
  "ui/Fonts.h|"
  "ui/Twips.h|"
  "core/common/Clock.h|"
  "core/common/NumberText.h|"
  "core/scoring/Scoring.h|"
  "core/store/AssessmentStore.h|"
  "core/store/RecordView.h|"
)

# Each breach: "name|file|line added to it".
set(breaches
  "panel includes the main window|main/shell/RegistrationPanel.cpp|#include \"Frm1.h\""
  "window includes the main window|main/safety/exitpro.cpp|#include \"Frm1.h\""
  "window includes the main window by path|main/safety/exitpro.cpp|#include \"shell/Frm1.h\""
  "window includes a panel|main/results/Frm3.h|#include \"RegistrationPanel.h\""
  "window includes a panel upwards|main/results/Frm3.h|#include \"../shell/RegistrationPanel.h\""
  "window includes another window|main/command/CommandLine.cpp|  #  include <safety/exitpro.h>"
  "groundwork includes a window|main/groundwork/Skin.cpp|#include \"safety/exitpro.h\""
  "groundwork includes a panel|main/groundwork/StoreMessages.h|#include \"RegistrationPanel.h\""
  "groundwork includes the main window|main/groundwork/PicturePair.h|#include \"../shell/Frm1.h\""
)

function(lay_tree root extra_file extra_line)
  file(REMOVE_RECURSE "${root}")
  foreach(entry ${sound_tree})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 path)
    list(LENGTH parts count)
    set(text "// ${path}\n")
    if(count GREATER 1)
      list(SUBLIST parts 1 -1 includes)
      foreach(included ${includes})
        string(APPEND text "#include \"${included}\"\n")
      endforeach()
    endif()
    if(path STREQUAL extra_file)
      string(APPEND text "${extra_line}\n")
    endif()
    file(WRITE "${root}/${path}" "${text}")
  endforeach()
endfunction()

function(run_checker root out_rc out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CHECKER}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_rc} "${rc}" PARENT_SCOPE)
  set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures)

lay_tree("${WORK_DIR}/sound" "" "")
run_checker("${WORK_DIR}/sound" rc text)
if(NOT rc EQUAL 0)
  list(APPEND failures "the sound tree was refused:\n${text}")
endif()

set(index 0)
foreach(breach ${breaches})
  string(REPLACE "|" ";" parts "${breach}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  list(GET parts 2 line)
  math(EXPR index "${index} + 1")
  set(root "${WORK_DIR}/breach${index}")
  lay_tree("${root}" "${file}" "${line}")
  run_checker("${root}" rc text)
  string(STRIP "${line}" shown)
  if(rc EQUAL 0)
    list(APPEND failures "${name}: passed the check")
  else()
    string(FIND "${text}" "${file}: ${shown}" at)
    if(at EQUAL -1)
      list(APPEND failures "${name}: the report does not name \"${file}: ${shown}\":\n${text}")
    endif()
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n" report "${failures}")
  message(NOTICE "${report}")
  message(FATAL_ERROR "the include check missed or misnamed what is listed above")
endif()
list(LENGTH breaches count)
message(STATUS "The sound tree passes; each of ${count} breaches fails, named")
