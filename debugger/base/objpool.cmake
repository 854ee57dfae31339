# The object pool.
add_library(wendril_objpool OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/objpool.cpp)
target_include_directories(wendril_objpool PUBLIC ${PROJECT_SOURCE_DIR})
list(APPEND WENDRIL_PARTS wendril_objpool)
