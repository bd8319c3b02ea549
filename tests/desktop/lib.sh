# Shared by the desktop test scripts; sourced, not run. A script that sources it runs again on a virtual
# display of its own (scripts/with-xvfb) unless it already runs on one that this file started.
set -euo pipefail

desktop_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(cd "$desktop_dir/../.." && pwd)

if [ -z "${ORV_DESKTOP_DISPLAY:-}" ]; then
  export ORV_DESKTOP_DISPLAY="$$"
  exec "$repo_dir/scripts/with-xvfb" "$0" "$@"
fi

work=$(mktemp -d)
program_pid=""

finish() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- program output:" >&2
  cat "$work/out" >&2 2>/dev/null || true
  echo "--- program errors:" >&2
  cat "$work/err" >&2 2>/dev/null || true
  exit 1
}

# Starts the program in the background; its standard input is a pipe that `send` writes to.
start_program() {
  rm -f "$work/in" # the pipe of a program started before
  mkfifo "$work/in"
  "$@" <"$work/in" >"$work/out" 2>"$work/err" &
  program_pid=$!
  exec 7>"$work/in"
}

# Sends one line to the program's standard input. A program that has gone makes this fail, rather
# than end the script with SIGPIPE.
trap '' PIPE
send() {
  echo "$*" >&7 2>/dev/null || fail "the program no longer reads commands (sending: $*)"
}

# Waits until the program has printed a line matching the extended regular expression; prints it.
wait_for_output() {
  local pattern=$1 seconds=${2:-20} line
  for _ in $(seq 1 $((seconds * 20))); do
    if line=$(grep -E -m 1 -- "$pattern" "$work/out" 2>/dev/null); then
      echo "$line"
      return 0
    fi
    sleep 0.05
  done
  fail "the program did not print a line matching: $pattern"
}

# Waits until a visible window with the given X property value appears; prints its id.
#   find_window --classname NAME | --name TITLE
find_window() {
  local found=""
  # xdotool gives up on the whole search when any window vanishes under it (an engine's helper window,
  # say), so it is asked again rather than trusted with a wait of its own.
  for _ in $(seq 1 200); do
    found=$(xdotool search --onlyvisible "$1" "^$2\$" 2>/dev/null | head -n 1) || true
    [ -n "$found" ] && break
    sleep 0.1
  done
  [ -n "$found" ] || fail "no visible window with $1 '$2' appeared"
  echo "$found"
}

# Waits until the shell's engine has opened its automation endpoint (FENRA_WEBVIEW_AUTOMATION=true) in the
# data folder under $XDG_DATA_HOME; prints the port.
automation_port() {
  local port_file="$XDG_DATA_HOME/com.orvendale.music/DevToolsActivePort"
  for _ in $(seq 1 300); do
    [ -s "$port_file" ] && break
    sleep 0.1
  done
  [ -s "$port_file" ] || fail "no DevToolsActivePort"
  head -n 1 "$port_file"
}

# Starts the shell (the command line given) with its automation endpoint open and its data under $work,
# waits for window `main` and opens the local page in it; sets `window` and `port`.
start_shell_at_local_page() {
  export XDG_DATA_HOME="$work/data"
  export FENRA_WEBVIEW_AUTOMATION=true
  start_program "$@"
  window=$(find_window --name "Orvendale Music")
  port=$(automation_port)
  "$desktop_dir/devtools.py" "$port" open "http://fenra.localhost/" || fail "the local page did not open"
}

# Closes `window` as a user does (Alt+F4) and expects the program to end with status 0. openbox now and then
# ignores the key (seen a few times in full runs, for the window probe as for the shell: nothing showed the
# close arriving); a user would press it again, and so does this, once, after five seconds.
# Presses Alt+F4 on `window` as a user would, and waits until the command given (a check that the close
# arrived) succeeds, for up to 5 s. openbox now and then ignores the key, most often just after a window
# was mapped again (about one run in six of window_state_test.sh on four busy cores, with the window
# focused and active; a close asked of openbox by message instead never went astray in as many runs). Then the key is pressed once more, as a user would, and said on standard error. The caller checks
# the outcome itself.
#   press_alt_f4 COMMAND [ARGS...]
press_alt_f4() {
  xdotool windowactivate --sync "$window"
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 1 100); do
    "$@" && return 0
    sleep 0.05
  done
  echo "press_alt_f4: nothing came of Alt+F4 within 5 s; pressing it again" >&2
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers alt+F4
}

program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
output_has() { grep -E -q -- "$1" "$work/out" 2>/dev/null; }
window_gone() { ! xwininfo -id "$1" >/dev/null 2>&1; }

close_and_expect_clean_exit() {
  press_alt_f4 program_ended
  wait_exit 20
  expect_equal "$program_status" 0 "exit status after closing the window"
}

# Waits for the program to end and sets `program_status` to its exit status.
wait_exit() {
  local seconds=${1:-20}
  for _ in $(seq 1 $((seconds * 20))); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$program_pid" 2>/dev/null && fail "the program did not end within $seconds seconds"
  program_status=0
  wait "$program_pid" || program_status=$?
  program_pid=""
}

# The client area of a window: "x y width height" in X pixels.
client_geometry() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /^  Width:/ {w=$2} /^  Height:/ {h=$2}
    END {print x, y, w, h}'
}

# A window within its parent: "x y width height".
parent_geometry() {
  xwininfo -id "$1" | awk '
    /Relative upper-left X:/ {x=$4} /Relative upper-left Y:/ {y=$4}
    /^  Width:/ {w=$2} /^  Height:/ {h=$2}
    END {print x, y, w, h}'
}

# _NET_FRAME_EXTENTS of a window: "left right top bottom".
frame_extents() {
  xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\)$/\1 \2 \3 \4/p'
}

# Waits until the window's client size is "width height".
wait_for_size() {
  local id=$1 expected="$2 $3" geometry
  for _ in $(seq 1 200); do
    geometry=$(client_geometry "$id")
    [ "${geometry#* * }" = "$expected" ] && return 0
    sleep 0.05
  done
  fail "window size is ${geometry#* * }, expected $expected"
}

# Like expect_equal, for a value that may take a moment to settle: runs the command until it prints the
# expected text.
#   eventually_equal "expected" "what" command [arguments...]
eventually_equal() {
  local expected=$1 what=$2 actual=""
  shift 2
  for _ in $(seq 1 200); do
    actual=$("$@")
    [ "$actual" = "$expected" ] && return 0
    sleep 0.05
  done
  fail "$what: got '$actual', expected '$expected'"
}

expect_equal() {
  [ "$1" = "$2" ] || fail "$3: got '$1', expected '$2'"
}
