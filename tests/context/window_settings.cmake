orv_add_test(window_settings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_settings_test.cpp LIBS orv_context)
