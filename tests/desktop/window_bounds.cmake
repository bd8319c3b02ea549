# Sizes, positions and titles beyond what X11 and the engine take: bounded by the window system and the
# engine's embedder, and read back as the window and the web view have them.
orv_add_desktop_test(desktop_window_out_of_range_values_are_bounded
  ${ORV_DESKTOP_DIR}/window_bounds_test.sh $<TARGET_FILE:window_probe>)
orv_add_desktop_test(desktop_shell_engine_lives_through_out_of_range_sizes
  ${ORV_DESKTOP_DIR}/shell_bounds_test.sh $<TARGET_FILE:orvendale-music-granting>)
