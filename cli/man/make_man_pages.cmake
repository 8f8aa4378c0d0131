# Writes the man pages hovra.1 and hovra-COMMAND.1 for every command that
# `hovra --help` lists, with help2man from the program's own --help and
# --version (help_for_man.sh puts them into help2man's form); each command's
# one-line summary is its line of the command list. hovra.1 gains the
# sections of hovra.h2m (ENVIRONMENT, EXAMPLES) and EXIT STATUS; a command
# whose help has no "Exit status:" paragraph gets the common EXIT STATUS
# (exit_status.h2m), and one whose help has no "Options:" list an OPTIONS
# section of the options its usage line names, each with the sentences of
# the help that name it. The pages keep the help's UTF-8 (degree and prime
# signs). Pages of commands no longer listed are removed.
# cmake -DHOVRA=... -DHELP2MAN=... -DWRAPPER=... -DOUT_DIR=... -DBUILD_DIR=...
#       -DINSTALLED_DIR=... -DPAGES_DIR=... -P make_man_pages.cmake
foreach(variable HOVRA HELP2MAN WRAPPER OUT_DIR BUILD_DIR INSTALLED_DIR PAGES_DIR)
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

file(READ "${PAGES_DIR}/exit_status.h2m" exit_status)

# Text for a man page: groff's minus signs, and no line that groff takes
# as a request.
function(roff_text text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "\\&${text}" PARENT_SCOPE)
endfunction()

# An OPTIONS section (help2man's include form) for the help `help` that has
# no list of options: each option of its usage line with its arguments, and
# the help's sentences that name the option.
function(options_section help out)
  string(REGEX MATCH "^Usage: [^
]*" usage "${help}")
  string(LENGTH "${usage}" skip)
  string(SUBSTRING "${help}" ${skip} -1 body)
  string(REGEX REPLACE "
 *" " " body "${body}")
  # One sentence a list item: ';' separates CMake's list items, and square
  # brackets would join them.
  string(REPLACE ";" "<semicolon>" body "${body}")
  string(REPLACE "[" "<open>" body "${body}")
  string(REPLACE "]" "<close>" body "${body}")
  string(REGEX REPLACE "[.] +" ".;" sentences "${body}")
  set(section "[OPTIONS]\n")
  string(REGEX MATCHALL "[[]--[a-z-]+( [A-Z|]+)*[]]" options "${usage}")
  foreach(option IN LISTS options)
    string(REGEX REPLACE "^[[](--[a-z-]+) ?([^]]*)[]]$" "\\1" flag "${option}")
    string(REGEX REPLACE "^[[](--[a-z-]+) ?([^]]*)[]]$" "\\2" arguments "${option}")
    string(REPLACE "-" "\\-" shown "${flag}")
    string(APPEND section ".TP\n\\fB${shown}\\fR ${arguments}\n")
    set(said "")
    foreach(sentence IN LISTS sentences)
      string(FIND "${sentence}" "${flag}" at)
      if(NOT at EQUAL -1)
        string(REPLACE "<semicolon>" ";" sentence "${sentence}")
        string(REPLACE "<open>" "[" sentence "${sentence}")
        string(REPLACE "<close>" "]" sentence "${sentence}")
        string(STRIP "${sentence}" sentence)
        roff_text("${sentence}" line)
        string(APPEND said "${line}\n")
      endif()
    endforeach()
    if(said STREQUAL "")
      set(said "as the description says\n")
    endif()
    string(APPEND section "${said}")
  endforeach()
  string(APPEND section
         ".TP\n\\fB\\-\\-help\\fR, \\fB\\-h\\fR\nthis help, as \\fBhovra help\\fR prints it\n")
  set(${out} "${section}" PARENT_SCOPE)
endfunction()

# help2man runs a program: one small script a page, named as the page.
function(make_page name summary see_also)
  set(program "${OUT_DIR}/bin/${name}")
  file(WRITE "${program}"
       "#!/bin/sh\nexec /bin/sh '${WRAPPER}' '${HOVRA}' '${BUILD_DIR}' '${INSTALLED_DIR}' ${ARGN} \"$@\"\n")
  file(CHMOD "${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  execute_process(COMMAND /bin/sh "${program}" --help OUTPUT_VARIABLE help
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${program} --help failed (${status})")
  endif()
  set(sections "")
  if(name STREQUAL "hovra")
    file(READ "${PAGES_DIR}/hovra.h2m" sections)
  elseif(NOT help MATCHES "\nOptions:\n")
    options_section("${help}" sections)
  endif()
  if(NOT help MATCHES "\\*Exit status\\*")
    string(APPEND sections "\n[EXIT STATUS]\n${exit_status}")
  endif()
  file(WRITE "${OUT_DIR}/bin/${name}.h2m" "${sections}\n[SEE ALSO]\n${see_also}\n")
  # The help's own UTF-8 (help2man writes '?' for it in its default C locale).
  execute_process(
    COMMAND "${HELP2MAN}" --locale C.UTF-8 --no-info --no-discard-stderr --section 1 --name "${summary}"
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
