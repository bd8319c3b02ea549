#!/usr/bin/env bash
# Sizes, positions and titles beyond what X11 takes, given to the GTK window system: each is bounded before
# it reaches the X server, and reads back as the window then has it. The program lives on and writes no X
# error or toolkit warning, and the X server never backs the window with a huge pixmap:
#   window_bounds_test.sh <window probe>
# Sizes and size limits: 1 to 8192 on each side; positions: -32768 to 32767; titles: 4096 bytes of UTF-8,
# cut before a character that would not fit whole.
source "$(dirname "$0")/lib.sh"

start_program "$1" changes
window=$(($(wait_for_output '^window 0x' | cut -d' ' -f2)))
find_window --classname "Fenra Window" >/dev/null
wait_for_output '^event moved ' >/dev/null
read -r left right top bottom <<<"$(frame_extents "$window")"

# The X server of this display (scripts/with-xvfb started it, and this script, as its children).
xvfb=$(pgrep -P "$PPID" -x Xvfb || true)
[ -n "$xvfb" ] || fail "no Xvfb process found for this display"
# The most memory the X server has held so far, in KiB.
server_peak() { awk '/^VmHWM:/ {print $2}' "/proc/$xvfb/status"; }

changes=0
# Sends one change and waits for its answer, which must be "changed".
change() {
  send change "$@"
  changes=$((changes + 1))
  local line
  for _ in $(seq 1 400); do
    line=$(grep -E '^(changed|change-failed) ' "$work/out" | sed -n "${changes}p")
    [ -n "$line" ] && break
    sleep 0.05
  done
  [ "$line" = "changed $*" ] || fail "change $*: $line"
}
snapshot() {
  local tag
  tag="s$(date +%s%N)"
  send snapshot "$tag"
  wait_for_output "^snapshot $tag "
}
# Waits until the window's snapshot shows every "key=value" given.
snapshot_shows() {
  local line
  for _ in $(seq 1 100); do
    line=$(snapshot)
    local all=1
    for pair in "$@"; do
      [[ " $line " == *" $pair "* ]] || all=0
    done
    [ "$all" = 1 ] && return 0
    sleep 0.05
  done
  fail "the snapshot does not show $*: $line"
}
hints() { xprop -id "$window" WM_NORMAL_HINTS; }

# The probe's window starts with a minimum size of its own.
change limits - - - -

# Inner sizes: the change, then the size the client area has on the X server and in the snapshot.
while IFS='|' read -r size expected; do
  [ -n "$size" ] || continue
  change size $size
  wait_for_size "$window" $expected
  snapshot_shows "inner=${expected/ /x}"
done <<'TABLE'
0 0|1 1
1 1|1 1
32767 32767|8192 8192
40000 40000|8192 8192
4294967295 4294967295|8192 8192
640 480|640 480
TABLE

# Size limits: the change, the hints the window manager reads, the snapshot's limits, and the window's size
# once the window manager has applied them.
while IFS='|' read -r limits wanted_hints shown expected; do
  [ -n "$limits" ] || continue
  change limits $limits
  current=$(hints)
  for hint in $wanted_hints; do
    grep -q "${hint//_/ }" <<<"$current" || fail "limits $limits: no '${hint//_/ }' in $current"
  done
  snapshot_shows $shown
  wait_for_size "$window" $expected
done <<'TABLE'
4294967295 4294967295 - -|minimum_size:_8192_by_8192|min=8192x8192 max=-|8192 8192
40000 40000 - -|minimum_size:_8192_by_8192|min=8192x8192 max=-|8192 8192
0 0 - -|minimum_size:_1_by_1|min=1x1 max=-|8192 8192
- - 0 0|maximum_size:_1_by_1|min=- max=1x1|1 1
0 0 4294967295 4294967295|minimum_size:_1_by_1 maximum_size:_8192_by_8192|min=1x1 max=8192x8192|1 1
- - - -||min=- max=-|1 1
TABLE
change size 640 480
wait_for_size "$window" 640 480

