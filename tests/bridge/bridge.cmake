# The IPC transport, routing and access checks, channels' data queue and the app module.
foreach(unit ipc_scheme ipc_message reply routing args channel_queue app_module events shell_builder resources
    path_module menu_model menu_module)
  orv_add_test(bridge_${unit}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}_test.cpp LIBS orv_bridge orv_app)
endforeach()
