# Desktop tests: see desktop.cmake.
# The application's media player on the session bus (MPRIS2) and the media keys of its windows, checked from
# outside with playerctl, gdbus and xdotool on a bus of its own, as a desktop's media controls see them.
add_executable(media_player_probe ${CMAKE_CURRENT_LIST_DIR}/media_player_probe.cpp)
target_link_libraries(media_player_probe PRIVATE orv_platform_gtk PkgConfig::ORV_DESKTOP_X11
  PkgConfig::ORV_DESKTOP_GTK3 Threads::Threads)
orv_add_desktop_test(desktop_media_player_on_the_session_bus_and_media_keys
  dbus-run-session -- ${ORV_DESKTOP_DIR}/media_player_test.sh $<TARGET_FILE:media_player_probe>)
