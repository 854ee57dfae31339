# What target control adds once the library and the test kit are declared: the Qt link of the dialogs'
# window, and the tests with their test components (a stand-in loader and a target library whose component
# is of another kind).
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(wendril PRIVATE Qt6::Widgets)

debugger_component(stubload io OUTPUT_NAME stubload DIRECTORY ${DEBUGGER_TEST_BIN}
  SOURCES tests/fakekit/stubload.cpp)
debugger_component(nottarget tgt OUTPUT_NAME nottarget DIRECTORY ${DEBUGGER_TEST_BIN}
  SOURCES tests/fakekit/stubload.cpp DEFINITIONS STUBLOAD_NOT_TARGET)

toolset_add_test(control_tests
  SOURCES tests/control_tests.cpp tests/cpdialog_tests.cpp
  LIBS wendril platform testsupport Qt6::Widgets Qt6::Test)
add_dependencies(control_tests dbgrun stubload nottarget)
target_compile_definitions(control_tests PRIVATE DEBUGGER_TEST_BIN="${DEBUGGER_TEST_BIN}"
  TOOLSET_BUILD_DIR="${CMAKE_BINARY_DIR}")
