# Command files and control flow, the log and the command record.
add_library(wendril_commandfiles OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/cmdfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cmdflow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cmdlog.cpp)
target_include_directories(wendril_commandfiles PUBLIC ${PROJECT_SOURCE_DIR})
list(APPEND WENDRIL_PARTS wendril_commandfiles)

toolset_add_test(cmdfile_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/cmdfile_tests.cpp
  LIBS wendril platform testsupport)
add_dependencies(cmdfile_tests dbgrun)
target_compile_definitions(cmdfile_tests PRIVATE DEBUGGER_TEST_BIN="${CMAKE_BINARY_DIR}/tests/dbgbin")
