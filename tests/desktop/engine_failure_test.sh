#!/usr/bin/env bash
# The desktop shell's engine killed, then hung, under a running window: the window stays and shows the
# notice where the page was while the engine starts again, the page comes back inside the same window at
# the address it showed, and closing the window afterwards still ends the shell with status 0 and no
# engine left.
#   engine_failure_test.sh <desktop shell>
source "$(dirname "$0")/lib.sh"
shell=$1

start_shell_at_local_page "$shell"
folder="$XDG_DATA_HOME/com.orvendale.music"

# The page the shell shows when the engine fails: one of a loopback server's, which stays where it is (the
# local start page would move on to the service by itself).
mkdir -p "$work/site"
echo '<!doctype html><title>Kept</title><p>kept' >"$work/site/kept.html"
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/site" 0 >"$work/site.log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; finish' EXIT
for _ in $(seq 1 100); do
  site_port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/site.log" | head -n 1)
  [ -n "$site_port" ] && break
  sleep 0.1
done
[ -n "$site_port" ] || fail "the loopback server did not start"
kept="http://127.0.0.1:$site_port/kept.html"
"$desktop_dir/devtools.py" "$port" open "$kept" "http://fenra.localhost/" || fail "the kept page did not open"

# The browser process on the data folder: the shell's child running the engine's executable (not the
# launcher script on its way to becoming the browser, nor a helper, nor a copy the browser has just forked
# on its way to a helper); empty when there is none.
browser_pid() {
  local pid
  for pid in $(pgrep -P "$program_pid" -f -- "--user-data-dir=$folder" || true); do
    case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in
      */chromium|*/chrome) ;;
      *) continue ;;
    esac
    tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- '^--type=' && continue
    echo "$pid"
    return
  done
}

engine_embedded() { xwininfo -tree -id "$window" 2>/dev/null | grep -qi '"chromium"'; }

# Waits for the new engine: its automation endpoint answers for a page, which is a new document at the
# address the old one showed, and its window is inside the shell's own window.
expect_engine_back() {
  port=$(automation_port)
  local mark
  mark=$(timeout 40 "$desktop_dir/devtools.py" "$port" eval-at "$kept" "typeof window.mark") ||
    fail "no page of the new engine at the kept address; its pages: $(python3 -c "import json, urllib.request;
print([t.get('url') for t in json.load(urllib.request.urlopen('http://127.0.0.1:$port/json/list', timeout=5))])" 2>&1)"
  expect_equal "$mark" '"undefined"' "the mark of the old engine's page in the new engine's page at the kept address"
  for _ in $(seq 1 100); do engine_embedded && break; sleep 0.1; done
  engine_embedded || fail "the new engine's window is not inside the shell's window"
  expect_equal "$(xdotool search --onlyvisible --name '^Orvendale Music$' | head -n 1)" "$window" "the shell's window"
}

mark_page() {
  "$desktop_dir/devtools.py" "$port" eval "window.mark = 'old'" >/dev/null || fail "the page could not be marked"
}

# 1. Killed. The next browser is stopped the moment it appears, which holds the shell in its start; the
#    window meanwhile shows the notice (dark text in the middle of the light client area), and no engine
#    window covers it.
mark_page
first=$(browser_pid)
[ -n "$first" ] || fail "no browser runs on the data folder"
rm -f "$folder/DevToolsActivePort"
kill -KILL "$first"
second=""
for _ in $(seq 1 1000); do
  second=$(browser_pid)
  [ -n "$second" ] && [ "$second" != "$first" ] && break
  second=""
  sleep 0.01
done
[ -n "$second" ] || fail "no new browser started after the kill"
kill -STOP "$second"
sleep 0.5
engine_embedded && fail "an engine window covers the client area while the engine starts"
import -window "$window" "$work/notice.png"
read -r width height < <(identify -format '%w %h\n' "$work/notice.png")
# The notice is centred a third of the way down: the band around it holds dark text pixels.
dark=$(convert "$work/notice.png" -crop "$((width - 20))x60+10+$((height / 3 - 30))" -colorspace Gray \
  -threshold 50% -negate -format '%[fx:round(mean*w*h)]' info:)
[ "$dark" -gt 20 ] || fail "the window shows no notice while the engine starts again ($dark dark pixels)"
kill -CONT "$second"
grep -q "The web engine ended unexpectedly; starting it again." "$work/err" \
  || fail "the shell did not say that the engine ended"
expect_engine_back

# 2. Hung. A stopped browser answers nothing; the watchdog ends it and the engine starts again.
mark_page
stopped=$(browser_pid)
rm -f "$folder/DevToolsActivePort"
kill -STOP "$stopped"
for _ in $(seq 1 300); do
  [ -d "/proc/$stopped" ] || break
  sleep 0.1
done
[ -d "/proc/$stopped" ] && fail "the hung browser was not ended within 30 seconds"
expect_engine_back

# 3. The window still closes as usual, and no engine is left.
close_and_expect_clean_exit
for _ in $(seq 1 100); do
  pgrep -f -- "--user-data-dir=$folder" >/dev/null || break
  sleep 0.1
done
expect_equal "$(pgrep -f -- "--user-data-dir=$folder" | wc -l)" 0 "engine processes left after the window closed"
echo "PASS: the killed and the hung engine were started again inside the same window, with a notice meanwhile"
