#!/usr/bin/env bash
# The engine's own window is never seen on the desktop outside window `main`: from before the shell starts
# until its page fills window `main`, the window tree is sampled every few milliseconds, and no viewable
# top-level window of the engine may overlap the screen. The shell starts twice, from a new data folder
# and from the one the first start left, on a session bus of the test's own as every desktop has one
# (with a bus the engine rewrites its command line as a process title and takes other paths at start-up).
#   start_flash_test.sh <shell binary> <flash_watch binary>
if [ -z "${ORV_FLASH_SESSION_BUS:-}" ]; then
  export ORV_FLASH_SESSION_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
shell=$1
watch=$2
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus"

mkdir "$work/data"
for start in new-data-folder used-data-folder; do
  rm -f "$work/watch-in"
  mkfifo "$work/watch-in"
  "$watch" 60 Chromium <"$work/watch-in" >"$work/watch-out" 2>&1 &
  watch_pid=$!
  exec 8>"$work/watch-in"

  start_program env XDG_DATA_HOME="$work/data" "$shell" 8>&-
  window=$(find_window --classname "Fenra Window")
  wait_for_size "$window" 430 820

  # The engine's window inside ours, as "width height", once it is there and sized.
  engine_size() {
    xwininfo -tree -id "$window" | awk '/"Chromium"\)/ { split($(NF - 1), g, "[x+]"); print g[1], g[2]; exit }'
  }
  eventually_equal "430 820" "size of the engine's window inside window main ($start)" engine_size

  exec 8>&-
  wait "$watch_pid" || fail "the window watch failed: $(cat "$work/watch-out")"
  summary=$(tail -n 1 "$work/watch-out"); grep interval "$work/watch-out"
  echo "start from a $start: $summary"
  [[ "$summary" =~ ^samples\ ([0-9]+)\ seen\ ([0-9]+)$ ]] || fail "the window watch printed: $(cat "$work/watch-out")"
  # The watch must have looked often enough to catch a window that shows for a moment.
  [ "${BASH_REMATCH[1]}" -ge 20 ] || fail "the window watch took only ${BASH_REMATCH[1]} samples ($start)"
  [ "${BASH_REMATCH[2]}" -eq 0 ] ||
    fail "the engine's window was seen outside window main ($start): $(cat "$work/watch-out")"

  close_and_expect_clean_exit
done
echo "PASS: the engine's window was never seen outside window main during start-up, from a new and a used data folder"
