# Desktop tests: see desktop.cmake.
# The engine's own windows on the desktop, each script on a session bus of its own as every desktop has one.
# Browser windows the engine opens (new windows through the automation endpoint) never show and do not
# stay; the Save As dialog does show.
orv_add_desktop_test(desktop_shell_browser_windows_never_show_and_dialogs_do
  ${ORV_DESKTOP_DIR}/browser_windows_test.sh $<TARGET_FILE:orvendale-music> $<TARGET_FILE:flash_watch>)
