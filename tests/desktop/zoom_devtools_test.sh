#!/usr/bin/env bash
# In the real shell (zoom hotkeys off, as configured), real keys and wheel turns do not zoom the page:
# Ctrl with plus, minus, equals, zero and the keypad's plus and minus, and Ctrl with the wheel, leave
# devicePixelRatio, the visual viewport's scale and the viewport's width as they were, while the page
# itself still hears them. The developer tools never show: F12 and Ctrl+Shift with I, J or C open nothing,
# and the context menu (the shell's own) offers no way to them.
# The desktop is sampled for engine windows outside window `main` all the while.
#   zoom_devtools_test.sh <shell binary> <flash_watch binary>
source "$(dirname "$0")/lib.sh"
shell=$1
watch=$2
devtools="$desktop_dir/devtools.py"

export XDG_DATA_HOME="$work/data"
export FENRA_WEBVIEW_AUTOMATION=true
start_program "$shell" 8>&-
window=$(find_window --name "Orvendale Music")
port=$(automation_port)
"$devtools" "$port" open "http://fenra.localhost/" || fail "the local page did not open"

# Watches the desktop for engine windows outside window `main` and for any window titled DevTools..., until
# stop_watch; its summary is in $work/watch-<n>.
start_watch() {
  watch_out="$work/watch-$1"
  rm -f "$work/watch-in"
  mkfifo "$work/watch-in"
  "$watch" 120 Chromium DevTools <"$work/watch-in" >"$watch_out" 2>&1 &
  watch_pid=$!
  exec 8>"$work/watch-in"
}
# Stops the watch; fails when an engine window was seen. Sets `devtools_present` (yes or no).
stop_watch() {
  exec 8>&-
  wait "$watch_pid" || fail "the window watch failed: $(cat "$watch_out")"
  local summary
  summary=$(tail -n 1 "$watch_out")
  echo "watch ($1): $summary"
  [[ "$summary" =~ ^samples\ ([0-9]+)\ seen\ ([0-9]+)$ ]] || fail "the window watch printed: $(cat "$watch_out")"
  [ "${BASH_REMATCH[2]}" -eq 0 ] || fail "an engine window was seen outside window main: $(cat "$watch_out")"
  devtools_present=no
  grep -q '^present DevTools' "$watch_out" && devtools_present=yes
  return 0
}
start_watch keys

# The page logs every key and Ctrl+wheel it hears, with whether the event was cancelled.
"$devtools" "$port" eval '(() => {
  window.__heard = [];
  addEventListener("keydown", (e) => __heard.push(e.key), false);
  addEventListener("wheel", (e) => { if (e.ctrlKey) __heard.push("wheel:" + e.defaultPrevented); }, {passive: true});
  return true;
})()' >/dev/null || fail "the page's listeners could not be set"
zoom='JSON.stringify([devicePixelRatio, visualViewport.scale, innerWidth])'
before=$("$devtools" "$port" eval "$zoom")

# Waits until the page has heard `count` events, then for two frames, so that a zoom the engine applied
# meanwhile would be visible in the page.
heard_settled() {
  local count=$1 got=""
  for _ in $(seq 1 100); do
    got=$("$devtools" "$port" eval "window.__heard.length")
    [ "$got" -ge "$count" ] && break
    sleep 0.1
  done
  [ "$got" -ge "$count" ] || fail "the page heard $got events, expected $count: $("$devtools" "$port" eval 'window.__heard')"
  "$devtools" "$port" eval 'new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))' >/dev/null
}

read -r x y width height <<<"$(client_geometry "$window")"
xdotool windowactivate --sync "$window"
xdotool mousemove --sync $((x + width / 2)) $((y + height / 2))
heard=0
for key in ctrl+plus ctrl+minus ctrl+equal ctrl+0 ctrl+KP_Add ctrl+KP_Subtract; do
  xdotool key --clearmodifiers "$key"
  # The page hears Control and the key.
  heard=$((heard + 2))
  heard_settled "$heard"
  expect_equal "$("$devtools" "$port" eval "$zoom")" "$before" "zoom after $key"
done
xdotool keydown ctrl click 4 click 4 click 5 keyup ctrl
heard=$((heard + 4))
heard_settled "$heard"
expect_equal "$("$devtools" "$port" eval "$zoom")" "$before" "zoom after Ctrl with the wheel"
wheel=$("$devtools" "$port" eval 'window.__heard.filter((e) => e.startsWith("wheel:")).join(" ")')
expect_equal "$wheel" '"wheel:true wheel:true wheel:true"' "Ctrl+wheel events the page heard"

for key in F12 ctrl+shift+i ctrl+shift+j ctrl+shift+c; do
  xdotool key --clearmodifiers "$key"
done
# F12 is one key; the others are Control, Shift and the letter.
heard=$((heard + 1 + 3 * 3))
heard_settled "$heard"
stop_watch keys
expect_equal "$devtools_present" no "a DevTools window after the developer tools' shortcuts"

# The context menu is the shell's own, which has no "Inspect": a right click opens no DevTools window.
start_watch menu
xdotool mousemove --sync $((x + width / 2)) $((y + height / 2)) click 3
sleep 1
xdotool key Escape
sleep 0.5
stop_watch menu
expect_equal "$devtools_present" no "a DevTools window after a right click"
expect_equal "$("$devtools" "$port" eval '1')" 1 "the page after the right click"

close_and_expect_clean_exit
echo "PASS: keys and the wheel do not zoom, and the developer tools never show"
