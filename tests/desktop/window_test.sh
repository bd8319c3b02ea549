#!/usr/bin/env bash
# The main window as a user and the window manager see it:
#   window_test.sh <program> [arguments...]
# Title "Orvendale Music", WM_CLASS "Fenra Window", an icon, a 430 x 820 client area with a 360 x 640
# minimum that holds while the user drags the frame smaller, and a close through the window manager
# (Alt+F4) that ends the program with status 0 and nothing on standard error. The sizes are X pixels,
# so they hold at any GDK scale.
source "$(dirname "$0")/lib.sh"

start_program "$@"
window=$(find_window --classname "Fenra Window")

expect_equal "$(xprop -id "$window" WM_CLASS)" 'WM_CLASS(STRING) = "Fenra Window", "Fenra Window"' "WM_CLASS"
expect_equal "$(xprop -id "$window" _NET_WM_NAME)" '_NET_WM_NAME(UTF8_STRING) = "Orvendale Music"' "title"
xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (' || fail "the window has no icon"
xprop -id "$window" WM_NORMAL_HINTS | grep -q 'program specified minimum size: 360 by 640' ||
  fail "minimum size hint: $(xprop -id "$window" WM_NORMAL_HINTS)"
wait_for_size "$window" 430 820

# Drag the bottom-right corner of the frame up and left, far past the minimum size.
read -r x y width height <<<"$(client_geometry "$window")"
read -r left right top bottom <<<"$(frame_extents "$window")"
corner_x=$((x + width + right - 1))
corner_y=$((y + height + bottom - 1))
xdotool mousemove --sync "$corner_x" "$corner_y" mousedown 1
xdotool mousemove --sync $((corner_x - 50)) $((corner_y - 80))
xdotool mousemove --sync $((corner_x - 300)) $((corner_y - 600))
xdotool mouseup 1
wait_for_size "$window" 360 640
# A window manager that took the press for an interactive resize but missed its release would still hold
# the keyboard for that resize and eat the Alt+F4 below; Escape ends such a resize (and is nothing to the
# window otherwise). The sizes that follow are set anew either way.
xdotool key --clearmodifiers Escape

# And the same through a plain resize request of another client.
xdotool windowsize "$window" 100 100
xdotool windowsize --sync "$window" 370 650
wait_for_size "$window" 370 650

close_and_expect_clean_exit
[ ! -s "$work/err" ] || fail "the program wrote to standard error"
echo "PASS: window title, class, size, minimum size and close"
