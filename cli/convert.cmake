# The conversion commands of the `hovra` tool, `hovra import` and
# `hovra compress`, as a library of their own that the tool's executable and
# the tests link. The compressor is driven through the shared library's
# exported functions (a real host of them); the read-back check uses the
# core's node reader.
add_library(hovra_cli_convert STATIC
  ${CMAKE_CURRENT_LIST_DIR}/compress_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compress/float_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compress/grid_compression.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compress/read_back.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compress/zone_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compress/zone_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compress/zoned_grid_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convert/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convert/progress_bar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convert/staged_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/float_grid_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/gtx_import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/gtx_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/region.cpp
)
target_include_directories(hovra_cli_convert PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(hovra_cli_convert PUBLIC hovra32 hovra_core hovra_options)
