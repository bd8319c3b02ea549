#!/usr/bin/env bash
# An error dialog appears as a dialog window with the given title and goes away with Escape, after which
# the program ends with the expected status:
#   dialog_test.sh <dialog title> <expected exit status> <program> [arguments...]
# When ORV_DESKTOP_SCREENSHOTS names a folder, a screenshot of the dialog is left there.
source "$(dirname "$0")/lib.sh"

title=$1
expected_status=$2
shift 2
start_program "$@"
dialog=$(find_window --name "$title")
xprop -id "$dialog" _NET_WM_WINDOW_TYPE | grep -q '_NET_WM_WINDOW_TYPE_DIALOG' ||
  fail "the window is not a dialog: $(xprop -id "$dialog" _NET_WM_WINDOW_TYPE)"
if [ -n "${ORV_DESKTOP_SCREENSHOTS:-}" ]; then
  mkdir -p "$ORV_DESKTOP_SCREENSHOTS"
  read -r left right top bottom <<<"$(frame_extents "$dialog")"
  import -window root -crop "$(client_geometry "$dialog" |
    awk -v l="$left" -v r="$right" -v t="$top" -v b="$bottom" \
      '{print $3 + l + r "x" $4 + t + b "+" $1 - l "+" $2 - t}')" "$ORV_DESKTOP_SCREENSHOTS/error-dialog.png"
fi
# The dialog is modal and runs its own loop: the program must still be running.
kill -0 "$program_pid" 2>/dev/null || fail "the program ended while its dialog was showing"

xdotool windowactivate --sync "$dialog"
xdotool key --clearmodifiers Escape
wait_exit 20
expect_equal "$program_status" "$expected_status" "exit status after dismissing the dialog"
echo "PASS: error dialog '$title' dismissed with Escape"
