# Writes the man pages hovra.1 and hovra-COMMAND.1 for every command that
# `hovra --help` lists, with help2man from the program's own --help and
# --version (help_for_man.sh puts them into help2man's form); each command's
# one-line summary is its line of the command list. Pages of commands no
# longer listed are removed.
# cmake -DHOVRA=... -DHELP2MAN=... -DWRAPPER=... -DOUT_DIR=... -DBUILD_DIR=...
#       -DINSTALLED_DIR=... -P make_man_pages.cmake
foreach(variable HOVRA HELP2MAN WRAPPER OUT_DIR BUILD_DIR INSTALLED_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make_man_pages.cmake needs -D${variable}=...")
  endif()
endforeach()

execute_process(COMMAND "${HOVRA}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${HOVRA} --help failed (${status})")
endif()
# The command list: the lines after "Commands:", "  NAME  summary".
string(REGEX REPLACE ".*\nCommands:\n" "" list "${help}")
string(REGEX REPLACE "\n\n.*" "" list "${list}")
string(REPLACE "\n" ";" lines "${list}")
set(commands "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^  ([a-z][a-z0-9-]*) +(.+)$")
    message(FATAL_ERROR "not a line of the command list: '${line}'")
  endif()
  list(APPEND commands "${CMAKE_MATCH_1}")
  set(summary_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
if(NOT commands)
  message(FATAL_ERROR "${HOVRA} --help lists no commands")
endif()

file(MAKE_DIRECTORY "${OUT_DIR}/bin")
file(GLOB old_pages "${OUT_DIR}/*.1")
if(old_pages)
  file(REMOVE ${old_pages})
endif()

# help2man runs a program: one small script a page, named as the page.
function(make_page name summary see_also)
  set(program "${OUT_DIR}/bin/${name}")
  file(WRITE "${program}"
       "#!/bin/sh\nexec /bin/sh '${WRAPPER}' '${HOVRA}' '${BUILD_DIR}' '${INSTALLED_DIR}' ${ARGN} \"$@\"\n")
  file(CHMOD "${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(WRITE "${OUT_DIR}/bin/${name}.h2m" "[SEE ALSO]\n${see_also}\n")
  execute_process(
    COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --section 1 --name "${summary}"
            --include "${OUT_DIR}/bin/${name}.h2m" --output "${OUT_DIR}/${name}.1" "${program}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT EXISTS "${OUT_DIR}/${name}.1")
    message(FATAL_ERROR "help2man failed for ${name} (${status})")
  endif()
endfunction()

set(command_pages "")
foreach(command IN LISTS commands)
  string(APPEND command_pages ".BR hovra-${command} (1),\n")
endforeach()
make_page(hovra "the command line of the hovra32 geoid-height library"
          "${command_pages}.BR cct (1),\n.BR GeoidEval (1)")
foreach(command IN LISTS commands)
  make_page(hovra-${command} "${summary_${command}}" ".BR hovra (1)" ${command})
endforeach()
list(LENGTH commands count)
math(EXPR count "${count} + 1")
message(STATUS "man pages: ${count} in ${OUT_DIR}")
