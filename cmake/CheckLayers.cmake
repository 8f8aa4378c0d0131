# Checks the include graph of the sources against the ranks of
# cmake/HovraLayers.cmake and prints it:
#   cmake -DSOURCE_DIR=<project> -P cmake/CheckLayers.cmake
# A layer's sources may include the public headers (hovra32.h,
# hovra_engine.h), their own layer's headers and the public headers of
# layers of a lower rank. A folder of the command line (cli/<folder>/) may
# include the public headers, the conversion interface, the platform layer's
# public headers (hovra/platform/platform.h, and names.h for the library's
# rule of letter case), its own headers and those of
# the command line's folders of a lower rank. Every include is read, in
# quotes or angle brackets and with blanks after the '#'; one that names a
# file beside the including one by a relative path must stay in its own
# folder (a header of another folder is named by that folder). Any other
# include fails the check.
include(${CMAKE_CURRENT_LIST_DIR}/HovraLayers.cmake)

set(failures "")
set(graph "")

# The owner of the source file `path` (relative to SOURCE_DIR) into `out`:
# "layer:<layer>" for the library's layers (a private header
# "private:<layer>" when `header_view` is set and it lies outside the layer's
# include/), "cli:<folder>" for the command line ("cli:commands" for
# cli/commands.h, "cli:program" for cli/main.cpp), "public" for include/,
# and "" for anything else.
function(hovra_owner_of path header_view out)
  set(owner "")
  if(path MATCHES "^src/([a-z_]+)/include/hovra/([a-z_]+)/")
    set(owner "layer:${CMAKE_MATCH_1}")
  elseif(path MATCHES "^src/([a-z_]+)/")
    if(header_view)
      set(owner "private:${CMAKE_MATCH_1}")
    else()
      set(owner "layer:${CMAKE_MATCH_1}")
    endif()
  elseif(path STREQUAL "cli/commands.h")
    set(owner "cli:commands")
  elseif(path STREQUAL "cli/main.cpp")
    set(owner "cli:program")
  elseif(path MATCHES "^cli/([a-z_]+)/")
    set(owner "cli:${CMAKE_MATCH_1}")
  elseif(path MATCHES "^include/")
    set(owner "public")
  endif()
  set(${out} "${owner}" PARENT_SCOPE)
endfunction()

# What `header`, included from `file`, names into `out`: an owner as
# hovra_owner_of gives it, "relative:<owner>" for a file reached by a
# relative path that names a folder (`../common/x.h`, `detail/x.h`), "outside" for a
# file of the project that belongs to no layer or folder, and "" for a
# header from outside the project (the system's, GDAL's).
function(hovra_target_of file header out)
  set(target "")
  if(header MATCHES "^hovra/([a-z_]+)/")
    set(target "layer:${CMAKE_MATCH_1}")
  elseif(header MATCHES "^(hovra32|hovra_engine)\\.h$")
    set(target "public")
  elseif(header STREQUAL "cli/commands.h")
    set(target "cli:commands")
  elseif(header MATCHES "^cli/([a-z_]+)/")
    set(target "cli:${CMAKE_MATCH_1}")
  else()
    get_filename_component(dir ${file} DIRECTORY)
    get_filename_component(beside ${header} ABSOLUTE BASE_DIR ${dir})
    get_filename_component(from_root ${header} ABSOLUTE BASE_DIR ${SOURCE_DIR})
    # As the compiler looks: beside the including file, then from the root
    # that the build once exported.
    set(found "")
    if(EXISTS ${beside} AND NOT IS_DIRECTORY ${beside})
      set(found ${beside})
    elseif(EXISTS ${from_root} AND NOT IS_DIRECTORY ${from_root})
      set(found ${from_root})
    endif()
    if(found)
      file(RELATIVE_PATH path ${SOURCE_DIR} ${found})
      hovra_owner_of(${path} TRUE target)
      if(target STREQUAL "")
        set(target "outside")
      elseif(found STREQUAL beside AND header MATCHES "/")
        set(target "relative:${target}")
      endif()
    endif()
  endif()
  set(${out} "${target}" PARENT_SCOPE)
