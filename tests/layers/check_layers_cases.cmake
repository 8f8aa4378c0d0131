# The include check on a small tree written here: each case is one source
# file with one include, and whether the check lets it pass. The check runs
# once on the whole tree; every refused case must be named in its failures,
# and no allowed one.
#   cmake -DSOURCE_DIR=<project> -DWORK=<scratch directory> -P check_layers_cases.cmake

# name|file|include line|ok or refused
set(cases
  "own_header|cli/batch/a.cpp|#include \"cli/batch/b.h\"|ok"
  "lower_folder|cli/batch/c.cpp|#include \"cli/common/x.h\"|ok"
  "higher_folder|cli/common/d.cpp|#include \"cli/batch/b.h\"|refused"
  "same_rank_command|cli/height/e.cpp|#include \"cli/grids/y.h\"|refused"
  "angle_brackets|cli/common/f.cpp|#include <cli/batch/b.h>|refused"
  "blanks_after_hash|cli/common/g.cpp|#  include \"cli/batch/b.h\"|refused"
  "blanks_before_hash|cli/common/h.cpp|  # include \"cli/batch/b.h\"|refused"
  "relative_up|cli/batch/i.cpp|#include \"../common/x.h\"|refused"
  "relative_into_library|cli/batch/j.cpp|#include \"../../src/lookup/p.h\"|refused"
  "from_root_into_library|cli/batch/k.cpp|#include \"src/lookup/p.h\"|refused"
  "library_layer|cli/batch/l.cpp|#include \"hovra/lookup/q.h\"|refused"
  "conversion|cli/batch/m.cpp|#include \"hovra/conversion/r.h\"|ok"
  "platform_header|cli/batch/n.cpp|#include <hovra/platform/platform.h>|ok"
  "case_rule|cli/batch/p.cpp|#include \"hovra/platform/names.h\"|ok"
  "platform_system_calls|cli/batch/q.cpp|#include \"hovra/platform/system_calls.h\"|refused"
  "public_header|cli/batch/o.cpp|#include <hovra_engine.h>|ok"
  "system_header|cli/batch/s.cpp|#include <vector>|ok"
  "install_uses_import|cli/install/t.cpp|#include \"cli/import/z.h\"|ok"
  "import_uses_install|cli/import/u.cpp|#include \"cli/install/w.h\"|refused"
  "common_uses_library_dir|cli/common/v.cpp|#include \"cli/library_dir/l.h\"|refused"
  "command_uses_library_dir|cli/dem/v.cpp|#include \"cli/library_dir/l.h\"|ok"
  "layer_below|src/lookup/v.cpp|#include \"hovra/format/f.h\"|ok"
  "layer_above|src/format/w.cpp|#include \"hovra/lookup/q.h\"|refused"
  "own_private|src/lookup/x.cpp|#include \"p.h\"|ok"
  "other_private|src/engine/y.cpp|#include \"../lookup/p.h\"|refused"
  "layer_includes_cli|src/lookup/z.cpp|#include \"cli/common/x.h\"|refused"
)

file(REMOVE_RECURSE ${WORK})
foreach(header cli/batch/b.h cli/common/x.h cli/grids/y.h cli/import/z.h cli/install/w.h
               cli/library_dir/l.h
               src/lookup/p.h src/lookup/include/hovra/lookup/q.h
               src/format/include/hovra/format/f.h
               src/conversion/include/hovra/conversion/r.h
               src/platform/include/hovra/platform/platform.h
               src/platform/include/hovra/platform/names.h include/hovra_engine.h)
  file(WRITE ${WORK}/${header} "#pragma once\n")
endforeach()
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 1 file)
  list(GET fields 2 line)
  file(WRITE ${WORK}/${file} "${line}\n")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -P ${SOURCE_DIR}/cmake/CheckLayers.cmake
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(wrong "")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 3 expected)
  string(FIND "${err}" "  ${file}: " at)
  if(expected STREQUAL "refused" AND at EQUAL -1)
    list(APPEND wrong "${name}: ${file} passes the check")
  elseif(expected STREQUAL "ok" AND NOT at EQUAL -1)
    list(APPEND wrong "${name}: ${file} fails the check")
  endif()
endforeach()
if(status EQUAL 0)
  list(APPEND wrong "the check passes a tree with refused includes")
endif()
if(wrong)
  string(REPLACE ";" "\n  " shown "${wrong}")
  message(FATAL_ERROR "The include check is wrong:\n  ${shown}\nIts output:\n${err}")
endif()
message("Every case as expected")
