# Target control, control points, the breakpoint file and dialogs, and the base command table.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(wendril_control OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/basecmds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runcmds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/targetctl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ctrlpt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bptfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpdialog.cpp)
target_include_directories(wendril_control PUBLIC ${PROJECT_SOURCE_DIR})
set_target_properties(wendril_control PROPERTIES POSITION_INDEPENDENT_CODE ON)
list(APPEND WENDRIL_PARTS wendril_control)
