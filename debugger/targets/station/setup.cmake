# The FENNICKC emulation map, the setup-dialog libraries and the station dialogs (Qt forms), with the
# stand-ins for the maker's setup libraries that only the tests load.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_sources(kobrin_objects PRIVATE fennmap.cpp setuplibs.cpp stationdialogs.cpp stationdialogs_qt.cpp)
set_target_properties(kobrin_objects PROPERTIES AUTOMOC OFF)
target_link_libraries(kobrin_objects PUBLIC Qt6::Widgets)

# The stand-ins: one per library (FENNMBA58 is the analyzer library of the stations other than FENNICKC),
# and in partial/ two that lack an entry point.
set(KOBRIN_SETUPLIBS_DIR ${CMAKE_BINARY_DIR}/tests/setuplibs)
set(kobrin_fake_setup_libraries
  "DIDORUZU|0|" "ZADIDOZE|1|" "VAVOVERI|2|" "DUVIZADI|3|" "DERUDEZA|4|" "FENNMBA58|4|"
  "DUVIZADI|3|partial" "VAVOVERI|2|partial")
foreach(form ${kobrin_fake_setup_libraries})
  string(REPLACE "|" ";" parts "${form}")
  list(GET parts 0 name)
  list(GET parts 1 row)
  list(GET parts 2 variant)
  set(target fakesetup_${name}${variant})
  add_library(${target} MODULE tests/fakesetuplib.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE FAKE_LIBRARY="${name}" FAKE_ROW=${row})
  if(variant)
    target_compile_definitions(${target} PRIVATE FAKE_OMIT_VALIDATE)
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${KOBRIN_SETUPLIBS_DIR}/${variant}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  list(APPEND kobrin_fake_setup_targets ${target})
endforeach()

toolset_add_test(kobrin_setup_tests
  SOURCES tests/fakeserver.cpp tests/setup_tests.cpp tests/fennmap_tests.cpp tests/stationdialogs_tests.cpp
  LIBS kobrin_objects tgtcommon wendril server testsupport Qt6::Widgets ${CMAKE_DL_LIBS})
add_dependencies(kobrin_setup_tests ${kobrin_fake_setup_targets})
target_compile_definitions(kobrin_setup_tests PRIVATE SETUPLIBS_DIR="${KOBRIN_SETUPLIBS_DIR}"
  SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")

toolset_add_test(kobrin_setup_chain_tests
  SOURCES tests/setup_chain_tests.cpp
  LIBS server platform testsupport)
add_dependencies(kobrin_setup_chain_tests kobrin ostrin32 launcher hallet stationsim dbgrun
  ${kobrin_fake_setup_targets})
target_compile_definitions(kobrin_setup_chain_tests PRIVATE STATIONSIM_PATH="${CMAKE_BINARY_DIR}/tests/stationsim"
  DEBUGGER_TEST_BIN="${DEBUGGER_TEST_BIN}" SETUPLIBS_DIR="${KOBRIN_SETUPLIBS_DIR}")
