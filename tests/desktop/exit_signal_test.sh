#!/usr/bin/env bash
# SIGTERM (a logout) and SIGINT (Ctrl+C in a terminal) end the shell as closing its window would: status 0,
# nothing written to standard error, and no engine process left on its data folder. The desktop shell is
# checked with its window up and its engine inside; the headless shell with its engine running.
#   exit_signal_test.sh <desktop shell> <headless shell>
source "$(dirname "$0")/lib.sh"
desktop=$1
headless=$2

engines_on() { pgrep -f -- "--user-data-dir=$1" | wc -l; }

for signal in TERM INT; do
  for shell in "$desktop" "$headless"; do
    export XDG_DATA_HOME="$work/data-$signal-$(basename "$shell")"
    folder="$XDG_DATA_HOME/com.orvendale.music"
    start_program "$shell"
    if [ "$shell" = "$desktop" ]; then
      window=$(find_window --name "Orvendale Music")
      for _ in $(seq 1 300); do
        xwininfo -tree -id "$window" 2>/dev/null | grep -qi '"chromium"' && break
        sleep 0.1
      done
    fi
    for _ in $(seq 1 300); do
      [ "$(engines_on "$folder")" -gt 0 ] && break
      sleep 0.1
    done
    [ "$(engines_on "$folder")" -gt 0 ] || fail "no engine started for $(basename "$shell")"
    sleep 1
    kill -s "$signal" "$program_pid"
    wait_exit 20
    expect_equal "$program_status" 0 "exit status of $(basename "$shell") after SIG$signal"
    expect_equal "$(cat "$work/err")" "" "standard error of $(basename "$shell") after SIG$signal"
    for _ in $(seq 1 100); do
      [ "$(engines_on "$folder")" -eq 0 ] && break
      sleep 0.1
    done
    expect_equal "$(engines_on "$folder")" 0 "engine processes left after SIG$signal to $(basename "$shell")"
  done
done
echo "PASS: SIGTERM and SIGINT end both shells with status 0 and leave no engine running"
