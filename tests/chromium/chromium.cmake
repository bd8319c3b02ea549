# The engine stand-in: discovery, the engine process and the DevTools connection.
orv_add_test(engine_discovery_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_discovery_test.cpp
  LIBS orv_platform_chromium)
orv_add_test(engine_process_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_process_test.cpp
  LIBS orv_platform_chromium)
orv_add_test(devtools_cbor_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/devtools_cbor_test.cpp
  LIBS orv_platform_chromium)
orv_add_test(devtools_connection_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/devtools_connection_test.cpp
  LIBS orv_platform_chromium LABEL threads)
orv_add_test(chromium_engine_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/chromium_engine_test.cpp
  LIBS orv_platform_chromium LABEL e2e)
# The direct route's listener: whom it answers (the kernel's socket tables) and its HTTP exchanges.
orv_add_test(direct_route_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/direct_route_test.cpp
  LIBS orv_platform_headless)
# The engine profile's preferences that the shell owns: the merge into the engine's file, its writing, and
# what the engine itself (headless) keeps of them.
orv_add_test(engine_profile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_profile_test.cpp
  LIBS orv_platform_headless)
orv_add_test(engine_profile_engine_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_profile_engine_test.cpp
  LIBS orv_platform_headless LABEL e2e)
# The page's images kept as files for the desktop (artwork and notification icons).
orv_add_test(page_resources_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_resources_test.cpp
  LIBS orv_platform_headless)
# How the engine is started for the desktop: its media player switched off, its sound named after the app.
orv_add_test(engine_command_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_command_test.cpp LIBS orv_platform_headless)
