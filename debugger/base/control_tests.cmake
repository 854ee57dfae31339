# Tests of target control, control points, the breakpoint file and the dialogs, with their test
# components: a stand-in loader and a target library whose component is of another kind.
debugger_component(stubload io OUTPUT_NAME stubload DIRECTORY ${DEBUGGER_TEST_BIN}
  SOURCES tests/fakekit/stubload.cpp)
debugger_component(nottarget tgt OUTPUT_NAME nottarget DIRECTORY ${DEBUGGER_TEST_BIN}
  SOURCES tests/fakekit/stubload.cpp DEFINITIONS STUBLOAD_NOT_TARGET)

toolset_add_test(control_tests
  SOURCES tests/control_tests.cpp
  LIBS wendril platform testsupport)
add_dependencies(control_tests dbgrun stubload nottarget)
target_compile_definitions(control_tests PRIVATE DEBUGGER_TEST_BIN="${DEBUGGER_TEST_BIN}"
  TOOLSET_BUILD_DIR="${CMAKE_BINARY_DIR}")
