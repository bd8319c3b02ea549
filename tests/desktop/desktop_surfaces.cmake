# Desktop tests: see desktop.cmake.
# What the desktop knows the app by outside its window. The engine's sound: its streams named after the
# application on a sound server of the test's own, and no media player of the engine's on the session bus
# while a track plays, from the desktop shell and the headless one.
orv_add_desktop_test(desktop_shell_engine_audio_streams_carry_the_app_name
  dbus-run-session -- ${ORV_DESKTOP_DIR}/audio_stream_test.sh $<TARGET_FILE:orvendale-music>
  $<TARGET_FILE:orvendale-music-headless>)
# The shell to screen readers: its GTK process listed on an accessibility bus as "Orvendale Music", its
# window's class unchanged.
orv_add_desktop_test(desktop_shell_is_named_for_screen_readers
  dbus-run-session -- ${ORV_DESKTOP_DIR}/accessibility_name_test.sh $<TARGET_FILE:orvendale-music>)
# The page's media in the real shell as the session's one media player of the app: its identity, metadata
# and artwork file, the page's changes as PropertiesChanged, playerctl's commands reaching the page's
# handlers, Raise from minimised, a media key acting once, a 1 s track, the player going with its document.
orv_add_desktop_test(desktop_shell_page_media_is_the_apps_media_player
  dbus-run-session -- ${ORV_DESKTOP_DIR}/media_session_test.sh $<TARGET_FILE:orvendale-music>)
