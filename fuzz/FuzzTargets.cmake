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
    target_link_libraries(${target} PRIVATE hovra_cli_batch)
  elseif(fuzzer STREQUAL "descriptions_fuzzer")
    # The install's update of one line, checked against the library's reading.
    # Its one source rather than install's library, which links the compressor
    # and so the shared library that a sanitized fuzz build does not make.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cli/install/descriptions_update.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE hovra_cli_common)
  elseif(fuzzer STREQUAL "engine_differential_fuzzer")
    target_link_libraries(${target} PRIVATE hovra_engine hovra_frame)
  elseif(fuzzer STREQUAL "raster_import_fuzzer")
    target_link_libraries(${target} PRIVATE hovra_cli_import)
  endif()
endfunction()
