target_sources(orv_host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/local_scheme.cpp ${CMAKE_CURRENT_LIST_DIR}/asset_server.cpp)
target_sources(orv_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../support/mime.cpp)
