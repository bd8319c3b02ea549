#!/usr/bin/env bash
# The real shell's page comes back by itself after an outage of its service:
# - a page served by a local HTTP server is open in window main; the server stops and the user reloads the
#   page (F5): the engine's error page stands for the address;
# - the server starts again on the same port: without any input the page returns (its marker is there
#   again), within 20 s, its history as it was; the time from the server answering to the page being back
#   is printed, and a screenshot of the window is kept when ORV_RECOVERY_SCREENSHOT names a file.
#   recovery_test.sh <shell binary>
source "$(dirname "$0")/lib.sh"
shell=$1
devtools="$desktop_dir/devtools.py"

site="$work/site"
mkdir -p "$site"
printf '<!doctype html><title>Music</title><p id=marker style="font: 48px sans-serif">served</p>\n' >"$site/music.html"
server_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
server_pid=""
start_server() {
  python3 -m http.server --bind 127.0.0.1 --directory "$site" "$server_port" >>"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$server_port/music.html" && return 0
    sleep 0.05
  done
  fail "the local HTTP server did not start"
}
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
trap 'stop_server; finish' EXIT

url="http://127.0.0.1:$server_port/music.html"
start_server
start_shell_at_local_page "$shell"
"$devtools" "$port" open "$url" "http://fenra.localhost/" || fail "the music page did not open"
page() { "$devtools" "$port" eval "$1" 2>/dev/null || echo "(no answer)"; }
eventually_equal '"served"' "the music page's marker" page 'document.getElementById("marker")?.textContent ?? null'
length=$(page 'history.length')

# The service goes away; the user reloads the page.
stop_server
page 'window.__before = true' >/dev/null
xdotool windowactivate --sync "$window"
xdotool key --clearmodifiers F5
eventually_equal true "the engine's error page" page 'location.href.startsWith("chrome-error://")'

# A few seconds of outage, the page left alone: it stays the error page.
sleep 4
expect_equal "$(page 'location.href.startsWith("chrome-error://")')" true "the page during the outage"

start_server
answering=$(date +%s.%N)
back=""
for _ in $(seq 1 200); do
  if [ "$(page 'document.getElementById("marker")?.textContent ?? null')" = '"served"' ]; then
    back=$(date +%s.%N)
    break
  fi
  sleep 0.1
  [ "$(echo "$(date +%s.%N) - $answering > 20" | bc)" = 1 ] && break
done
[ -n "$back" ] || fail "the page did not come back by itself within 20 s: $(page 'location.href')"
printf 'the page was back %.2f s after the service answered again\n' "$(echo "$back - $answering" | bc)"
expect_equal "$(page 'location.href')" "\"$url\"" "the address once back"
expect_equal "$(page 'window.__before === undefined')" true "a document loaded again"
expect_equal "$(page 'history.length')" "$length" "history.length once back"
if [ -n "${ORV_RECOVERY_SCREENSHOT:-}" ]; then
  import -window "$window" "$ORV_RECOVERY_SCREENSHOT" || true
fi

close_and_expect_clean_exit
echo "PASS: the page came back by itself once its service answered again"
