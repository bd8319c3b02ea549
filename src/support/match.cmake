target_sources(orv_support PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/glob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_pattern.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_pattern_constructor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_pattern_parse.cpp
)
