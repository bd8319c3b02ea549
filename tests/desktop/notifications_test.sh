#!/usr/bin/env bash
# A page's notification in the real shell reaches the desktop's notification service under the app's name:
# against a stand-in service on the test's session bus (notification_daemon.py, which logs every call), the
# local page, granted the permission, shows a notification, and the service gets app_name "Orvendale Music",
# the app's icon and desktop entry, the page's title and body alone (escaped, as the service reads markup),
# the default action and no other, and the page's icon as a file. Window main minimised, the notification
# activated (ActionInvoked "default"): the page's click listener and onclick run and window main is mapped,
# not iconified, and active. NotificationClosed reaches the page as close; the page's close() reaches the
# service as CloseNotification; the same tag replaces the one before; with the service gone the page hears
# error. No window of the engine's shows outside window main meanwhile.
#   notifications_test.sh <shell binary> <flash_watch binary>
source "$(dirname "$0")/lib.sh"
shell=$1
watch=$2
devtools="$desktop_dir/devtools.py"
page() { "$devtools" "$port" eval "$1"; }

[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run under dbus-run-session"

daemon_pid=""
watch_pid=""
grant_pid=""
stop_helpers() {
  [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null || true
  [ -n "$grant_pid" ] && kill "$grant_pid" 2>/dev/null || true
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null || true
  finish
}
trap stop_helpers EXIT

# The stand-in service, reading commands from a FIFO held open here (read and write, so that opening it
# never waits for the other side).
mkfifo "$work/daemon-in"
exec 9<>"$work/daemon-in"
/usr/bin/python3 "$desktop_dir/notification_daemon.py" "$work/daemon.log" "$work/daemon-in" body body-markup actions \
  >"$work/daemon-out" 2>"$work/daemon-err" &
daemon_pid=$!
for _ in $(seq 1 200); do grep -q '^ready' "$work/daemon-out" 2>/dev/null && break; sleep 0.05; done
grep -q '^ready' "$work/daemon-out" || fail "the stand-in notification service did not start: $(cat "$work/daemon-err")"
daemon() { echo "$*" >&9; }

# The n-th logged entry (from 1) with this call or signal name, as JSON; empty until there is one.
logged() {
  /usr/bin/python3 - "$work/daemon.log" "$1" "$2" <<'EOF'
import json, sys
path, name, wanted = sys.argv[1], sys.argv[2], int(sys.argv[3])
seen = 0
for line in open(path):
    entry = json.loads(line)
    if entry.get("call", entry.get("signal")) == name:
        seen += 1
        if seen == wanted:
            print(json.dumps(entry, sort_keys=True))
EOF
}
wait_logged() {
  local entry=""
  for _ in $(seq 1 200); do
    entry=$(logged "$1" "$2")
    [ -n "$entry" ] && { echo "$entry"; return 0; }
    sleep 0.05
  done
  fail "the service got no $1 number $2: $(cat "$work/daemon.log")"
}
field() { /usr/bin/python3 -c 'import json, sys; v = json.loads(sys.argv[1]); [v := v[k] for k in sys.argv[2:]]; print(v if isinstance(v, str) else json.dumps(v))' "$@"; }

export XDG_CACHE_HOME="$work/cache"
start_shell_at_local_page "$shell" 9>&-
origin=$(page 'location.origin' | tr -d '"')
# The grant lasts as long as the client that made it: held until the end of the test.
mkfifo "$work/grant-in"
"$devtools" "$port" grant notifications "$origin" <"$work/grant-in" >"$work/grant-out" 2>&1 9>&- &
grant_pid=$!
exec 6>"$work/grant-in"
for _ in $(seq 1 200); do grep -q '^granted' "$work/grant-out" 2>/dev/null && break; sleep 0.05; done
grep -q '^granted' "$work/grant-out" || fail "the permission could not be granted: $(cat "$work/grant-out")"
expect_equal "$(page 'Notification.permission')" '"granted"' "the page's permission"

mkfifo "$work/watch-in"
"$watch" 300 Chromium <"$work/watch-in" >"$work/watch-out" 2>&1 9>&- 6>&- &
watch_pid=$!
exec 8>"$work/watch-in"

# A 1×1 PNG as the icon.
pixel=iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==
page "(() => {
  window.__events = [];
  window.__made = {};
  window.__make = (key, title, options) => {
    const n = new Notification(title, options);
    __made[key] = n;
    for (const type of ['show', 'error', 'click', 'close']) n.addEventListener(type, () => __events.push(key + ':' + type));
    n.onclick = () => __events.push(key + ':onclick');
    return true;
  };
  return __make('a', 'Now playing', {body: 'Song <b>one</b> & two', icon: 'data:image/png;base64,$pixel'});
})()" >/dev/null || fail "the page's notification could not be made"
heard() { page "__events.includes('$1')"; }
eventually_equal true "the page heard show" heard a:show

