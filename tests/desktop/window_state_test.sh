#!/usr/bin/env bash
# What the window system reports and changes, checked against the X server:
#   window_state_test.sh <window probe>
# Sizes and positions (inner and outer, against xwininfo and _NET_FRAME_EXTENTS), resizing and moving
# with their events, changed limits, title, hiding and showing, a close request that the program turns
# down, and destroying the window, which ends the probe with status 0.
source "$(dirname "$0")/lib.sh"

start_program "$1" window
window=$(wait_for_output '^window 0x' | cut -d' ' -f2)
window=$((window))
container=$(($(wait_for_output '^container 0x' | cut -d' ' -f2)))
find_window --classname "Fenra Window" >/dev/null
wait_for_output '^event moved ' >/dev/null
read -r left right top bottom <<<"$(frame_extents "$window")"
expect_equal "$(wait_for_output '^frame ')" "frame $left $right $top $bottom" "standard frame against the window's"

read -r x y width height <<<"$(client_geometry "$window")"
send state first
expect_equal "$(wait_for_output '^state first ')" \
  "state first inner=430x820 outer=$((430 + left + right))x$((820 + top + bottom)) inner_position=$x,$y outer_position=$((x - left)),$((y - top)) visible=1 focused=1 monitor=screen title=Orvendale Music" \
  "state after creation"

send resize 500 900
wait_for_output '^event resized 500 900$' >/dev/null
wait_for_size "$window" 500 900
eventually_equal "0 0 500 900" "the container in the resized client area" parent_geometry "$container"

send move 100 50
wait_for_output '^event moved 100 50$' >/dev/null
read -r x y width height <<<"$(client_geometry "$window")"
expect_equal "$x $y" "$((100 + left)) $((50 + top))" "client position after moving the frame to 100, 50"

send limits 300 300 600 1000
send resize 800 1200
wait_for_output '^event resized 600 1000$' >/dev/null
xprop -id "$window" WM_NORMAL_HINTS | grep -q 'program specified maximum size: 600 by 1000' ||
  fail "maximum size hint: $(xprop -id "$window" WM_NORMAL_HINTS)"

send title Another Title
wait_for_output '^done title$' >/dev/null
expect_equal "$(xprop -id "$window" _NET_WM_NAME)" '_NET_WM_NAME(UTF8_STRING) = "Another Title"' "changed title"

send hide
wait_for_output '^done hide$' >/dev/null
send state hidden
wait_for_output '^state hidden .* visible=0 ' >/dev/null
xwininfo -id "$window" | grep -q 'Map State: IsUnMapped' || fail "the hidden window is still mapped"
expect_equal "$(wait_for_output '^state hidden ' | grep -o 'outer_position=[-0-9,]*')" "outer_position=100,50" \
  "position of the hidden window"
send show
find_window --name "Another Title" >/dev/null
read -r x y width height <<<"$(client_geometry "$window")"
expect_equal "$x $y $width $height" "$((100 + left)) $((50 + top)) 600 1000" "client area shown again"

# A close request the program turns down leaves the window open.
send keep-open
wait_for_output '^done keep-open$' >/dev/null
press_alt_f4 output_has '^event close-requested$'
wait_for_output '^event close-requested$' >/dev/null
send state after-close-request
wait_for_output '^state after-close-request .* visible=1 ' >/dev/null
xwininfo -id "$window" | grep -q 'Map State: IsViewable' || fail "the window went after a refused close"

send destroy
wait_for_output '^event destroyed$' >/dev/null
wait_exit 20
expect_equal "$program_status" 0 "exit status after destroying the window"
[ ! -s "$work/err" ] || fail "the program wrote to standard error"
echo "PASS: window state, setters, events and refused close"
