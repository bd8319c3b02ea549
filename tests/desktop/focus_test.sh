#!/usr/bin/env bash
# Keyboard focus goes on into the window hosted in the container (where the web view's engine window
# lives), on activation by the window manager and on a click, and focus events follow the window:
#   focus_test.sh <window probe>
source "$(dirname "$0")/lib.sh"

start_program "$1" embed
window=$(($(wait_for_output '^window 0x' | cut -d' ' -f2)))
hosted=$(($(wait_for_output '^embedded 0x' | cut -d' ' -f2)))
find_window --classname "Fenra Window" >/dev/null
# The probe sized the hosted window from the inner size it was told right after creating the window.
expect_equal "$(parent_geometry "$hosted")" "0 0 430 820" "the window sized from the inner size after creation"

wait_for_focus() {
  local expected=$1 what=$2 focused=""
  for _ in $(seq 1 200); do
    focused=$(xdotool getwindowfocus -f)
    [ "$focused" = "$expected" ] && return 0
    sleep 0.05
  done
  fail "$what: the X input focus is on $focused, expected $expected"
}

xdotool windowactivate --sync "$window"
wait_for_focus "$hosted" "after activation"
wait_for_output '^event focused 1$' >/dev/null

# Another window takes the focus; ours reports losing it.
"$1" window </dev/null >"$work/other.out" 2>&1 &
other=$!
for _ in $(seq 1 200); do
  [ "$(grep -c '^event focused 0$' "$work/out")" -ge 1 ] && break
  sleep 0.05
done
grep -q '^event focused 0$' "$work/out" || fail "no focus-out event when another window took the focus"
[ "$(xdotool getwindowfocus -f)" != "$hosted" ] || fail "the hosted window kept the focus"

# A click into our window brings the focus back into the hosted window.
read -r x y width height <<<"$(client_geometry "$window")"
xdotool mousemove --sync $((x + width / 2)) $((y + height / 2)) click 1
wait_for_focus "$hosted" "after a click"
[ "$(grep -c '^event focused 1$' "$work/out")" -ge 2 ] || fail "no focus-in event after the click"

kill "$other" && wait "$other" 2>/dev/null || true
send destroy
wait_exit 20
expect_equal "$program_status" 0 "exit status"
echo "PASS: focus moves into the hosted window"
