# The conversion commands run as a program, on their real input: a region of
# PROJ's EGM96 grid is imported and compressed, and a second compress onto
# the same output is refused; the compressed grid then answers a lookup.
#   cmake -DHOVRA=... -DGTX=... -DWORK=... -P convert_cli.cmake
if(NOT EXISTS "${GTX}")
  message("skipped: ${GTX} is missing (Debian: proj-data)")
  return()
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run expected_status pattern)
  execute_process(COMMAND "${HOVRA}" ${ARGN} WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL expected_status OR NOT "${out}${err}" MATCHES "${pattern}")
    message(FATAL_ERROR "${ARGN}: status ${status}, expected ${expected_status} and "
                        "'${pattern}'\n${out}${err}")
  endif()
  message("${out}${err}")
endfunction()

run(0 "81 x 101 nodes from longitude -10, latitude 35"
    import "${GTX}" alps.grd --region -10 35 10 60)
run(0 "zones: n = [0-9]+ per axis.*ratio: [0-9.]+"
    compress alps.grd G03U0001.G1)
run(1 "exists; give --force" compress alps.grd G03U0001.G1)
run(0 "zones: n = [0-9]+ per axis" compress alps.grd G03U0001.G1 --force --zones 40)
run(2 "expected SRC and OUT" compress alps.grd)
run(0 "Usage: hovra import" import --help)
run(0 "G03U0001.G1" height --dir "${WORK}" 0.5 45.25)
run(2 "unknown command" convert alps.grd)
