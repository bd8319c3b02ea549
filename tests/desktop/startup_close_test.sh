#!/usr/bin/env bash
# A user who closes window `main` at any moment of start-up ends the shell with status 0 and nothing on
# standard error; only a real engine failure is a fatal report:
#   startup_close_test.sh <when> <window probe> <shell binary>
# <when> is the moment of the close, each a close through the window manager (as its close button or
# Alt+F4 would do it):
#   early          window `main` as soon as it is on the screen, before the engine has answered;
#   engine-window  window `main` the moment the engine's own window exists, before that window is moved
#                  into window `main` and before the page is navigated (the engine's window itself is held
#                  out of sight until then, so the user cannot reach it);
#   embedded       window `main` once the engine's window sits inside it, before the page has painted.
# In `engine-killed` the engine is killed at the moment of `engine-window` instead: a failure of the engine,
# which ends the shell with the fatal report and status 101.
source "$(dirname "$0")/lib.sh"

when=$1
probe=$2
shift 2

# The X ids (hex) of the windows inside window `main`.
inside_main() {
  xwininfo -tree -id "$window" | grep -o '0x[0-9a-f]*'
}

engine_embedded() {
  local id
  for id in $(xdotool search --class '^Chromium$' 2>/dev/null); do
    inside_main | grep -qx "$(printf '0x%x' "$id")" && return 0
  done
  return 1
}

# Starts the shell and waits for window `main`.
start_shell() {
  mkdir "$work/data"
  start_program env XDG_DATA_HOME="$work/data" "$@"
  window=$(find_window --classname "Fenra Window")
}

case "$when" in
  early)
    start_shell "$@"
    engine_embedded && fail "the engine's window was already inside window main"
    "$probe" wm-close "$window"
    ;;
  engine-window|engine-killed)
    # The engine's window is a window of its own only for a moment: a watcher that hears the window
    # manager take it on acts at once (closes it as the user would, or kills the engine).
    action="close:Fenra Window"
    [ "$when" = engine-killed ] && action=kill
    "$probe" catch-window Chromium "$action" >"$work/caught" 2>&1 &
    catcher=$!
    for _ in $(seq 1 200); do
      grep -q watching "$work/caught" && break
      sleep 0.05
    done
    mkdir "$work/data"
    start_program env XDG_DATA_HOME="$work/data" "$@"
    wait "$catcher" || fail "the engine's window was not caught: $(cat "$work/caught")"
    ;;
  embedded)
    start_shell "$@"
    for _ in $(seq 1 600); do
      engine_embedded && break
      sleep 0.05
    done
    engine_embedded || fail "the engine's window did not move into window main"
    "$probe" wm-close "$window"
    ;;
  *) fail "unknown moment: $when" ;;
esac

wait_exit 40
if [ "$when" = engine-killed ]; then
  expect_equal "$program_status" 101 "exit status after the engine was killed"
  grep -q '^Failed to setup app: runtime error: failed to create webview: ' "$work/err" ||
    fail "no fatal report of the engine's failure"
  echo "PASS: an engine killed during start-up is a fatal report with status 101"
  exit 0
fi
expect_equal "$program_status" 0 "exit status after closing window main ($when)"
[ ! -s "$work/err" ] || fail "the shell wrote to standard error"
echo "PASS: a close $when during start-up ends the shell with status 0 and nothing on standard error"
