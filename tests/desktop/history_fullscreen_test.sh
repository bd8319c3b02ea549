#!/usr/bin/env bash
# The real shell's history and element fullscreen, with real input:
# - the start page is the whole history (history.length 1), and Back from it (Alt+Left, the mouse's back
#   button) leaves the document where it is, so F5 reloads the start page and not an empty one;
# - a page element made fullscreen by a click makes window `main` fullscreen, Escape takes both back, and so
#   does the page's exitFullscreen().
#   history_fullscreen_test.sh <shell binary>
source "$(dirname "$0")/lib.sh"
shell=$1
devtools="$desktop_dir/devtools.py"

export XDG_DATA_HOME="$work/data"
export FENRA_WEBVIEW_AUTOMATION=true
start_program "$shell"
window=$(find_window --name "Orvendale Music")
port=$(automation_port)
# The start page (the service's, or the engine's error page standing for it on a machine offline).
start() { "$devtools" "$port" eval "$1" ""; }
eventually_equal '"complete"' "the start page's state" start 'document.readyState'
start_url=$(start 'location.href')
expect_equal "$(start 'history.length')" 1 "history.length on the start page"

start 'window.__marker = "kept"' >/dev/null
read -r x y width height <<<"$(client_geometry "$window")"
xdotool windowactivate --sync "$window"
xdotool mousemove --sync $((x + width / 2)) $((y + height / 2))
xdotool key --clearmodifiers alt+Left
sleep 1
xdotool click 8
sleep 1
# Back reaches nothing: the address and the one-entry history stay. The start document itself stays too,
# unless it is the engine's error page (offline), which the shell's recovery loads again by itself (a load
# the engine reports as a history navigation to the same entry).
if [ "$start_url" != '"chrome-error://chromewebdata/"' ]; then
  expect_equal "$(start 'window.__marker')" '"kept"' "the start document after Back"
fi
expect_equal "$(start 'location.href')" "$start_url" "the address after Back"
expect_equal "$(start 'history.length')" 1 "history.length after Back"
xdotool key --clearmodifiers F5
eventually_equal true "the start page reloaded by F5" start 'window.__marker === undefined && document.readyState === "complete"'
expect_equal "$(start 'location.href')" "$start_url" "the address after F5"

# Element fullscreen.
"$devtools" "$port" open "http://fenra.localhost/" "" || fail "the local page did not open"
page() { "$devtools" "$port" eval "$1"; }
page '(() => {
  document.body.innerHTML = "<button id=full style=\"position:fixed;left:0;top:0;width:300px;height:60px\">full</button>";
  document.getElementById("full").onclick = () => document.documentElement.requestFullscreen();
  return true;
})()' >/dev/null || fail "the page could not be set up"
fullscreen_state() { xprop -id "$window" _NET_WM_STATE | grep -c _NET_WM_STATE_FULLSCREEN || true; }
client_size() { read -r _ _ w h <<<"$(client_geometry "$window")"; echo "$w $h"; }
read -r screen_width screen_height < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')

enter() {
  # (no --sync: it waits for ever when the pointer is already there, as it is the second time)
  xdotool mousemove $((x + 150)) $((y + 30))
  sleep 0.1
  xdotool click 1
  eventually_equal 1 "window main fullscreen after the page's request ($1)" fullscreen_state
  eventually_equal "$screen_width $screen_height" "window main's size in fullscreen ($1)" client_size
  eventually_equal true "the page's fullscreen element ($1)" page 'document.fullscreenElement === document.documentElement'
  eventually_equal "$screen_width" "the page's width in fullscreen ($1)" page 'innerWidth'
}
leave() {
  eventually_equal 0 "window main fullscreen after $1" fullscreen_state
  eventually_equal "$width $height" "window main's size after $1" client_size
  eventually_equal true "the page's fullscreen element after $1" page 'document.fullscreenElement === null'
  eventually_equal "$width" "the page's width after $1" page 'innerWidth'
}

enter "for Escape"
xdotool key Escape
leave "Escape"
enter "for exitFullscreen"
page 'document.exitFullscreen().then(() => true)' >/dev/null
leave "exitFullscreen()"

close_and_expect_clean_exit
echo "PASS: the start page is the whole history; element fullscreen and window main follow each other"
