# Desktop tests: see desktop.cmake.
# The engine's keys for its tabs, windows and own interface do nothing and reach the page, with a session bus
# as on every desktop.
orv_add_desktop_test(desktop_shell_browser_keys_do_nothing_and_reach_the_page
  dbus-run-session -- ${ORV_DESKTOP_DIR}/browser_keys_test.sh $<TARGET_FILE:orvendale-music> $<TARGET_FILE:flash_watch>)
# The web view's context menu is the shell's own: a right click on a link of the local page opens a GTK menu of
# the shell and none of the engine's, and Copy link address fills the desktop's clipboard.
orv_add_desktop_test(desktop_shell_context_menu_is_the_shells_own
  dbus-run-session -- ${ORV_DESKTOP_DIR}/context_menu_test.sh $<TARGET_FILE:orvendale-music>)
# Clicks into the page leave its focus alone: typing at start-up and after another window had the focus, and
# ten clicks on a <select>, a date and a colour input opening their popups with no blur of the page.
orv_add_desktop_test(desktop_shell_clicks_keep_the_page_focused_and_open_popups
  dbus-run-session -- ${ORV_DESKTOP_DIR}/engine_focus_test.sh $<TARGET_FILE:orvendale-music>)
# The start page is the whole history (Back does nothing, F5 reloads it), and element fullscreen and window
# main's fullscreen follow each other (Escape, exitFullscreen).
orv_add_desktop_test(desktop_shell_start_page_history_and_element_fullscreen
  dbus-run-session -- ${ORV_DESKTOP_DIR}/history_fullscreen_test.sh $<TARGET_FILE:orvendale-music>)
