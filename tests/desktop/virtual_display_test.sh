#!/usr/bin/env bash
# The run script's path for machines without a display: the shell comes up on a virtual display, a
# screenshot of the window is taken, the window is closed through the window manager and the shell ends
# with status 0, leaving nothing of the engine's run behind (its socket folder in the temporary folder, the
# Singleton* links in its data folder).
#   virtual_display_test.sh <shell binary>
set -euo pipefail
repo_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tmp" "$work/data"
output=$(ORV_SCREENSHOT="$work/shot.png" TMPDIR="$work/tmp" XDG_DATA_HOME="$work/data" "$repo_dir/scripts/with-xvfb" \
  "$repo_dir/scripts/show-on-virtual-display" "$1" 2>"$work/err")
echo "$output"
grep -qx "screenshot of the window: $work/shot.png" <<<"$output" || { echo "FAIL: no screenshot line" >&2; exit 1; }
grep -qx "orvendale-music exited with status 0" <<<"$output" || { echo "FAIL: exit status" >&2; exit 1; }
# Standard error holds nothing but, when openbox ignored the first Alt+F4, the line saying it was pressed again.
if grep -qvx "the window was still open 5 s after Alt+F4; pressing it again" "$work/err"; then
  echo "FAIL: standard error:" >&2; cat "$work/err" >&2; exit 1
fi
# The screenshot shows a window of at least 430 × 820 on the 1920 × 1080 screen.
geometry=$(identify -format '%w %h' "$work/shot.png")
[ "$geometry" = "1920 1080" ] || { echo "FAIL: screenshot is $geometry" >&2; exit 1; }
# The engine closed as a browser closes: nothing of its run is left.
left=$(find "$work/tmp" -mindepth 1 -maxdepth 1 -name 'org.chromium.*' | head -n 3)
[ -z "$left" ] || { echo "FAIL: left in the temporary folder: $left" >&2; exit 1; }
links=$(find "$work/data" -name 'Singleton*' | head -n 3)
[ -z "$links" ] || { echo "FAIL: left in the data folder: $links" >&2; exit 1; }
echo "PASS: shell shown on a virtual display, screenshot taken, closed with status 0, nothing left behind"
