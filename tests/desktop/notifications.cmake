# A page's notifications in the real shell against a stand-in notification service on the test's own
# session bus: the Notify call under the app's name, icon and desktop entry, activation bringing window main
# back from minimised, closing from either side, and no engine window seen meanwhile.
orv_add_desktop_test(desktop_shell_page_notifications_reach_the_desktop_under_the_apps_name
  dbus-run-session -- ${ORV_DESKTOP_DIR}/notifications_test.sh $<TARGET_FILE:orvendale-music> $<TARGET_FILE:flash_watch>)
