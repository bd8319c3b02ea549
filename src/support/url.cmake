target_sources(orv_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/url.cpp ${CMAKE_CURRENT_LIST_DIR}/url_host.cpp)
