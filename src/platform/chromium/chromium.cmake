# The engine stand-in: Chromium started by us and driven over the DevTools pipe.
add_library(orv_platform_chromium STATIC
  ${CMAKE_CURRENT_LIST_DIR}/devtools_cbor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devtools_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_discovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_process.cpp
)
target_include_directories(orv_platform_chromium PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../..)
target_link_libraries(orv_platform_chromium PUBLIC orv_support simdjson::simdjson)
