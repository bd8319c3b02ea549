#!/usr/bin/env bash
# The shell on a machine without its engine: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names an empty folder. The
# missing-engine dialog (title "Error") appears once, Escape dismisses it, and the shell ends with status
# 101 and exactly the fatal report on standard error:
#   missing_engine_test.sh <shell binary>
source "$(dirname "$0")/lib.sh"

mkdir "$work/no-engine" "$work/data"
start_program env WEBVIEW2_BROWSER_EXECUTABLE_FOLDER="$work/no-engine" XDG_DATA_HOME="$work/data" "$1"
dialog=$(find_window --name "Error")
xprop -id "$dialog" _NET_WM_WINDOW_TYPE | grep -q '_NET_WM_WINDOW_TYPE_DIALOG' ||
  fail "the window is not a dialog: $(xprop -id "$dialog" _NET_WM_WINDOW_TYPE)"
dialogs=$(xdotool search --onlyvisible --name '^Error$' | wc -l)
expect_equal "$dialogs" 1 "dialogs showing"
# The dialog runs its own loop: the shell waits for the user.
kill -0 "$program_pid" 2>/dev/null || fail "the shell ended while its dialog was showing"

xdotool windowactivate --sync "$dialog"
xdotool key --clearmodifiers Escape
# Until the shell has ended, no dialog may come back.
for _ in $(seq 1 400); do
  kill -0 "$program_pid" 2>/dev/null || break
  if xdotool search --onlyvisible --name '^Error$' 2>/dev/null | grep -qvx "$dialog"; then
    fail "a second dialog appeared"
  fi
  sleep 0.05
done
wait_exit 20
expect_equal "$program_status" 101 "exit status after dismissing the dialog"

# Standard error holds the fatal report and nothing else; its first line names where start-up failed.
mapfile -t lines <"$work/err"
expect_equal "${#lines[@]}" 3 "lines on standard error"
[[ "${lines[0]}" =~ ^thread\ \'main\'\ failed\ at\ [^:]+:[0-9]+:[0-9]+:$ ]] ||
  fail "first line of the report: '${lines[0]}'"
expect_equal "${lines[1]}" "Failed to setup app: runtime error: Could not find the webview runtime, make sure it is installed" \
  "second line of the report"
expect_equal "${lines[2]}" 'note: run with `ORVENDALE_BACKTRACE=1` environment variable to display a back-trace' \
  "third line of the report"
[ "$(tail -c 1 "$work/err" | od -An -c | tr -d ' ')" = '\n' ] || fail "the report does not end with a line feed"
echo "PASS: missing engine: one dialog, dismissed with Escape, status 101 and the fatal report"
