# The bus-trace frame database and its menu hooks.
add_library(wendril_bustrace OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/bustrace.cpp)
target_include_directories(wendril_bustrace PUBLIC ${PROJECT_SOURCE_DIR})
list(APPEND WENDRIL_PARTS wendril_bustrace)

toolset_add_test(bustrace_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/bustrace_tests.cpp
  LIBS wendril platform testsupport)
target_compile_definitions(bustrace_tests PRIVATE DEBUGGER_TEST_BIN="${CMAKE_BINARY_DIR}/tests/dbgbin")
add_dependencies(bustrace_tests dbgrun)
# The fake target's station mode fills trace-window menus, which live in the platform's menu model.
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_LIST_DIR} CALL target_link_libraries faketarget PRIVATE platform)
