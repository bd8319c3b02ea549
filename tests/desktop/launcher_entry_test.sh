#!/usr/bin/env bash
# The task bar's progress, count badge and urgent mark as the launcher-entry signal that docks listen to,
# seen by dbus-monitor on a private session bus:
#   launcher_entry_test.sh <window probe>
# Each change sends the whole state (progress 0 to 1, its visibility, the count and its visibility, urgent)
# for the application's desktop file; without a session bus the same changes succeed and send nothing.
source "$(dirname "$0")/lib.sh"

command -v dbus-daemon >/dev/null || fail "needs dbus-daemon (Debian package dbus-daemon) for a private bus"
bus_pid=""
monitor_pid=""
stop_bus() {
  [ -z "$monitor_pid" ] || kill "$monitor_pid" 2>/dev/null || true
  [ -z "$bus_pid" ] || kill "$bus_pid" 2>/dev/null || true
  finish
}
trap stop_bus EXIT
dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 >"$work/bus"
address=$(sed -n 1p "$work/bus")
bus_pid=$(sed -n 2p "$work/bus")
dbus-monitor --address "$address" "type='signal',interface='com.canonical.Unity.LauncherEntry'" >"$work/monitor" 2>&1 &
monitor_pid=$!
for _ in $(seq 1 100); do
  grep -q 'member=NameAcquired' "$work/monitor" && break
  sleep 0.05
done

start_program env DBUS_SESSION_BUS_ADDRESS="$address" "$1" window
wait_for_output '^window 0x' >/dev/null

# Each Update signal on one line: "path uri key=value ...".
updates() {
  awk '
    /member=Update/ { if (line != "") print line; split($0, parts, "path="); split(parts[2], p, ";"); line = p[1]; next }
    /^   string "application:/ { gsub(/"/, "", $2); line = line " " $2; next }
    /^         string "/ { key = $2; gsub(/"/, "", key); next }
    /^         variant/ { line = line " " key "=" $NF }
    END { if (line != "") print line }' "$work/monitor"
}
sent=0
expect_update() {
  send change "$1"
  sent=$((sent + 1))
  wait_for_output "^changed $1\$" >/dev/null
  local line=""
  for _ in $(seq 1 100); do
    line=$(updates | sed -n "${sent}p")
    [ -n "$line" ] && break
    sleep 0.05
  done
  expect_equal "$line" "/com/orvendale/music/LauncherEntry application://com.orvendale.music.desktop $2" "signal for $1"
}

while IFS='|' read -r change_words signal; do
  expect_update "$change_words" "$signal"
done <<'TABLE'
progress normal 40|progress=0.4 progress-visible=true count=0 count-visible=false urgent=false
progress paused -|progress=0.4 progress-visible=true count=0 count-visible=false urgent=false
badge 7|progress=0.4 progress-visible=true count=7 count-visible=true urgent=false
progress - 250|progress=1 progress-visible=true count=7 count-visible=true urgent=false
attention critical|progress=1 progress-visible=true count=7 count-visible=true urgent=true
attention none|progress=1 progress-visible=true count=7 count-visible=true urgent=false
badge 0|progress=1 progress-visible=true count=0 count-visible=false urgent=false
progress none -|progress=1 progress-visible=false count=0 count-visible=false urgent=false
badge 3|progress=1 progress-visible=false count=3 count-visible=true urgent=false
badge none|progress=1 progress-visible=false count=0 count-visible=false urgent=false
TABLE
send destroy
wait_exit 20
expect_equal "$program_status" 0 "exit status"
[ ! -s "$work/err" ] || fail "the program wrote to standard error"

# No session bus (and none to be started for the display): the changes succeed, quietly.
rm -f "$work/in" "$work/out" "$work/err"
start_program env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/no-runtime" "$1" window
wait_for_output '^window 0x' >/dev/null
for words in "progress normal 10" "badge 2" "attention informational"; do
  send change "$words"
  wait_for_output "^changed $words\$" >/dev/null
done
send destroy
wait_exit 20
expect_equal "$program_status" 0 "exit status without a bus"
[ ! -s "$work/err" ] || fail "the program wrote to standard error without a bus"
echo "PASS: launcher entry signals for progress, badge and urgency"
