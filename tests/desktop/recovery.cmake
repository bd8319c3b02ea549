# The page comes back by itself: after an outage of its service the engine's error page is replaced by the
# page once the service answers again, without any input, with a session bus as on every desktop.
orv_add_desktop_test(desktop_shell_page_comes_back_after_an_outage
  dbus-run-session -- ${ORV_DESKTOP_DIR}/recovery_test.sh $<TARGET_FILE:orvendale-music>)
