# The page scripts: how they are rendered, and what they do in a real engine.
orv_add_test(page_scripts_render_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_scripts_render_test.cpp
  LIBS orv_bridge)

if(TARGET orv_platform_chromium)
  add_library(orv_page_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/page_harness.cpp)
  target_link_libraries(orv_page_harness PUBLIC orv_app orv_platform_chromium)
  orv_add_test(page_scripts_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_scripts_test.cpp
    LIBS orv_page_harness LABEL e2e)
  orv_add_test(page_drag_regions_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_drag_regions_test.cpp
    LIBS orv_page_harness LABEL e2e)
endif()
