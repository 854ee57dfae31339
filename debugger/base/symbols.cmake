# The symbol table with its item cursor, values and locations, the object-file loader interface, the HEX and
# S-record records, and the shared dialogs.
add_library(wendril_symbols OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/hio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/symbols.cpp
  ${CMAKE_CURRENT_LIST_DIR}/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loader.cpp)
set_target_properties(wendril_symbols PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(wendril_symbols PUBLIC ${PROJECT_SOURCE_DIR})
list(APPEND WENDRIL_PARTS wendril_symbols)

toolset_add_test(hio_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/hio_tests.cpp
  LIBS wendril testsupport)

# The loader tests need the component helper and the fake kit, which the library's folder defines after
# its fragments: they are set up when the folder is done.
function(wendril_symbols_tests)
  # Stand-in loader libraries ("objread" and "recread") in a folder of their own.
  set(STUB_LOADER_DIR ${CMAKE_BINARY_DIR}/tests/loaderbin)
  foreach(name objread recread)
    debugger_component(stubloader_${name} so OUTPUT_NAME ${name} DIRECTORY ${STUB_LOADER_DIR}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/loaders/stubloader.cpp DEFINITIONS STUB_NAME=\"${name}\")
  endforeach()
  toolset_add_test(symbols_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/symbols_tests.cpp
    LIBS wendril testsupport)
  add_dependencies(symbols_tests stubloader_objread stubloader_recread faketarget fakecpu)
  target_compile_definitions(symbols_tests PRIVATE DEBUGGER_TEST_BIN="${DEBUGGER_TEST_BIN}"
    STUB_LOADER_DIR="${STUB_LOADER_DIR}")
endfunction()
cmake_language(DEFER CALL wendril_symbols_tests)