endfunction()

# Whether `target` ranks below `owner` in `ranks`.
function(hovra_ranked_below ranks owner target out)
  hovra_rank_in("${ranks}" ${owner} "ranked" rank)
  hovra_rank_in("${ranks}" ${target} "ranked" target_rank)
  if(target_rank LESS rank)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Whether `owner` may include `header`, a header of `target` (both as
# hovra_target_of gives them).
function(hovra_may_include owner target header out)
  set(ok FALSE)
  string(REGEX REPLACE "^[a-z]+:" "" owner_name "${owner}")
  string(REGEX REPLACE "^[a-z]+:" "" target_name "${target}")
  if(target STREQUAL "public" OR target STREQUAL owner)
    set(ok TRUE)
  elseif(target MATCHES "^(relative:|outside|private:)")
    # A relative path within the owner's own folder, and a layer's own
    # private headers; never a private header of another layer, nor a
    # header outside the owner reached by a relative path.
    string(REGEX REPLACE "^relative:" "" reached "${target}")
    if(reached STREQUAL owner OR (owner MATCHES "^layer:" AND reached STREQUAL "private:${owner_name}"))
      set(ok TRUE)
    endif()
  elseif(owner MATCHES "^cli:")
    if(target STREQUAL "layer:conversion" OR header MATCHES "^hovra/platform/(platform|names)\\.h$")
      set(ok TRUE)
    elseif(target MATCHES "^cli:")
      hovra_ranked_below("${HOVRA_CLI_RANKS}" ${owner_name} ${target_name} ok)
    endif()
  elseif(owner MATCHES "^layer:" AND target MATCHES "^layer:")
    hovra_ranked_below("${HOVRA_LAYER_RANKS}" ${owner_name} ${target_name} ok)
  endif()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

function(hovra_check_includes files)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
    hovra_owner_of(${shown} FALSE owner)
    if(owner MATCHES "^private:")
      string(REPLACE "private:" "layer:" owner "${owner}")
    endif()
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        list(APPEND failures "${shown}: an include that cannot be read: ${line}")
        continue()
      endif()
      set(header "${CMAKE_MATCH_1}")
      hovra_target_of(${file} "${header}" target)
      if(target STREQUAL "")
        continue()
      endif()
      hovra_may_include("${owner}" "${target}" "${header}" ok)
      if(NOT ok)
        if(target MATCHES "^relative:")
          list(APPEND failures
               "${shown}: ${header} lies outside its own folder: name it by its folder")
        else()
          list(APPEND failures "${shown}: ${owner} may not include ${header}")
        endif()
      endif()
      string(REGEX REPLACE "^(relative:)?private:" "layer:" shown_target "${target}")
      string(REGEX REPLACE "^relative:" "" shown_target "${shown_target}")
      if(ok AND NOT shown_target STREQUAL owner)
        list(APPEND graph "${owner} -> ${shown_target}")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
  set(graph "${graph}" PARENT_SCOPE)
endfunction()

foreach(entry IN LISTS HOVRA_LAYER_RANKS)
  string(REGEX REPLACE "=.*" "" layer "${entry}")
  file(GLOB_RECURSE files ${SOURCE_DIR}/src/${layer}/*.h ${SOURCE_DIR}/src/${layer}/*.cpp)
  hovra_check_includes("${files}")
endforeach()
file(GLOB_RECURSE cli_files ${SOURCE_DIR}/cli/*.h ${SOURCE_DIR}/cli/*.cpp)
hovra_check_includes("${cli_files}")

list(REMOVE_DUPLICATES graph)
list(SORT graph)
string(REPLACE ";" "\n  " shown "${graph}")
message("Include graph (lower ranks to the right):\n  ${shown}")
if(failures)
  string(REPLACE ";" "\n  " shown "${failures}")
  message(FATAL_ERROR "Includes that run against the layering:\n  ${shown}")
endif()
