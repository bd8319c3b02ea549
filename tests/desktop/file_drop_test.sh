#!/usr/bin/env bash
# Files dragged from another program onto a window that takes file drops:
#   file_drop_test.sh <window probe> <drag source>
# A drag that lands reports enter (with the paths in the source's order), motion and the drop (with the
# paths again); a drag that goes back out reports enter and leave and no drop; a drag of a web address
# (no local file) is not reported at all. Positions are client-area pixels.
source "$(dirname "$0")/lib.sh"
probe=$1
source_program=$2

start_program "$probe" window
window=$(find_window --classname "Fenra Window")
wait_for_size "$window" 430 820 >/dev/null
xdotool windowmove --sync "$window" 600 100

start_source() {
  "$source_program" "$@" >"$work/source_out" 2>"$work/source_err" &
  source_pid=$!
  source_window=$(find_window --name "Drag Source")
  xdotool windowmove --sync "$source_window" 50 100
  sleep 0.5
}
stop_source() {
  kill "$source_pid" 2>/dev/null || true
  wait "$source_pid" 2>/dev/null || true
}

# Presses on the source's button and moves, in steps, to the point; the button stays down.
drag_to() {
  local x=$1 y=$2
  read -r sx sy sw sh <<<"$(client_geometry "$source_window")"
  xdotool mousemove --sync $((sx + sw / 2)) $((sy + sh / 2)) mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --sync $((sx + sw / 2 + (x - sx - sw / 2) * step / 8)) $((sy + sh / 2 + (y - sy - sh / 2) * step / 8))
    sleep 0.1
  done
}

read -r wx wy ww wh <<<"$(client_geometry "$window")"

# Two files dragged in, moved and dropped.
start_source "file:///tmp/first%20song.mp3" "file:///tmp/second.flac"
drag_to $((wx + 100)) $((wy + 200))
wait_for_output '^event drag enter [0-9.]+ [0-9.]+ /tmp/first song.mp3 /tmp/second.flac$' >/dev/null
xdotool mousemove --sync $((wx + 120)) $((wy + 230))
sleep 0.2
xdotool mousemove --sync $((wx + 121)) $((wy + 231))
wait_for_output '^event drag over ' >/dev/null
xdotool mouseup 1
drop=$(wait_for_output '^event drag drop ')
[[ "$drop" =~ ^event\ drag\ drop\ ([0-9.]+)\ ([0-9.]+)\ /tmp/first\ song.mp3\ /tmp/second.flac$ ]] ||
  fail "drop line: $drop"
x=${BASH_REMATCH[1]%.*}
y=${BASH_REMATCH[2]%.*}
[ "$x" -ge 110 ] && [ "$x" -le 130 ] && [ "$y" -ge 220 ] && [ "$y" -le 240 ] || fail "drop position: $drop"
grep -q '^event drag leave' "$work/out" && fail "a landed drag also reported a leave"
stop_source

# A drag that comes in and goes back out.
start_source "file:///tmp/third.ogg"
drag_to $((wx + 100)) $((wy + 200))
wait_for_output '^event drag enter [0-9.]+ [0-9.]+ /tmp/third.ogg$' >/dev/null
read -r sx sy sw sh <<<"$(client_geometry "$source_window")"
xdotool mousemove --sync $((wx - 200)) $((wy + 200))
sleep 0.2
xdotool mousemove --sync $((wx - 201)) $((wy + 201))
wait_for_output '^event drag leave$' >/dev/null
xdotool mouseup 1
sleep 0.5
[ "$(grep -c '^event drag drop' "$work/out")" = 1 ] || fail "a drag that left was dropped"
stop_source

# A web address is no file: nothing is reported.
lines_before=$(grep -c '^event drag' "$work/out")
start_source "https://music.orvendale.com/"
drag_to $((wx + 100)) $((wy + 200))
xdotool mousemove --sync $((wx + 110)) $((wy + 210))
sleep 0.5
xdotool mouseup 1
sleep 0.5
[ "$(grep -c '^event drag' "$work/out")" = "$lines_before" ] || fail "a drag without files was reported"
stop_source

send destroy
wait_exit 20
echo "PASS: file drags reported as enter, over, drop and leave with paths and positions"
