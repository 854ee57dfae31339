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

# Generated assembler programs of the debug information tests, loaded for real: their labels as addresses.
toolset_add_test(asmprogram_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/asmprogram_tests.cpp ${PROJECT_SOURCE_DIR}/linker/tests/absimage.cpp
  LIBS testsupport)
add_dependencies(asmprogram_tests dbgrun objread recread acorla apindar linker corla_cpu pindar_cpu)
target_include_directories(asmprogram_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(asmprogram_tests PRIVATE DEBUGGER_TEST_BIN="${CMAKE_BINARY_DIR}/tests/dbgbin")
