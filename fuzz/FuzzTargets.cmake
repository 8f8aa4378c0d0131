# The fuzzers this build can make, and how to build one: its LLVMFuzzerTestOneInput
# source, the support shared by all, and the libraries it links. The raster
# import fuzzer needs GDAL.
set(hovra_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
set(hovra_fuzzers
  grid_directory_fuzzer
  descriptions_fuzzer
  compressor_fuzzer
  settings_fuzzer
  batch_line_fuzzer
  engine_differential_fuzzer
)
if(GDAL_FOUND)
  list(APPEND hovra_fuzzers raster_import_fuzzer)
endif()

# Adds executable `target` from fuzzer `fuzzer`'s source; the caller adds a main.
function(hovra_add_fuzz_target target fuzzer)
  add_executable(${target} ${hovra_fuzz_dir}/${fuzzer}.cpp ${hovra_fuzz_dir}/fuzz_support.cpp
    ${hovra_fuzz_dir}/memory_files.cpp)
  target_include_directories(${target} PRIVATE ${hovra_fuzz_dir})
  target_link_libraries(${target} PRIVATE hovra_lookup hovra_compress hovra_settings
    hovra_test_support hovra_platform_system_calls)
  if(fuzzer STREQUAL "batch_line_fuzzer")
    # The parser's own sources rather than the command line's libraries, which
    # link the shared library that a sanitized fuzz build does not make.
    set(cli ${PROJECT_SOURCE_DIR}/cli)
    target_sources(${target} PRIVATE ${cli}/height/position_lines.cpp ${cli}/height/angle_text.cpp
      ${cli}/height/point_fields.cpp ${cli}/common/number_text.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE hovra_options)
  elseif(fuzzer STREQUAL "engine_differential_fuzzer")
    target_link_libraries(${target} PRIVATE hovra_engine hovra_frame)
  elseif(fuzzer STREQUAL "raster_import_fuzzer")
    # The import's own sources rather than the command line's libraries,
    # which link the shared library that a sanitized fuzz build does not make.
    set(cli ${PROJECT_SOURCE_DIR}/cli)
    target_sources(${target} PRIVATE ${cli}/import/grid_import.cpp ${cli}/import/height_source.cpp
      ${cli}/import/gtx_reader.cpp ${cli}/import/region.cpp ${cli}/import/binary_grid.cpp
      ${cli}/import/byn_reader.cpp ${cli}/import/isg_reader.cpp ${cli}/import/ngs_reader.cpp
      ${cli}/staging/staged_output.cpp ${cli}/staging/progress_bar.cpp
      ${cli}/staging/leftover_files.cpp ${cli}/raster/gdal_setup.cpp
      ${cli}/raster/raster_source.cpp ${cli}/common/number_text.cpp ${cli}/common/messages.cpp
      ${cli}/common/terminal_text.cpp ${cli}/common/file_extension.cpp
      ${cli}/common/standard_output.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${target} PRIVATE HOVRA_HAVE_GDAL)
    target_link_libraries(${target} PRIVATE hovra_conversion hovra_options GDAL::GDAL)
  endif()
endfunction()
