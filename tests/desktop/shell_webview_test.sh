#!/usr/bin/env bash
# The shell's window `main` filled by its web view: the engine's window sits inside the client area and the
# page's pixels cover it (the start page is out of reach here, so the engine shows its error page, which is
# white, where the empty container would be black); a resize of the window resizes the engine's window
# with it, and the window keeps its own title whatever the document's title is:
#   shell_webview_test.sh <shell binary>
# When ORV_DESKTOP_SCREENSHOTS names a folder, the screenshots are left there.
source "$(dirname "$0")/lib.sh"

mkdir "$work/data"
start_program env XDG_DATA_HOME="$work/data" "$1"
window=$(find_window --classname "Fenra Window")
wait_for_size "$window" 430 820

# The engine's window (class "Chromium") inside ours, as "width height".
engine_size() {
  xwininfo -tree -id "$window" | awk '/"Chromium"\)/ { split($(NF - 1), g, "[x+]"); print g[1], g[2]; exit }'
}

# Whether the page covers the client area: the corners, the middles of the edges and the centre of a
# screenshot of the window are all light (the empty container is black).
painted() {
  local width=$1 height=$2 shot="$work/shot-$1x$2.png" x y
  import -window "$window" "$shot" 2>/dev/null || return 1
  [ "$(identify -format '%w %h' "$shot")" = "$width $height" ] || return 1
  for x in 2 $((width / 2)) $((width - 3)); do
    for y in 2 $((height / 2)) $((height - 3)); do
      [ "$(convert "$shot" -format "%[fx:p{$x,$y}.intensity > 0.5]" info:)" = 1 ] || return 1
    done
  done
  if [ -n "${ORV_DESKTOP_SCREENSHOTS:-}" ]; then
    mkdir -p "$ORV_DESKTOP_SCREENSHOTS"
    cp "$shot" "$ORV_DESKTOP_SCREENSHOTS/shell-webview-${width}x${height}.png"
  fi
}

wait_painted() {
  for _ in $(seq 1 300); do
    painted "$1" "$2" && return 0
    sleep 0.1
  done
  fail "the page does not cover the ${1}x$2 client area (screenshot: $work/shot-$1x$2.png)"
}

eventually_equal "430 820" "size of the engine's window" engine_size
wait_painted 430 820

# The document has a title of its own by now; the window keeps the configured one.
expect_equal "$(xprop -id "$window" _NET_WM_NAME)" '_NET_WM_NAME(UTF8_STRING) = "Orvendale Music"' "window title"

xdotool windowsize --sync "$window" 600 900
wait_for_size "$window" 600 900
eventually_equal "600 900" "size of the engine's window after the resize" engine_size
wait_painted 600 900

close_and_expect_clean_exit
[ ! -s "$work/err" ] || fail "the shell wrote to standard error"
echo "PASS: web view fills window main, follows its size, and the window keeps its title"
