# The everyday base commands: memory, registers, disassembly, expressions, the number base, PRINTF and its
# formatter, symbols and S-record files, and the register description files.
add_library(wendril_commands OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/memcmds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filecmds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printfmt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/regfile.cpp)
target_include_directories(wendril_commands PUBLIC ${PROJECT_SOURCE_DIR})
list(APPEND WENDRIL_PARTS wendril_commands)

toolset_add_test(commands_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/commands_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/linkedexample_tests.cpp
  LIBS wendril testsupport)
add_dependencies(commands_tests dbgrun debugger_fixtures)
target_compile_definitions(commands_tests PRIVATE DEBUGGER_TEST_BIN="${CMAKE_BINARY_DIR}/tests/dbgbin"
  DEBUGGER_FIXTURES="${CMAKE_BINARY_DIR}/tests/fixtures")
