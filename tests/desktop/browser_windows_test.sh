#!/usr/bin/env bash
# Browser windows of the engine never show on the desktop, while the dialogs a user needs do. With a
# session bus of the test's own, as every desktop has one, the shell shows its local page; the engine is
# then made to open windows of its own through the automation endpoint (Target.createTarget with a new
# window, tabbed and not), none of which may be viewable outside window `main` for one sample of the watch,
# and none of which may stay; the Save As dialog (Ctrl+S) is still shown, over window `main`, and closes.
#   browser_windows_test.sh <shell binary> <flash_watch binary>
if [ -z "${ORV_BROWSER_WINDOWS_BUS:-}" ]; then
  export ORV_BROWSER_WINDOWS_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
shell=$1
watch=$2
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus"

start_shell_at_local_page "$shell" 8>&-

# Asks the browser for a new window (a tabbed one, titled "<page> - Chromium").
#   open_browser_window CASE BACKGROUND
open_browser_window() {
  python3 - "$port" "$1" "$2" <<'PY'
import json, os, sys, urllib.request
sys.path.insert(0, os.environ["desktop_dir"])
from devtools import Connection
port, name, background = sys.argv[1], sys.argv[2], sys.argv[3] == "background"
with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/version", timeout=10) as answer:
    browser = json.load(answer)["webSocketDebuggerUrl"]
url = "data:text/html,<title>Stray " + name + "</title><body style='background:red'>stray"
Connection(browser).call("Target.createTarget", {"url": url, "newWindow": True, "background": background})
PY
}
export desktop_dir

for case in foreground background; do
  rm -f "$work/watch-in"
  mkfifo "$work/watch-in"
  "$watch" 60 Chromium " - Chromium" <"$work/watch-in" >"$work/watch-$case" 2>&1 &
  watch_pid=$!
  exec 8>"$work/watch-in"
  open_browser_window "$case" "$case" || fail "the browser did not open a window ($case)"
  # The window existed (held out of sight) and is gone again: the engine closes pages nobody asked for.
  gone=""
  for _ in $(seq 1 100); do
    if grep -q "^present " "$work/watch-$case" && ! xwininfo -root -tree | grep -q -- ' - Chromium": ' ; then
      gone=yes
      break
    fi
    sleep 0.1
  done
  exec 8>&-
  wait "$watch_pid" || fail "the window watch failed: $(cat "$work/watch-$case")"
  summary=$(tail -n 1 "$work/watch-$case")
  echo "window $case: $summary ($(grep interval "$work/watch-$case"))"
  [[ "$summary" =~ ^samples\ ([0-9]+)\ seen\ ([0-9]+)$ ]] || fail "the window watch printed: $(cat "$work/watch-$case")"
  [ "${BASH_REMATCH[2]}" -eq 0 ] || fail "a browser window was seen outside window main ($case): $(cat "$work/watch-$case")"
  grep -q "^present " "$work/watch-$case" || fail "the browser made no window ($case)"
  [ -n "$gone" ] || fail "the browser window stays ($case): $(xwininfo -root -tree | grep -- ' - Chromium": ')"
done
expect_equal "$("$desktop_dir/devtools.py" "$port" eval '1')" 1 "the page after the browser windows"

# Save As: the engine's file chooser, transient for the engine's window, shows and closes with Escape.
read -r x y width height <<<"$(client_geometry "$window")"
xdotool windowactivate --sync "$window"
xdotool mousemove --sync $((x + width / 2)) $((y + height / 2)) click 1
xdotool key --clearmodifiers ctrl+s
dialog=$(find_window --name "Save File")
expect_equal "$(xprop -id "$dialog" _NET_WM_WINDOW_TYPE | sed 's/.*= //')" _NET_WM_WINDOW_TYPE_DIALOG "the dialog's type"
xdotool windowactivate --sync "$dialog"
xdotool key Escape
for _ in $(seq 1 100); do
  window_gone "$dialog" && break
  xwininfo -id "$dialog" | grep -q IsViewable || break
  sleep 0.1
done
xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable && fail "the Save As dialog stays after Escape"

close_and_expect_clean_exit
echo "PASS: browser windows never showed and did not stay; the Save As dialog showed and closed"
