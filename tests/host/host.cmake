orv_add_test(placement_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/placement_test.cpp LIBS orv_host)
orv_add_test(window_host_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_host_test.cpp
  LIBS orv_app orv_host orv_platform_headless LABEL threads)
orv_add_test(headless_window_system_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/../platform/headless_window_system_test.cpp
  LIBS orv_platform_headless LABEL threads)
orv_add_test(webview_options_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/webview_options_test.cpp LIBS orv_host)
orv_add_test(webview_host_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/webview_host_test.cpp LIBS orv_app orv_host orv_platform_headless)
orv_add_test(base_folders_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_folders_test.cpp LIBS orv_host orv_platform_folders)
