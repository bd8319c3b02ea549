# The IPC transport, routing with its access checks, the channel data queue and the command modules.
# The library sits below the host: it reaches web views only through BridgeHost, and uses the host's
# scheme request and response types from their header alone.
target_sources(orv_bridge PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/args.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dpi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channel_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ipc_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ipc_scheme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/routing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/app_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/image_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/path_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/resources_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/webview_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/window_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu/menu_channels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu/menu_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu/menu_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu/menu_payload.cpp
)
target_link_libraries(orv_bridge PUBLIC orv_context simdjson::simdjson)
