# The IPC transport, routing and access checks, channels' data queue and the app module.
# Those that reply, park or emit from several threads carry the label "threads".
set(orv_threaded_bridge_units ipc_scheme ipc_message reply channel_queue events resources)
foreach(unit ipc_scheme ipc_message json_layout reply routing args channel_queue app_module events shell_builder resources
    path_module menu_model menu_module)
  set(label unit)
  if(unit IN_LIST orv_threaded_bridge_units)
    set(label threads)
  endif()
  orv_add_test(bridge_${unit}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}_test.cpp LIBS orv_bridge orv_app
    LABEL ${label})
endforeach()
