# Checks the include graph of the sources against the layering of
# cmake/HovraLayers.cmake and prints it:
#   cmake -DSOURCE_DIR=<project> -P cmake/CheckLayers.cmake
# A layer's sources may include the public headers (hovra32.h,
# hovra_engine.h) and the headers of layers of a lower rank; the command
# line (cli/) may include only the public headers, the conversion interface,
# the platform layer's public header (hovra/platform/platform.h) and its own
# headers. Any other include fails the check.
include(${CMAKE_CURRENT_LIST_DIR}/HovraLayers.cmake)

set(failures "")
set(graph "")

function(hovra_check_includes owner files)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "^#include \"([^\"]+)\"" _ "${line}")
      set(header "${CMAKE_MATCH_1}")
      set(target "")
      if(header MATCHES "^hovra/([a-z]+)/")
        set(target "${CMAKE_MATCH_1}")
      elseif(header MATCHES "^cli/")
        set(target "cli")
      elseif(header MATCHES "^(hovra32|hovra_engine)\\.h$")
        set(target "public")
      else()
        # A header of the including folder itself.
        continue()
      endif()
      hovra_may_include("${owner}" "${target}" "${header}" ok)
      file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
      if(NOT ok)
        list(APPEND failures "${shown}: ${owner} may not include ${header}")
      endif()
      if(NOT target STREQUAL owner)
        list(APPEND graph "${owner} -> ${target}")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
  set(graph "${graph}" PARENT_SCOPE)
endfunction()

# Whether `owner` (a layer, or cli) may include `header`, a header of
# `target` (a layer, cli or public).
function(hovra_may_include owner target header out)
  set(ok FALSE)
  if(owner STREQUAL "cli")
    if(target MATCHES "^(public|cli|conversion)$" OR header STREQUAL "hovra/platform/platform.h")
      set(ok TRUE)
    endif()
  elseif(target STREQUAL "public" OR target STREQUAL owner)
    set(ok TRUE)
  elseif(NOT target STREQUAL "cli")
    hovra_layer_rank(${owner} rank)
    hovra_layer_rank(${target} target_rank)
    if(target_rank LESS rank)
      set(ok TRUE)
    endif()
  endif()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

foreach(entry IN LISTS HOVRA_LAYER_RANKS)
  string(REGEX REPLACE "=.*" "" layer "${entry}")
  file(GLOB_RECURSE files ${SOURCE_DIR}/src/${layer}/*.h ${SOURCE_DIR}/src/${layer}/*.cpp)
  hovra_check_includes(${layer} "${files}")
endforeach()
file(GLOB_RECURSE cli_files ${SOURCE_DIR}/cli/*.h ${SOURCE_DIR}/cli/*.cpp)
hovra_check_includes(cli "${cli_files}")

list(REMOVE_DUPLICATES graph)
list(SORT graph)
string(REPLACE ";" "\n  " shown "${graph}")
message("Include graph between layers (lower ranks to the right):\n  ${shown}")
if(failures)
  string(REPLACE ";" "\n  " shown "${failures}")
  message(FATAL_ERROR "Includes that run against the layering:\n  ${shown}")
endif()
