# The object pool, the I/O objects and the communication-driver front, and the serial driver library.
add_library(wendril_objpool OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/objpool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iobjects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comdriver.cpp)
target_include_directories(wendril_objpool PUBLIC ${PROJECT_SOURCE_DIR})
list(APPEND WENDRIL_PARTS wendril_objpool)

# The driver is a deliverable of its own, loaded by name from the program's folder.
add_library(ci32bit MODULE ${CMAKE_CURRENT_LIST_DIR}/ci32bit/ci32bit.cpp)
set_target_properties(ci32bit PROPERTIES PREFIX "" SUFFIX ".so" CXX_VISIBILITY_PRESET hidden)

toolset_add_test(objpool_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/objpool_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/comdriver_tests.cpp
  LIBS wendril testsupport)
add_dependencies(objpool_tests ci32bit dbgrun)
target_compile_definitions(objpool_tests PRIVATE DEBUGGER_TEST_BIN="${CMAKE_BINARY_DIR}/tests/dbgbin")
