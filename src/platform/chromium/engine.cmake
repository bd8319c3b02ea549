# The web engine on Chromium over the DevTools pipe. The engine itself is one library; the desktop variant
# adds the X11 embedding of the engine's windows, built only where the GTK window system is. Each platform
# library gets its own make_web_engine(), so the platform is chosen by what a program links.
add_library(orv_platform_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/chromium_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chromium_webview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/direct_route.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_element_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_notifications.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_recovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_sessions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_interception.cpp
)
# The direct route reads its requests with Node's HTTP parser (Debian's libhttp-parser).
find_path(ORV_HTTP_PARSER_INCLUDE http_parser.h REQUIRED)
find_library(ORV_HTTP_PARSER_LIBRARY http_parser REQUIRED)
target_include_directories(orv_platform_engine PRIVATE ${ORV_HTTP_PARSER_INCLUDE})
target_link_libraries(orv_platform_engine PUBLIC orv_platform_chromium orv_support PRIVATE ${ORV_HTTP_PARSER_LIBRARY})
orv_embed_text(orv_platform_engine engine_prelude_js ${CMAKE_CURRENT_LIST_DIR}/engine_prelude.js)
orv_embed_text(orv_platform_engine direct_route_js ${CMAKE_CURRENT_LIST_DIR}/direct_route.js)
orv_embed_text(orv_platform_engine engine_context_menu_js ${CMAKE_CURRENT_LIST_DIR}/engine_context_menu.js)
orv_embed_text(orv_platform_engine engine_media_session_js ${CMAKE_CURRENT_LIST_DIR}/engine_media_session.js)
orv_embed_text(orv_platform_engine engine_notifications_js ${CMAKE_CURRENT_LIST_DIR}/engine_notifications.js)

target_sources(orv_platform_headless PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../headless/web_engine_factory.cpp)
target_link_libraries(orv_platform_headless PUBLIC orv_platform_engine)

if(TARGET orv_platform_gtk)
  pkg_check_modules(ORV_ENGINE_X11 REQUIRED IMPORTED_TARGET x11 xcb)
  add_library(orv_platform_engine_x11 STATIC ${CMAKE_CURRENT_LIST_DIR}/x11_embed.cpp)
  target_link_libraries(orv_platform_engine_x11 PUBLIC orv_platform_engine PRIVATE PkgConfig::ORV_ENGINE_X11)
  target_sources(orv_platform_gtk PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../gtk/web_engine_factory.cpp)
  target_link_libraries(orv_platform_gtk PUBLIC orv_platform_engine_x11)
endif()
