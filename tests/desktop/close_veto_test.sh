#!/usr/bin/env bash
# The real shell with its automation endpoint open: a page of the local origin calls a granted command by
# both routes, and a page that listens for
# "fenra://close-requested" on window `main` keeps the window open when the user presses the title bar's
# close button (the page still hears the request); once it stops listening, the window manager's close
# (Alt+F4) ends the shell with status 0.
#   close_veto_test.sh <shell binary>
source "$(dirname "$0")/lib.sh"
shell=$1
devtools="$desktop_dir/devtools.py"

start_shell_at_local_page "$shell"

# A granted command answers by the scheme route, and, once the page's scheme requests fail, by the message
# route, to which the page then keeps.
version='window.__FENRA_INTERNALS__.invoke("plugin:app|version")'
expect_equal "$("$devtools" "$port" eval "$version")" '"0.1.0"' "app version by the scheme route"
blocked=$("$devtools" "$port" eval-blocking "http://ipc.localhost/*" \
  "fetch('http://ipc.localhost/x', {method: 'POST'}).then(() => 'reached', () => 'failed')")
expect_equal "$blocked" '"failed"' "a blocked scheme request"
expect_equal "$("$devtools" "$port" eval-blocking "http://ipc.localhost/*" "$version")" '"0.1.0"' \
  "app version by the message route"
listen='(() => {
  const internals = window.__FENRA_INTERNALS__;
  window.__heard = 0;
  const handler = internals.transformCallback(() => { window.__heard += 1; });
  return internals.invoke("plugin:event|listen",
    { event: "fenra://close-requested", target: { kind: "Window", label: "main" }, handler });
})()'
id=$("$devtools" "$port" eval "$listen") || fail "listen failed"
[[ "$id" =~ ^[0-9]+$ ]] || fail "listen answered $id"

# The close button of the window manager's title bar: the right-most button, centred in the title bar.
click_close_button() {
  read -r x y width height <<<"$(client_geometry "$window")"
  read -r left right top bottom <<<"$(frame_extents "$window")"
  xdotool mousemove --sync $((x + width + right - 10)) $((y - top / 2)) click 1
}

click_close_button
heard=""
for _ in $(seq 1 100); do
  heard=$("$devtools" "$port" eval "window.__heard")
  [ "$heard" = 1 ] && break
  sleep 0.1
done
[ "$heard" = 1 ] || fail "the page did not hear the close request (heard: $heard)"
sleep 1
kill -0 "$program_pid" 2>/dev/null || fail "the shell ended although the page vetoed the close"
xdotool search --onlyvisible --name '^Orvendale Music$' >/dev/null || fail "the window is gone"

"$devtools" "$port" eval "window.__FENRA_INTERNALS__.invoke('plugin:event|unlisten',
  { event: 'fenra://close-requested', eventId: $id })" >/dev/null || fail "unlisten failed"
press_alt_f4 program_ended
wait_exit 30
expect_equal "$program_status" 0 "exit status after the close went through"
[ ! -s "$work/err" ] || fail "the shell wrote to standard error"
echo "PASS: a page's listener on its window vetoes the close; without it the close ends the shell"