notify=$(wait_logged Notify 1)
echo "Notify as the service got it: $notify"
id=$(field "$notify" id)
expect_equal "$(field "$notify" app_name)" "Orvendale Music" "app_name"
expect_equal "$(field "$notify" app_icon)" "com.orvendale.music" "app_icon"
expect_equal "$(field "$notify" summary)" "Now playing" "summary"
expect_equal "$(field "$notify" body)" "Song &lt;b&gt;one&lt;/b&gt; &amp; two" "body (escaped for a service that reads markup)"
expect_equal "$(field "$notify" actions)" '["default", ""]' "actions"
expect_equal "$(field "$notify" replaces_id)" 0 "replaces_id"
expect_equal "$(field "$notify" hints desktop-entry)" "com.orvendale.music" "the desktop-entry hint"
image=$(field "$notify" hints image-path)
[[ "$image" == file://* ]] || fail "the image-path hint is not a file URI: $image"
image_file=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(urllib.parse.urlparse(sys.argv[1]).path))' "$image")
[ -f "$image_file" ] || fail "the image-path file is not there: $image_file"
[[ "$image_file" == "$XDG_CACHE_HOME/com.orvendale.music/icons/"* ]] || fail "the icon is not kept in the app's cache: $image_file"
expect_equal "$(base64 -w0 "$image_file")" "$pixel" "the icon file's bytes"

# Window main minimised, then the notification activated.
xdotool windowminimize --sync "$window" 2>/dev/null || xdotool windowminimize "$window"
hidden() { xprop -id "$window" _NET_WM_STATE | grep -c _NET_WM_STATE_HIDDEN || true; }
eventually_equal 1 "window main iconified before the activation" hidden
daemon invoke "$id"
eventually_equal true "the page heard click" heard a:click
eventually_equal true "the page's onclick ran" heard a:onclick
eventually_equal 0 "window main iconified after the activation" hidden
viewable() { xwininfo -id "$window" | sed -n 's/.*Map State: //p'; }
eventually_equal IsViewable "window main's map state" viewable
active() { printf '%d\n' "$(xdotool getactivewindow 2>/dev/null || echo 0)"; }
eventually_equal "$(printf '%d' "$window")" "the active window" active

# Closed by the service (dismissed): the page hears close.
daemon closed "$id" 2
eventually_equal true "the page heard close" heard a:close

# The page's close(): CloseNotification reaches the service, and the page hears close.
page "__make('b', 'Withdrawn', {body: 'soon gone'})" >/dev/null
eventually_equal true "the second notification showed" heard b:show
second=$(field "$(wait_logged Notify 2)" id)
page "(__made.b.close(), true)" >/dev/null
closing=$(wait_logged CloseNotification 1)
expect_equal "$(field "$closing" id)" "$second" "the notification CloseNotification names"
eventually_equal true "the page heard close after close()" heard b:close
expect_equal "$(page '__events')" '["a:show", "a:click", "a:onclick", "a:close", "b:show", "b:close"]' "everything the page heard"

# The same tag: the second takes the first's place (replaces_id), and the first hears no close.
page "__make('t1', 'First', {tag: 'track'})" >/dev/null
eventually_equal true "the first of a tag showed" heard t1:show
tagged=$(field "$(wait_logged Notify 3)" id)
page "__make('t2', 'Second', {tag: 'track'})" >/dev/null
eventually_equal true "the second of a tag showed" heard t2:show
replacing=$(wait_logged Notify 4)
expect_equal "$(field "$replacing" replaces_id)" "$tagged" "replaces_id of the same tag"
expect_equal "$(field "$replacing" summary)" "Second" "the replacing summary"

# No service on the bus any more: the page hears error.
daemon quit
for _ in $(seq 1 100); do kill -0 "$daemon_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$daemon_pid" 2>/dev/null && fail "the stand-in service did not quit"
daemon_pid=""
page "__make('none', 'No service')" >/dev/null
eventually_equal true "the page heard error without a service" heard none:error
expect_equal "$(page "__events.filter((e) => !e.startsWith('a:') && !e.startsWith('b:'))")" \
  '["t1:show", "t2:show", "none:error"]' "what the page heard of the tag and without a service"

sleep 0.5
exec 8>&-
wait "$watch_pid" || fail "the window watch failed: $(cat "$work/watch-out")"
watch_pid=""
summary=$(tail -n 1 "$work/watch-out")
echo "notifications: $summary"
[[ "$summary" =~ ^samples\ ([0-9]+)\ seen\ ([0-9]+)$ ]] || fail "the window watch printed: $(cat "$work/watch-out")"
[ "${BASH_REMATCH[1]}" -ge 100 ] || fail "the window watch took only ${BASH_REMATCH[1]} samples"
[ "${BASH_REMATCH[2]}" -eq 0 ] || fail "an engine window was seen outside window main: $(cat "$work/watch-out")"

close_and_expect_clean_exit
echo "PASS: the page's notifications reach the desktop under the app's name, and its activation brings window main back"
