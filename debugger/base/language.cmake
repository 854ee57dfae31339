# The command language: heaps and lists, system layer, scanner, argument readers, evaluator.
add_library(wendril_language OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/heaps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sysdep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/argreaders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evaluator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qualident.cpp)
set_target_properties(wendril_language PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(wendril_language PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(wendril_language PUBLIC platform)

toolset_add_test(language_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/language_tests.cpp
  LIBS wendril_language)
toolset_add_test(heaps_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/heaps_tests.cpp
  LIBS wendril_language testsupport)
