# Desktop tests: a window probe on the real window system, checked from outside with xdotool, xprop and
# xwininfo on a virtual display that each test starts for itself (scripts/with-xvfb). The shell scripts
# take the program to run as their arguments, so they can drive the shell binary as well as the probe.
pkg_check_modules(ORV_DESKTOP_X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(ORV_DESKTOP_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)

add_executable(window_probe ${CMAKE_CURRENT_LIST_DIR}/window_probe.cpp ${CMAKE_CURRENT_LIST_DIR}/probe_loop_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/probe_changes.cpp)
target_link_libraries(window_probe PRIVATE orv_platform_gtk PkgConfig::ORV_DESKTOP_X11 PkgConfig::ORV_DESKTOP_GTK3
  Threads::Threads)

set(ORV_DESKTOP_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ORV_WITH_XVFB ${CMAKE_CURRENT_LIST_DIR}/../../scripts/with-xvfb)

function(orv_add_desktop_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS desktop TIMEOUT 120)
endfunction()

# Without any display the window system reports that it cannot start.
orv_add_desktop_test(desktop_without_display_window_system_fails
  sh -c "env -u DISPLAY -u WAYLAND_DISPLAY \"$0\" window || echo \"status=$?\"" $<TARGET_FILE:window_probe>)
set_tests_properties(desktop_without_display_window_system_fails PROPERTIES
  PASS_REGULAR_EXPRESSION "window_probe: failed to initialize gtk: cannot open display.*status=1")
orv_add_desktop_test(desktop_main_loop_posts_in_order ${ORV_WITH_XVFB} $<TARGET_FILE:window_probe> loop)
orv_add_desktop_test(desktop_window_title_class_size_limits_and_close
  ${ORV_DESKTOP_DIR}/window_test.sh $<TARGET_FILE:window_probe> window)
orv_add_desktop_test(desktop_window_at_scale_two_keeps_physical_sizes
  env GDK_SCALE=2 ${ORV_DESKTOP_DIR}/window_test.sh $<TARGET_FILE:window_probe> window)
orv_add_desktop_test(desktop_window_getters_setters_and_events
  ${ORV_DESKTOP_DIR}/window_state_test.sh $<TARGET_FILE:window_probe>)
orv_add_desktop_test(desktop_window_options_reach_the_window_manager
  ${ORV_DESKTOP_DIR}/options_test.sh $<TARGET_FILE:window_probe>)
orv_add_desktop_test(desktop_focus_moves_into_hosted_window
  ${ORV_DESKTOP_DIR}/focus_test.sh $<TARGET_FILE:window_probe>)
orv_add_desktop_test(desktop_error_dialog_dismissed_with_escape
  ${ORV_DESKTOP_DIR}/dialog_test.sh "Window Probe" 0 $<TARGET_FILE:window_probe> dialog)

# The shell itself: window `main` as the user and the window manager see it, and the run script's
# virtual-display path (screenshot, close through the window manager, status 0).
orv_add_desktop_test(desktop_shell_main_window_title_class_size_limits_and_close
  ${ORV_DESKTOP_DIR}/window_test.sh $<TARGET_FILE:orvendale-music>)
orv_add_desktop_test(desktop_shell_on_virtual_display_screenshot_and_close
  ${ORV_DESKTOP_DIR}/virtual_display_test.sh $<TARGET_FILE:orvendale-music>)

# Files dragged from another program onto a window that takes drops.
add_executable(drag_source ${CMAKE_CURRENT_LIST_DIR}/drag_source.cpp)
target_link_libraries(drag_source PRIVATE PkgConfig::ORV_DESKTOP_GTK3)
orv_add_desktop_test(desktop_file_drags_reported_with_paths_and_positions
  ${ORV_DESKTOP_DIR}/file_drop_test.sh $<TARGET_FILE:window_probe> $<TARGET_FILE:drag_source>)

# The shell's web view on the desktop: without an engine (the dialog, then the fatal report), and with one
# (the engine's window fills window `main` and follows its size).
orv_add_desktop_test(desktop_shell_missing_engine_dialog_and_fatal_report
  ${ORV_DESKTOP_DIR}/missing_engine_test.sh $<TARGET_FILE:orvendale-music>)
orv_add_desktop_test(desktop_shell_webview_fills_the_window_and_follows_its_size
  ${ORV_DESKTOP_DIR}/shell_webview_test.sh $<TARGET_FILE:orvendale-music>)

# The close veto in the real shell, driven through the automation endpoint.
orv_add_desktop_test(desktop_shell_page_listener_vetoes_the_close
  ${ORV_DESKTOP_DIR}/close_veto_test.sh $<TARGET_FILE:orvendale-music>)

# The desktop's colour-scheme preference read from the settings portal, against a stand-in portal on a
# private message bus (no display needed).
orv_add_test(settings_portal_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/../platform/settings_portal_test.cpp
  LIBS orv_platform_gtk PkgConfig::ORV_DESKTOP_GTK3)

# A close at several moments of start-up (window main early, the engine's own window before it is moved
# into ours, window main once the engine's window is inside) ends the shell with status 0; an engine killed
# during start-up is fatal.
foreach(moment early engine-window embedded engine-killed)
  orv_add_desktop_test(desktop_shell_close_during_startup_${moment}
    ${ORV_DESKTOP_DIR}/startup_close_test.sh ${moment} $<TARGET_FILE:window_probe> $<TARGET_FILE:orvendale-music>)
endforeach()

# The GTK window system's desktop theme from the settings portal (a stand-in on a private bus), on a
# virtual display.
add_executable(gtk_desktop_theme_test ${CMAKE_CURRENT_LIST_DIR}/../platform/gtk_desktop_theme_test.cpp)
target_link_libraries(gtk_desktop_theme_test PRIVATE orv_platform_gtk PkgConfig::ORV_DESKTOP_GTK3
  GTest::gtest GTest::gtest_main)
orv_add_desktop_test(desktop_gtk_desktop_theme_follows_the_settings_portal
  ${ORV_WITH_XVFB} $<TARGET_FILE:gtk_desktop_theme_test>)

# The engine's own window is never seen outside window `main` while the shell starts.
add_executable(flash_watch ${CMAKE_CURRENT_LIST_DIR}/flash_watch.cpp)
target_link_libraries(flash_watch PRIVATE PkgConfig::ORV_DESKTOP_X11)
orv_add_desktop_test(desktop_shell_engine_window_never_seen_outside_main
  ${ORV_DESKTOP_DIR}/start_flash_test.sh $<TARGET_FILE:orvendale-music> $<TARGET_FILE:flash_watch>)
# Zoom hotkeys off and developer tools never open, with real keys, wheel turns and the context menu.
orv_add_desktop_test(desktop_shell_keys_and_wheel_do_not_zoom_and_devtools_never_show
  ${ORV_DESKTOP_DIR}/zoom_devtools_test.sh $<TARGET_FILE:orvendale-music> $<TARGET_FILE:flash_watch>)
# The package kind written into a copy of the shell by the packaging tool, read back by its local page.
orv_add_desktop_test(desktop_bundle_type_rewritten_to_deb_answers_deb
  ${ORV_DESKTOP_DIR}/bundle_type_test.sh $<TARGET_FILE:orvendale-music> $<TARGET_FILE:set_bundle_type>)
# Drag regions of the page: a double click toggles maximisation of the real window.
orv_add_desktop_test(desktop_drag_region_double_click_toggles_maximisation
  ${ORV_DESKTOP_DIR}/drag_region_test.sh $<TARGET_FILE:orvendale-music>)

# The window commands' changes on the GTK window system, checked against the X server and openbox.
orv_add_desktop_test(desktop_window_changes_reach_the_window_manager
  ${ORV_DESKTOP_DIR}/window_changes_test.sh $<TARGET_FILE:window_probe>)
orv_add_desktop_test(desktop_window_pointer_changes_with_a_real_pointer
  ${ORV_DESKTOP_DIR}/window_pointer_test.sh $<TARGET_FILE:window_probe>)
# The desktop's DPI (Xft.dpi in the X resources) as the scale factor, at start and when it changes.
orv_add_desktop_test(desktop_window_scale_factor_follows_the_desktop_dpi
  ${ORV_DESKTOP_DIR}/window_dpi_test.sh $<TARGET_FILE:window_probe>)
# Progress, badge and urgency as the launcher-entry signal on a private session bus.
orv_add_desktop_test(desktop_launcher_entry_signals_progress_badge_and_urgency
  ${ORV_DESKTOP_DIR}/launcher_entry_test.sh $<TARGET_FILE:window_probe>)
# The real shell at 144 DPI: window main in physical pixels at scale 1.5.
orv_add_desktop_test(desktop_shell_main_window_at_144_dpi
  ${ORV_DESKTOP_DIR}/shell_dpi_test.sh $<TARGET_FILE:orvendale-music>)

# The shell with a grant of every command to local pages of any window, for commands the compiled grant
# keeps from pages: a page opens a second real window whose own page answers calls.
add_executable(orvendale-music-granting ${CMAKE_CURRENT_LIST_DIR}/granting_shell.cpp)
target_link_libraries(orvendale-music-granting PRIVATE orv_app orv_host orv_platform_gtk orv_test_catalogue_grant)
orv_add_desktop_test(desktop_shell_page_opens_a_second_webview_window
  ${ORV_DESKTOP_DIR}/webview_window_test.sh $<TARGET_FILE:orvendale-music-granting>)

# Native menus built by the page: the bar above the page, clicks, an accelerator while the page has the
# keyboard, and a context menu.
orv_add_desktop_test(desktop_shell_menu_bar_clicks_accelerators_and_context_menu
  ${ORV_DESKTOP_DIR}/menu_bar_test.sh $<TARGET_FILE:orvendale-music>)

# One shell per data folder: a second start brings the running window to the front.
orv_add_desktop_test(desktop_shell_second_start_brings_the_running_window_forward
  ${ORV_DESKTOP_DIR}/second_instance_test.sh $<TARGET_FILE:orvendale-music>)

# Termination and interrupt signals end the shell like a window close.
orv_add_desktop_test(desktop_shell_exit_signals_end_it_cleanly
  ${ORV_DESKTOP_DIR}/exit_signal_test.sh $<TARGET_FILE:orvendale-music> $<TARGET_FILE:orvendale-music-headless>)

# The engine killed and hung under the desktop shell: the notice, the new start inside the same window.
orv_add_desktop_test(desktop_shell_engine_failure_restarts_inside_the_window
  ${ORV_DESKTOP_DIR}/engine_failure_test.sh $<TARGET_FILE:orvendale-music>)

# The engine held to a web view control: its windows, bubbles and profile, and its keys, focus, menus and
# history on the desktop.
include(${CMAKE_CURRENT_LIST_DIR}/engine_windows.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/engine_profile.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/engine_control.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/media_player.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/desktop_surfaces.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/notifications.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/recovery.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/window_bounds.cmake)
