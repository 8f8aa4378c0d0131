# The library's layers, each a static library with its headers under
# <layer>/include/hovra/<layer>/ (what other layers may include) and its
# private headers beside its sources (what only it may include). A layer
# depends only on layers of a lower rank; the build refuses any other
# dependency, so no layer can reach upward or sideways.
#
#   rank 0  platform
#   rank 1  format, settings
#   rank 2  catalogue, compress
#   rank 3  lookup, conversion
#   rank 4  engine, frame
set(HOVRA_LAYER_RANKS platform=0 format=1 settings=1 catalogue=2 compress=2 lookup=3
    conversion=3 engine=4 frame=4)

# The rank of `name` in `ranks` (entries name=rank) into `out`; `what` names
# the list in the error for a name it lacks.
function(hovra_rank_in ranks name what out)
  foreach(entry IN LISTS ranks)
    if(entry MATCHES "^${name}=([0-9]+)$")
      set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "'${name}' is not ${what}")
endfunction()

function(hovra_layer_rank layer out)
  hovra_rank_in("${HOVRA_LAYER_RANKS}" ${layer} "a layer of the library" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# The targets `prefix`<dependency> of `dependencies` after checking that
# each ranks below `name` in `ranks`.
function(hovra_lower_ranks ranks name dependencies prefix out)
  hovra_rank_in("${ranks}" ${name} "ranked" rank)
  set(targets "")
  foreach(dependency IN LISTS dependencies)
    hovra_rank_in("${ranks}" ${dependency} "ranked" dependency_rank)
    if(NOT dependency_rank LESS rank)
      message(FATAL_ERROR "'${name}' (rank ${rank}) may not depend on '${dependency}' "
                          "(rank ${dependency_rank}): dependencies run downward only")
    endif()
    list(APPEND targets ${prefix}${dependency})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets of `layers` after checking that each lies below `layer`.
function(hovra_lower_layers layer layers out)
  hovra_lower_ranks("${HOVRA_LAYER_RANKS}" ${layer} "${layers}" hovra_ targets)
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# hovra_add_layer(<layer> [OBJECT] SOURCES <files> [DEPENDS <layers>]
#                 [PRIVATE_DEPENDS <layers>] [LIBRARIES <system libraries>])
# defines the static library hovra_<layer> (an object library with OBJECT).
# DEPENDS are layers whose headers its own headers include; PRIVATE_DEPENDS
# layers only its sources use.
function(hovra_add_layer layer)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OBJECT" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS;LIBRARIES")
  hovra_lower_layers(${layer} "${arg_DEPENDS}" depends)
  hovra_lower_layers(${layer} "${arg_PRIVATE_DEPENDS}" private_depends)
  if(arg_OBJECT)
    add_library(hovra_${layer} OBJECT ${arg_SOURCES})
  else()
    add_library(hovra_${layer} STATIC ${arg_SOURCES})
  endif()
  target_include_directories(hovra_${layer} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(hovra_${layer}
      PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>)
  endif()
  target_link_libraries(hovra_${layer}
    PUBLIC ${depends} hovra_public_headers $<BUILD_INTERFACE:hovra_options>
    PRIVATE ${private_depends} ${arg_LIBRARIES})
  set_target_properties(hovra_${layer} PROPERTIES HOVRA_LAYER ${layer})
endfunction()

# The command line's folders (cli/<folder>/, each the static library
# hovra_cli_<folder>) by rank, in the same way: a folder uses only folders of
# a lower rank. `commands` is the list of the commands (cli/commands.h), which
# each command includes to define its entry, and `program` the program of
# cli/main.cpp.
#
#   rank 0  common
#   rank 1  staging, library_dir (the library's own directory)
#   rank 2  raster
#   rank 3  map
#   rank 4  batch
#   rank 5  commands
#   rank 6  compress, import, export, dem, height, grids
#   rank 7  install (it compresses what it imports)
#   rank 8  program
set(HOVRA_CLI_RANKS common=0 staging=1 library_dir=1 raster=2 map=3 batch=4 commands=5
    compress=6 import=6 export=6 dem=6 height=6 grids=6 install=7 program=8)
