#!/usr/bin/env bash
# The real shell given sizes, positions and a title beyond what X11 and the engine take, by its page (a build
# whose pages may call every command): window `main` is held to 8192 x 8192, the engine's window inside it
# too, also when the window manager makes the window larger; the engine lives on (the same process, never
# restarted) and its page still answers; webview_size and webview_position read what the engine's window
# has; a 20 MiB title is cut to 4096 bytes and the shell carries on:
#   shell_bounds_test.sh <shell binary that grants every command>
source "$(dirname "$0")/lib.sh"
devtools="$desktop_dir/devtools.py"
page="http://fenra.localhost/"

start_shell_at_local_page "$1"
engine=$(pgrep -P "$program_pid" -f remote-debugging-pipe | head -n 1)
[ -n "$engine" ] || fail "no engine process under the shell"

# Calls a command from the page; prints its reply as JSON text, or the refusal.
invoke() {
  "$devtools" "$port" eval-at "$page" "window.__FENRA_INTERNALS__.invoke($1).then(
    (value) => JSON.stringify(value), (error) => 'refused: ' + error)"
}
expect_reply() {
  local reply
  reply=$(invoke "$1") || fail "$1 did not answer"
  expect_equal "$reply" "\"$(sed 's/"/\\"/g' <<<"$2")\"" "$1"
}
# The engine's window (class "Chromium") inside window `main`, as "width height x y" within its parent.
engine_window() {
  xwininfo -tree -id "$window" | awk '/"Chromium"\)/ { print $(NF - 1); exit }' |
    sed -E 's/^([0-9]+)x([0-9]+)\+?(-?[0-9]+)\+?(-?[0-9]+)$/\1 \2 \3 \4/'
}
engine_size() { engine_window | cut -d' ' -f1-2; }
page_viewport() { "$devtools" "$port" eval-at "$page" "innerWidth + 'x' + innerHeight"; }
# The engine is the one the shell started, and its page answers.
engine_lives() {
  [ "$(pgrep -P "$program_pid" -f remote-debugging-pipe | head -n 1)" = "$engine" ] ||
    fail "$1: the engine was ended (now: $(pgrep -P "$program_pid" -f remote-debugging-pipe | tr '\n' ' '))"
  expect_equal "$("$devtools" "$port" eval-at "$page" "6 * 7")" 42 "$1: the page's answer"
}

# Sizes the page asks for: the window and the engine's window at the largest the engine draws.
expect_reply "'plugin:window|set_size', {value: {Physical: {width: 16384, height: 16384}}}" null
wait_for_size "$window" 8192 8192
eventually_equal "8192 8192" "the engine's window after set_size 16384" engine_size
expect_reply "'plugin:window|inner_size'" '{"width":8192,"height":8192}'
expect_reply "'plugin:webview|webview_size'" '{"width":8192,"height":8192}'
eventually_equal '"8192x8192"' "the page's viewport after set_size 16384" page_viewport
engine_lives "window 16384 x 16384"
expect_reply "'plugin:window|set_min_size', {value: {Physical: {width: 4294967295, height: 4294967295}}}" null
expect_reply "'plugin:window|inner_size'" '{"width":8192,"height":8192}'
expect_reply "'plugin:window|set_min_size', {value: null}" null

# A window the window manager makes larger than that: the window has its size, the engine's window the
# largest the engine draws, and webview_size says so.
xdotool windowsize "$window" 12000 12000
wait_for_size "$window" 12000 12000
expect_reply "'plugin:window|inner_size'" '{"width":12000,"height":12000}'
eventually_equal "8192 8192" "the engine's window in a 12000 x 12000 window" engine_size
expect_reply "'plugin:webview|webview_size'" '{"width":8192,"height":8192}'
engine_lives "window made 12000 x 12000 by the window manager"
expect_reply "'plugin:window|set_size', {value: {Physical: {width: 800, height: 600}}}" null
wait_for_size "$window" 800 600
eventually_equal "800 600" "the engine's window after set_size 800 x 600" engine_size

# The web view's own size and place, no longer following the window.
expect_reply "'plugin:webview|set_webview_auto_resize', {value: false}" null
while IFS='|' read -r value size shown; do
  [ -n "$value" ] || continue
  expect_reply "'plugin:webview|set_webview_size', {value: $value}" null
  eventually_equal "$size" "the engine's window after set_webview_size $value" engine_size
  expect_reply "'plugin:webview|webview_size'" "$shown"
done <<'TABLE'
{Physical: {width: 16384, height: 16384}}|8192 8192|{"width":8192,"height":8192}
{Logical: {width: -5, height: 300}}|1 300|{"width":1,"height":300}
{Physical: {width: 4294967295, height: 0}}|8192 1|{"width":8192,"height":1}
{Physical: {width: 400, height: 300}}|400 300|{"width":400,"height":300}
TABLE
engine_lives "web view sizes"
while IFS='|' read -r value place shown; do
  [ -n "$value" ] || continue
  expect_reply "'plugin:webview|set_webview_position', {value: $value}" null
  eventually_equal "400 300 $place" "the engine's window after set_webview_position $value" engine_window
  expect_reply "'plugin:webview|webview_position'" "$shown"
done <<'TABLE'
{Physical: {x: 40000, y: -40000}}|32767 -32768|{"x":32767,"y":-32768}
{Logical: {x: -1e12, y: 1e12}}|-32768 32767|{"x":-32768,"y":32767}
{Physical: {x: 10, y: 20}}|10 20|{"x":10,"y":20}
TABLE
engine_lives "web view positions"

# A 20 MiB title from the page: cut to 4096 bytes, on the window and in its reply.
expect_reply "'plugin:window|set_title', {value: 'é'.repeat(10 * 1024 * 1024)}" null
expect_equal "$("$devtools" "$port" eval-at "$page" "window.__FENRA_INTERNALS__.invoke('plugin:window|title').then(
  (title) => new TextEncoder().encode(title).length + ' ' + /^é+$/.test(title))")" '"4096 true"' "the title's bytes"
eventually_equal 4096 "bytes of _NET_WM_NAME" sh -c "xprop -id $window -notype _NET_WM_NAME |
  sed '1s/^_NET_WM_NAME = \"//; \$s/\"\$//' | tr -d '\n' | wc -c"
engine_lives "a 20 MiB title"

! grep -q "ended unexpectedly" "$work/err" || fail "the engine ended on the way"
close_and_expect_clean_exit
echo "PASS: the engine lives through sizes beyond its own, which read back as its window has them"
