#!/usr/bin/env bash
# The engine's keys for its tabs, windows and own interface do nothing in the real shell: pressed with real
# input while the page has the keyboard, each one leaves the engine running (the same browser process), opens
# no window of the engine's outside window `main` (the desktop is sampled all the while), reaches the page as
# an ordinary keydown and gives it no blur; with the engine's find bar holding the keyboard they do nothing
# either. The keys the shell keeps still work: F5 and Ctrl+R reload the page, and typing
# still reaches a text field.
#   browser_keys_test.sh <shell binary> <flash_watch binary>
source "$(dirname "$0")/lib.sh"
shell=$1
watch=$2
devtools="$desktop_dir/devtools.py"
page() { "$devtools" "$port" eval "$1"; }

start_shell_at_local_page "$shell" 8>&-
browser=$(pgrep -P "$program_pid" | head -n 1)
[ -n "$browser" ] || fail "the shell has no engine process"

# The page logs every key it hears (modifiers left out) and whether the key's default was cancelled.
page '(() => {
  window.__heard = [];
  window.__focus = [];
  addEventListener("blur", () => __focus.push("blur"));
  addEventListener("focus", () => __focus.push("focus"));
  addEventListener("keydown", (e) => {
    if (!["Control", "Shift", "Alt", "Meta"].includes(e.key)) __heard.push(e.key);
  });
  return true;
})()' >/dev/null || fail "the page's listener could not be set"

mkfifo "$work/watch-in"
"$watch" 300 Chromium "Task Manager" <"$work/watch-in" >"$work/watch-out" 2>&1 &
watch_pid=$!
exec 8>"$work/watch-in"

read -r x y width height <<<"$(client_geometry "$window")"
xdotool windowactivate --sync "$window"
xdotool mousemove --sync $((x + width / 2)) $((y + height / 2))

# Each key as xdotool names it.
keys=(
  ctrl+w ctrl+F4 ctrl+shift+w ctrl+shift+q
  ctrl+n ctrl+shift+n ctrl+t ctrl+shift+t
  ctrl+Tab ctrl+shift+Tab ctrl+Prior ctrl+Next ctrl+1 ctrl+2 ctrl+5 ctrl+9 alt+1 alt+9
  shift+Escape ctrl+h ctrl+j ctrl+u ctrl+o ctrl+d ctrl+shift+d ctrl+shift+b ctrl+shift+o ctrl+shift+Delete
  alt+Home alt+f alt+e alt+d F1 F6 shift+F6 F7 F10 F11
  ctrl+l ctrl+e ctrl+k ctrl+shift+a alt+shift+i alt+shift+t
)
heard=0
for key in "${keys[@]}"; do
  xdotool key --clearmodifiers "$key"
  heard=$((heard + 1))
  got=""
  for _ in $(seq 1 50); do
    kill -0 "$browser" 2>/dev/null || fail "the engine ended after $key"
    got=$(timeout 5 "$devtools" "$port" eval '__heard.length' 2>/dev/null) || got=""
    [ "$got" = "$heard" ] && break
    sleep 0.1
  done
  [ "$got" = "$heard" ] || fail "after $key the page heard $got keys, expected $heard: $(page '__heard')"
done
expect_equal "$(page '__focus')" "[]" "window blur and focus events the keys gave the page"

# With the engine's find bar holding the keyboard (Ctrl+F, kept for the page), its keys still do nothing.
page '(__heard.length = 0, true)' >/dev/null
xdotool key --clearmodifiers ctrl+f
sleep 0.5
xdotool type --delay 20 "find"
for key in ctrl+w ctrl+n shift+Escape; do
  xdotool key --clearmodifiers "$key"
  sleep 0.5
  kill -0 "$browser" 2>/dev/null || fail "the engine ended after $key in the find bar"
done
xdotool key Escape
# Let a window that the last keys might still open appear before the watch ends.
sleep 1

exec 8>&-
wait "$watch_pid" || fail "the window watch failed: $(cat "$work/watch-out")"
summary=$(tail -n 1 "$work/watch-out")
echo "browser keys: $summary"
[[ "$summary" =~ ^samples\ ([0-9]+)\ seen\ ([0-9]+)$ ]] || fail "the window watch printed: $(cat "$work/watch-out")"
[ "${BASH_REMATCH[1]}" -ge 100 ] || fail "the window watch took only ${BASH_REMATCH[1]} samples"
[ "${BASH_REMATCH[2]}" -eq 0 ] || fail "an engine window was seen outside window main: $(cat "$work/watch-out")"
grep -q '^present Task Manager' "$work/watch-out" && fail "the engine's task manager was opened"
expect_equal "$(pgrep -P "$program_pid" | head -n 1)" "$browser" "the engine process after all keys"
expect_equal "$(page 'document.fullscreenElement === null')" true "the page is not fullscreen after F11"

# Kept: reload with F5 and Ctrl+R (the marker goes with the old document), typing into a field.
for key in F5 ctrl+r; do
  page 'window.__marker = 1' >/dev/null
  xdotool key --clearmodifiers "$key"
  reloaded=""
  for _ in $(seq 1 100); do
    reloaded=$(page 'window.__marker === undefined && document.readyState === "complete"' 2>/dev/null) || reloaded=""
    [ "$reloaded" = true ] && break
    sleep 0.1
  done
  expect_equal "$reloaded" true "the page reloaded by $key"
done
page '(() => {
  document.body.innerHTML = "<input id=field style=\"position:fixed;left:0;top:0;width:200px;height:40px\">";
  document.getElementById("field").focus();
  return true;
})()' >/dev/null
xdotool type --delay 20 "typed"
eventually_equal '"typed"' "the text typed into the page's field" page 'document.getElementById("field").value'

close_and_expect_clean_exit
echo "PASS: the engine's browser keys do nothing and reach the page; reload and typing still work"
