#!/usr/bin/env bash
# The real shell on a desktop that asks for 144 DPI (Xft.dpi in the X resources, as xrdb writes them), on a
# virtual screen tall enough for the whole window: window `main` (430 x 820 logical, at least 360 x 640)
# opens at 645 x 1230 X pixels with a 540 x 960 minimum, and its page reads the same through the window
# commands.
#   shell_dpi_test.sh <shell binary>
export ORV_XVFB_SCREEN=2560x1600x24
source "$(dirname "$0")/lib.sh"
shell=$1
devtools="$desktop_dir/devtools.py"

xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t144\n')"
start_shell_at_local_page "$shell"
wait_for_size "$window" 645 1230
xprop -id "$window" WM_NORMAL_HINTS | grep -q 'program specified minimum size: 540 by 960' ||
  fail "minimum size hint at 144 DPI: $(xprop -id "$window" WM_NORMAL_HINTS)"
invoke() { "$devtools" "$port" eval "window.__FENRA_INTERNALS__.invoke('plugin:window|$1')"; }
expect_equal "$(invoke scale_factor)" 1.5 "scale factor the page reads"
expect_equal "$(invoke inner_size)" '{"width": 645, "height": 1230}' "inner size the page reads"
close_and_expect_clean_exit
echo "PASS: at 144 DPI window main opens at 645 x 1230 with a 540 x 960 minimum"
