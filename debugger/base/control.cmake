# Target control, control points, the breakpoint file and dialogs, and the base command table. The
# dialogs' window is Qt Widgets, which the library links (control_after.cmake).
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(wendril_control OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/basecmds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runcmds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/targetctl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/targetctl_qt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ctrlpt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bptfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpdialog_qt.cpp)
target_include_directories(wendril_control PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(wendril_control PUBLIC Qt6::Widgets)
set_target_properties(wendril_control PROPERTIES POSITION_INDEPENDENT_CODE ON)
list(APPEND WENDRIL_PARTS wendril_control)