# An 8192 x 8192 window costs the X server a 256 MiB pixmap for each repaint; one of 32767 x 32767, 4 GiB.
peak=$(server_peak)
[ "$peak" -lt 1048576 ] || fail "the X server held $peak KiB at its peak"

# Positions of a shown window: the window manager keeps part of it on the screen, and the snapshot reads
# where the frame is on the X server.
frame_position() {
  read -r x y _ _ <<<"$(client_geometry "$window")"
  echo "$((x - left)),$((y - top))"
}
for position in "40000 40000" "-40000 -40000" "40000 -40000"; do
  change position $position
  sleep 0.2
  for _ in $(seq 1 100); do
    at=$(frame_position)
    line=$(snapshot)
    [[ " $line " == *" outer_position=$at "* ]] && break
    sleep 0.05
  done
  [[ " $line " == *" outer_position=$at "* ]] || fail "position $position: the frame is at $at, the snapshot says: $line"
done

# A hidden window keeps the position it is given for when it is shown again, bounded to the X range.
change do hide
eventually_equal "IsUnMapped" "map state after hiding" sh -c "xwininfo -id $window | sed -n 's/.*Map State: //p'"
while IFS='|' read -r position kept; do
  [ -n "$position" ] || continue
  change position $position
  snapshot_shows "outer_position=$kept"
done <<'TABLE'
40000 -40000|32767,-32768
-4294967 4294967|-32768,32767
32767 -32768|32767,-32768
300 200|300,200
TABLE
change do show
eventually_equal "IsViewable" "map state after showing" sh -c "xwininfo -id $window | sed -n 's/.*Map State: //p'"

# The pointer warped far beyond the client area stops at the screen's edge; cut to 16 bits, 40000 would
# have been -25536 and put it at the opposite edge.
read -r screen_width screen_height <<<"$(xdotool getdisplaygeometry)"
change cursor-position 40000 40000
eventually_equal "x:$((screen_width - 1)) y:$((screen_height - 1))" "pointer after warping to 40000, 40000" \
  sh -c "xdotool getmouselocation | cut -d' ' -f1-2"
change cursor-position -40000 -40000
eventually_equal "x:0 y:0" "pointer after warping to -40000, -40000" sh -c "xdotool getmouselocation | cut -d' ' -f1-2"

# Titles: the change, the bytes kept (the snapshot and _NET_WM_NAME on the X server). "é€" is 5 bytes:
# 819 of them fill 4095 bytes, and the next "é" (2 bytes) would not fit whole; after 819 "ab€" one more "a"
# fits.
net_wm_name_bytes() {
  xprop -id "$window" -notype _NET_WM_NAME | sed '1s/^_NET_WM_NAME = "//; $s/"$//' | tr -d '\n' | wc -c
}
while IFS='|' read -r title bytes; do
  [ -n "$title" ] || continue
  change long-title $title
  snapshot_shows "title_bytes=$bytes"
  eventually_equal "$bytes" "bytes of _NET_WM_NAME after long-title $title" net_wm_name_bytes
done <<'TABLE'
20971520 é€|4095
4096 a|4096
4097 a|4096
5000 ab€|4096
TABLE
[[ "$(xprop -id "$window" -notype _NET_WM_NAME)" == '_NET_WM_NAME = "ab€ab€ab€ab€'* ]] ||
  fail "the last long title does not start with its text"
change title Short again
snapshot_shows "title_bytes=11"
eventually_equal '_NET_WM_NAME(UTF8_STRING) = "Short again"' "title after the long ones" xprop -id "$window" _NET_WM_NAME

kill -0 "$program_pid" || fail "the program ended"
send destroy
wait_exit 20
expect_equal "$program_status" 0 "exit status"
[ ! -s "$work/err" ] || fail "the program wrote to standard error"
echo "PASS: sizes, limits, positions and titles beyond X11's are bounded and read back as the window has them"
