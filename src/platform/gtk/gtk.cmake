# The window system on GTK 3 and X11.
pkg_check_modules(ORV_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(ORV_X11 REQUIRED IMPORTED_TARGET x11)
add_library(orv_platform_gtk STATIC
  ${CMAKE_CURRENT_LIST_DIR}/desktop_dpi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_notifications.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fd_watches.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_drops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/focus_forwarding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_extents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_window_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launcher_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_player.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_portal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/task_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_borders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_changes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_create.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_cursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_state.cpp
)
target_include_directories(orv_platform_gtk PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../..)
target_link_libraries(orv_platform_gtk PUBLIC orv_support PRIVATE PkgConfig::ORV_GTK3 PkgConfig::ORV_X11)
