#!/usr/bin/env bash
# The desktop's DPI as the scale factor, on a desktop that asks for 144 DPI (Xft.dpi in the X resources, as
# xrdb writes them):
#   window_dpi_test.sh <window probe>
# The monitor's scale factor is 1.5; the main window (430 x 820 logical, at least 360 x 640) opens at
# 645 x 1230 X pixels with a 540 x 960 minimum (as much of it as the screen holds); the window's snapshot
# says 1.5; rewriting the resources at run time reports the new scale factor to the window. At 120 DPI the
# whole window fits: 538 x 1025.
source "$(dirname "$0")/lib.sh"

set_dpi() { xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\nXft.antialias:\t1\n' "$1")"; }
set_dpi 144

start_program "$1" scaled
window=$(($(wait_for_output '^window 0x' | cut -d' ' -f2)))
find_window --classname "Fenra Window" >/dev/null
wait_for_output '^monitor screen 0 0 1920 1080 work 0 0 1920 1080 scale 1.5$' >/dev/null
xprop -id "$window" WM_NORMAL_HINTS | grep -q 'program specified minimum size: 540 by 960' ||
  fail "minimum size hint at 144 DPI: $(xprop -id "$window" WM_NORMAL_HINTS)"
# 1230 pixels do not fit on this 1080-pixel screen: openbox keeps the frame on it. The full height is
# checked at 120 DPI below.
read -r left right top bottom <<<"$(frame_extents "$window")"
wait_for_size "$window" 645 $((1080 - top - bottom))
send snapshot first
wait_for_output '^snapshot first .* scale=1.5 ' >/dev/null

# The desktop changes its DPI while the window is open.
set_dpi 192
wait_for_output '^event scale 2$' >/dev/null
send snapshot second
wait_for_output '^snapshot second .* scale=2 ' >/dev/null
set_dpi 96
wait_for_output '^event scale 1$' >/dev/null
# Rewriting the resources without a new DPI is no change.
xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t96\nXft.hinting:\t1\n')"
send snapshot third
wait_for_output '^snapshot third .* scale=1 ' >/dev/null
expect_equal "$(grep -c '^event scale' "$work/out")" 2 "scale events"

send destroy
wait_exit 20
expect_equal "$program_status" 0 "exit status"
[ ! -s "$work/err" ] || fail "the program wrote to standard error"

# 120 DPI: 1.25, so 538 x 1025 (430 x 1.25 = 537.5 rounds up) with a 450 x 800 minimum, all on the screen.
set_dpi 120
rm -f "$work/in" "$work/out" "$work/err"
start_program "$1" scaled
window=$(($(wait_for_output '^window 0x' | cut -d' ' -f2)))
find_window --classname "Fenra Window" >/dev/null
wait_for_output '^monitor screen .* scale 1.25$' >/dev/null
xprop -id "$window" WM_NORMAL_HINTS | grep -q 'program specified minimum size: 450 by 800' ||
  fail "minimum size hint at 120 DPI: $(xprop -id "$window" WM_NORMAL_HINTS)"
wait_for_size "$window" 538 1025
send destroy
wait_exit 20
expect_equal "$program_status" 0 "exit status at 120 DPI"
echo "PASS: the desktop's DPI is the scale factor, at start and when it changes"
