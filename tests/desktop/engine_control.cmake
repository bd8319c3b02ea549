# Desktop tests: see desktop.cmake.
# The engine's keys for its tabs, windows and own interface do nothing and reach the page, with a session bus
# as on every desktop.
orv_add_desktop_test(desktop_shell_browser_keys_do_nothing_and_reach_the_page
  dbus-run-session -- ${ORV_DESKTOP_DIR}/browser_keys_test.sh $<TARGET_FILE:orvendale-music> $<TARGET_FILE:flash_watch>)
