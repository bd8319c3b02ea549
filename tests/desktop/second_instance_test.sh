#!/usr/bin/env bash
# A second start of the shell on the same data folder brings the running window to the front instead of
# starting a second engine: it prints that the shell is already running and ends with status 0; the first
# shell's window is shown again (it was minimised) and has the keyboard; one engine runs on the folder.
#   second_instance_test.sh <shell binary>
source "$(dirname "$0")/lib.sh"
shell=$1

export XDG_DATA_HOME="$work/data"
start_program "$shell"
window=$(find_window --name "Orvendale Music")
# The engine's window inside ours: the first shell has its engine.
for _ in $(seq 1 300); do
  xwininfo -tree -id "$window" 2>/dev/null | grep -qi '"chromium"' && break
  sleep 0.1
done
engines() { pgrep -f -- "--remote-debugging-pipe.*--user-data-dir=$XDG_DATA_HOME/com.orvendale.music" | wc -l; }
expect_equal "$(engines)" 1 "engines before the second start"

xdotool windowminimize --sync "$window"
hidden() { if xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; then echo yes; else echo no; fi; }
eventually_equal yes "minimised before the second start" hidden

status=0
second_output=$(timeout 20 "$shell" 2>"$work/second-err") || status=$?
expect_equal "$status" 0 "the second start's exit status"
expect_equal "$second_output" "Orvendale Music is already running; its window was brought to the front." \
  "what the second start prints"
expect_equal "$(cat "$work/second-err")" "" "what the second start writes to standard error"

eventually_equal no "minimised after the second start" hidden
eventually_equal "$window" "the window with the keyboard" xdotool getactivewindow
expect_equal "$(engines)" 1 "engines after the second start"
kill -0 "$program_pid" || fail "the first shell ended"

close_and_expect_clean_exit
# The folder is free again: a new start is a first start (it opens its window).
start_program "$shell"
window=$(find_window --name "Orvendale Music")
close_and_expect_clean_exit
echo "PASS: a second start brings the running window to the front and ends"
