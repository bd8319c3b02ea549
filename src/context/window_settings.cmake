target_sources(orv_context PRIVATE ${CMAKE_CURRENT_LIST_DIR}/window_settings.cpp)
target_link_libraries(orv_context PUBLIC simdjson::simdjson)
