# The support families: the file layer, the environment, element records, layout lines, the status bar,
# help ids, command forwarding and the character helpers; they start when the library is loaded.
add_library(wendril_support OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/charhelpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cmdforward.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpids.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layoutlines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statusbar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/supportstart.cpp)
target_include_directories(wendril_support PUBLIC ${PROJECT_SOURCE_DIR})
list(APPEND WENDRIL_PARTS wendril_support)

toolset_add_test(support_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/support_tests.cpp
  LIBS wendril platform testsupport)
add_executable(supportprobe ${CMAKE_CURRENT_LIST_DIR}/tests/supportprobe.cpp)
target_link_libraries(supportprobe PRIVATE wendril platform)
set_target_properties(supportprobe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(support_tests supportprobe)
target_compile_definitions(support_tests PRIVATE SUPPORT_PROBE="$<TARGET_FILE:supportprobe>")
