# The page bridge end to end in real headless Chromium: both transports with their wire texts, routing and
# access checks as pages meet them. The fixture routes calls through the shell's bridge or through routing
# over a test access table with a test module.
add_library(orv_bridge_e2e_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/bridge_e2e_fixture.cpp)
target_link_libraries(orv_bridge_e2e_fixture PUBLIC orv_engine_harness orv_test_catalogue_grant)

orv_add_test(bridge_e2e_transport_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_transport_test.cpp
  LIBS orv_bridge_e2e_fixture LABEL e2e)
orv_add_test(bridge_e2e_access_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_access_test.cpp
  LIBS orv_bridge_e2e_fixture LABEL e2e)
# The local name under the other scheme is served by a loopback HTTPS server with a certificate of its own.
target_compile_definitions(bridge_e2e_access_test PRIVATE
  ORV_TLS_PAGE_SERVER="${CMAKE_CURRENT_LIST_DIR}/tls_page_server.py")
orv_add_test(origin_hosts_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/origin_hosts_test.cpp
  LIBS orv_bridge_e2e_fixture LABEL e2e)
# The app, path, image and resources commands from a real local page.
orv_add_test(core_commands_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_commands_test.cpp
  LIBS orv_bridge_e2e_fixture LABEL e2e)
# The window and web view commands from real pages, on the headless window system.
orv_add_test(window_commands_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_commands_test.cpp
  LIBS orv_bridge_e2e_fixture LABEL e2e)
orv_add_test(menu_commands_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_commands_test.cpp
  LIBS orv_bridge_e2e_fixture LABEL e2e)
# The engine killed or hung under a running shell: the notice, the new start, the page back, the limit.
orv_add_test(engine_failure_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_failure_test.cpp
  LIBS orv_bridge_e2e_fixture LABEL e2e TIMEOUT 180)
# The bridge under load: many calls at once, a long run of events, many parked channel messages.
orv_add_test(bridge_e2e_load_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_load_test.cpp
  LIBS orv_bridge_e2e_fixture LABEL e2e)
# The engine's direct route for large calls: which calls take it, and its failure paths.
orv_add_test(direct_route_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/direct_route_test.cpp
  LIBS orv_bridge_e2e_fixture LABEL e2e)
# Large call bodies: what a refused one costs the shell, the limit's text by either route, granted ones.
orv_add_test(bridge_e2e_body_bounds_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_body_bounds_test.cpp
  LIBS orv_bridge_e2e_fixture LABEL e2e TIMEOUT 600)
