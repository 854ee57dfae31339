# The symbol table with its item cursor, values and locations, the object-file loader interface, the HEX and
# S-record records, and the shared dialogs.
add_library(wendril_symbols OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/hio.cpp)
set_target_properties(wendril_symbols PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(wendril_symbols PUBLIC ${PROJECT_SOURCE_DIR})
list(APPEND WENDRIL_PARTS wendril_symbols)

toolset_add_test(hio_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/hio_tests.cpp
  LIBS wendril testsupport)
