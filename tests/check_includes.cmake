# The layers of the core, checked on its include lines.
#
#   cmake -DROOT=<directory holding core/> -P check_includes.cmake
#     prints every include of ROOT/core that breaks the layers, one a line, and fails if any does.
#   cmake -DROOT=<dir> -DEXPECTED=<file> -P check_includes.cmake
#     runs the check on ROOT and fails unless it fails with exactly the lines of EXPECTED.
#
# A file of core/FOLDER may include its own folder and the folders of lower layers, never a
# higher layer nor a folder beside its own in one layer (those stay independent of each other),
# and never the terminal (host/), the windows (ui/), the plug-in (plugin/) or Qt. Inside the
# engine, the steps the three evaluation paths share include none of the paths.

# Lowest first. Folders named together form one layer.
set(layers
  "platform"                 # files, text encodings, clock, the prompter: no other layer
  "contract"                 # the records and calls shared with the host and the formula library
  "scheme"                   # the evaluation's records, rules and stores
  "facade"                   # typed host calls over the callbacks it holds; display scaling
  "state"                    # the plug-in's process-wide state
  "engine"                   # jobs, paths, simulation, statistics, the result store
  "results charts extdata"   # what the windows show, and extended data
  "run"                      # the start sequence the main window and the command line share
  "setup explorer")          # what the evaluation window's pages list, lay out and build; what
                             # the indicator explorer lists and starts

# The engine's shared steps (any file of these names, header or source) and the evaluation paths
# they serve: a step that knew one path would no longer be shared.
set(shared_steps core/engine/job_steps core/engine/job_setting)
set(evaluation_paths core/engine/ordinary_path.h core/engine/composite_path.h
                     core/engine/tradable_path.h)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "ROOT is not set: pass -DROOT=<directory holding core/>")
endif()
get_filename_component(ROOT ${ROOT} ABSOLUTE)

# The check of the check: the tree under ROOT was made with known faults.
if(DEFINED EXPECTED)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with faults:\n${err}")
  endif()
  file(STRINGS ${EXPECTED} want)
  string(REPLACE ";" "\\;" err "${err}")
  string(REPLACE "\n" ";" lines "${err}")
  set(got "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^core/")
      list(APPEND got "${line}")
    endif()
  endforeach()
  set(missing "${want}")
  if(got)
    list(REMOVE_ITEM missing ${got})
  endif()
  set(unexpected "${got}")
  if(want)
    list(REMOVE_ITEM unexpected ${want})
  endif()
  if(missing OR unexpected)
    list(JOIN missing "\n  " missing)
    list(JOIN unexpected "\n  " unexpected)
    message(FATAL_ERROR "expected but missing:\n  ${missing}\npresent but unexpected:\n  ${unexpected}")
  endif()
  return()
endif()

set(rank 0)
foreach(layer IN LISTS layers)
  string(REPLACE " " ";" folders "${layer}")
  foreach(folder IN LISTS folders)
    set(rank_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/core/*.h ${ROOT}/core/*.cpp)
if(NOT files)
  message(FATAL_ERROR "no source file under ${ROOT}/core")
endif()

set(faults 0)
set(includes 0)
foreach(file IN LISTS files)
  if(NOT file MATCHES "^core/([^/]+)/")
    message("${file}: lies outside every layer's folder")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  set(from ${CMAKE_MATCH_1})
  string(REGEX REPLACE "\\.[^./]+$" "" stem ${file})
  list(FIND shared_steps ${stem} shared_step)
  if(NOT DEFINED rank_${from})
    message("${file}: folder ${from} has no layer (add it to the layers of check_includes.cmake)")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  file(STRINGS ${ROOT}/${file} lines ENCODING UTF-8 REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    math(EXPR includes "${includes} + 1")
    if(NOT line MATCHES "include[ \t]*[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    set(fault "")
    list(FIND evaluation_paths ${name} path)
    if(shared_step GREATER -1 AND path GREATER -1)
      set(fault "${name} is an evaluation path, and the shared steps serve all three")
    elseif(name MATCHES "^core/([^/]+)/")
      set(to ${CMAKE_MATCH_1})
      if(to STREQUAL from)
      elseif(NOT DEFINED rank_${to})
        set(fault "${name} is in ${to}, a folder without a layer")
      elseif(rank_${to} GREATER rank_${from})
        set(fault "${name} is in ${to}, a layer above ${from}")
      elseif(rank_${to} EQUAL rank_${from})
        set(fault "${name} is in ${to}, beside ${from} in one layer")
      endif()
    elseif(name MATCHES "^(host|ui|plugin)/")
      set(fault "${name} is outside the core")
    elseif(name MATCHES "^Q" AND line MATCHES "<Q")
      set(fault "${name} is Qt")
    endif()
    if(fault)
      message("${file}: ${fault}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files count)
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} of ${includes} includes in ${count} files break the core's layers")
endif()
message(STATUS "${includes} includes in ${count} files keep the core's layers")
