# Command files and control flow, the log and the command record.
add_library(wendril_commandfiles OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/cmdfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cmdflow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cmdlog.cpp)
target_include_directories(wendril_commandfiles PUBLIC ${PROJECT_SOURCE_DIR})
list(APPEND WENDRIL_PARTS wendril_commandfiles)
