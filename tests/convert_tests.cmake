# Tests of the conversion commands (hovra import, hovra compress).
add_executable(hovra_convert_tests
  ${CMAKE_CURRENT_LIST_DIR}/compress_command_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/egm96_validation_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtx_import_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/staged_output_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/convert_fixtures.cpp
)
target_link_libraries(hovra_convert_tests PRIVATE hovra_cli_convert hovra_test_support
  hovra_lookup GTest::gtest_main)
if(WIN32)
  # Self-contained programs beside hovra32.dll, which Windows finds there.
  target_link_options(hovra_convert_tests PRIVATE -static -static-libgcc -static-libstdc++)
  set_target_properties(hovra_convert_tests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endif()
gtest_discover_tests(hovra_convert_tests DISCOVERY_TIMEOUT 120)

# The script starts the program itself, without the cross build's emulator.
if(NOT WIN32)
  add_test(NAME convert_cli_egm96
    COMMAND ${CMAKE_COMMAND} -DHOVRA=$<TARGET_FILE:hovra>
            -DGTX=/usr/share/proj/egm96_15.gtx -DWORK=${CMAKE_CURRENT_BINARY_DIR}/convert_cli
            -P ${CMAKE_CURRENT_LIST_DIR}/convert_cli.cmake)
  set_tests_properties(convert_cli_egm96 PROPERTIES SKIP_REGULAR_EXPRESSION "skipped:")
endif()
