# toolset_add_test(<name> SOURCES <files...> LIBS <libs...> [PROPERTIES <test properties...>])
# One GoogleTest program per folder; tests run with the build's bin folder known,
# so end-to-end cases can start the real programs. PROPERTIES are added to each test's (LABELS, TIMEOUT).
function(toolset_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The test code itself is compiled for a quick build (the product's libraries keep their optimisation):
  # a test file full of assertions and fixtures takes half the time at this level, with line tables left
  # for the backtraces of a failing run.
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${name} PRIVATE -Og -g1)
  endif()
  target_compile_definitions(${name} PRIVATE
    TOOLSET_BIN_DIR="${TOOLSET_BIN_DIR}"
    TOOLSET_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${T_PROPERTIES}
    DISCOVERY_TIMEOUT 60)
endfunction()
