# Target control, control points and the base command table.
add_library(wendril_control OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/basecmds.cpp)
target_include_directories(wendril_control PUBLIC ${PROJECT_SOURCE_DIR})
list(APPEND WENDRIL_PARTS wendril_control)
