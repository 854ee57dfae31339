# The symbol table with its item cursor, values and locations, the object-file loader interface, the HEX and
# S-record records, and the shared dialogs.
add_library(wendril_symbols OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/hio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/symbols.cpp
  ${CMAKE_CURRENT_LIST_DIR}/symindex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cobjects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs_qt.cpp)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
set_target_properties(wendril_symbols PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(wendril_symbols PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(wendril_symbols PUBLIC Qt6::Widgets)
list(APPEND WENDRIL_PARTS wendril_symbols)

toolset_add_test(hio_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/hio_tests.cpp
  LIBS wendril testsupport)

# The library itself, the component helper and the fake kit are defined after the fragments: the library's
# link to Qt and the loader tests are set up when the folder is done.
function(wendril_symbols_finish)
  target_link_libraries(wendril PRIVATE Qt6::Widgets)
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
cmake_language(DEFER CALL wendril_symbols_finish)

# The build side's outputs as fixtures of the debugger's tests, made with the tools of this build.
set(DEBUGGER_FIXTURES ${CMAKE_BINARY_DIR}/tests/fixtures)
set(fixture_outputs demo.abs demo.SX demo.map direct.abs direct.SX pdemo.abs pdemo.SX pdemo.map)
list(TRANSFORM fixture_outputs PREPEND ${DEBUGGER_FIXTURES}/)
file(GLOB fixture_example ${PROJECT_SOURCE_DIR}/examples/corla/*)
set(fixture_dir ${CMAKE_CURRENT_LIST_DIR}/tests/fixtures)
add_custom_command(OUTPUT ${fixture_outputs}
  COMMAND ${CMAKE_COMMAND} -DBIN=${TOOLSET_BIN_DIR} -DEXAMPLE=${PROJECT_SOURCE_DIR}/examples/corla
    -DSOURCES=${fixture_dir} -DOUT=${DEBUGGER_FIXTURES} -P ${fixture_dir}/make_fixtures.cmake
  DEPENDS acorla apindar linker ${fixture_example} ${fixture_dir}/make_fixtures.cmake ${fixture_dir}/direct.asm
    ${fixture_dir}/pmain.asm ${fixture_dir}/putil.asm ${fixture_dir}/pdemo.prm
  COMMENT "Debugger fixtures from the assemblers and the linker")
add_custom_target(debugger_fixtures ALL DEPENDS ${fixture_outputs})
toolset_add_test(fixtures_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fixtures_tests.cpp
  LIBS wendril testsupport)
add_dependencies(fixtures_tests debugger_fixtures)
target_compile_definitions(fixtures_tests PRIVATE FIXTURES_DIR="${DEBUGGER_FIXTURES}")
toolset_add_test(dialogs_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/dialogs_tests.cpp
  LIBS wendril testsupport Qt6::Widgets)
target_compile_definitions(dialogs_tests PRIVATE SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
