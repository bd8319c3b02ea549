orv_add_test(glob_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/glob_test.cpp LIBS orv_support)
orv_add_test(url_pattern_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_pattern_test.cpp LIBS orv_support)
orv_add_test(path_rules_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/path_rules_test.cpp LIBS orv_support)
orv_add_test(accelerator_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/accelerator_test.cpp LIBS orv_support)
