# Desktop tests: see desktop.cmake.
# The engine's profile as the shell writes it: none of the engine's browser bubbles (translate, saving a
# password) show in window main.
orv_add_desktop_test(desktop_shell_engine_shows_no_translate_or_password_bubbles
  ${ORV_DESKTOP_DIR}/profile_bubbles_test.sh $<TARGET_FILE:orvendale-music>)
