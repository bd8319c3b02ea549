# Whole-system tests of the web engine: the shell's web view path on the headless platform with real
# headless Chromium, pages of other origins from a loopback server; and the engine's pure conversions.
add_library(orv_engine_harness STATIC
  ${CMAKE_CURRENT_LIST_DIR}/engine_harness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loopback_server.cpp
)
target_link_libraries(orv_engine_harness PUBLIC orv_app orv_host orv_platform_headless simdjson::simdjson GTest::gtest)

orv_add_test(engine_conversions_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_conversions_test.cpp
  LIBS orv_platform_engine)
orv_add_test(engine_local_schemes_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/local_schemes_test.cpp
  LIBS orv_engine_harness LABEL e2e)
# The web view host on the engine: frames, window opening and closing, titles, scheme answers, automation,
# and the engine operations of the web view commands (zoom, background, print, clearing data).
foreach(area automation control frames media_session notifications operations recovery scheme_responses setup window workers)
  orv_add_test(webview_${area}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/webview_${area}_test.cpp
    LIBS orv_engine_harness LABEL e2e)
endforeach()

# The page bridge end to end: both transports, routing and access checks in real headless Chromium.
include(${CMAKE_CURRENT_LIST_DIR}/bridge_e2e.cmake OPTIONAL)

# Events and channels in real pages: listeners, emission by target, window happenings, the close veto.
orv_add_test(engine_events_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/events_test.cpp LIBS orv_engine_harness LABEL e2e)

# The page's colour scheme follows its window's theme: the desktop's when the window has no setting.
orv_add_test(webview_theme_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/webview_theme_test.cpp LIBS orv_engine_harness LABEL e2e)

# The web view's context menu, the shell's own in place of the engine's: entries by what is under the pointer,
# pages that cancel it, and what each entry does.
orv_add_test(webview_context_menu_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/webview_context_menu_test.cpp
  LIBS orv_engine_harness LABEL e2e)
