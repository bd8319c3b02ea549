#!/usr/bin/env bash
# The window commands' changes that concern the pointer, with a real pointer (xdotool) on a virtual display:
#   window_pointer_test.sh <window probe>
# Warping the pointer and reading its position, cursor icons and the hidden cursor, move and resize drags
# handed to the window manager, clicks that fall through a window that ignores them, a disabled window, a
# confined pointer, the resize borders of an undecorated window, and the background colour.
source "$(dirname "$0")/lib.sh"

start_program "$1" window
window=$(($(wait_for_output '^window 0x' | cut -d' ' -f2)))
container=$(($(wait_for_output '^container 0x' | cut -d' ' -f2)))
find_window --classname "Fenra Window" >/dev/null
wait_for_output '^event moved ' >/dev/null

requests=0
# Sends one command and waits for the line it answers with (the "done" that ends every command).
ask() {
  send "$@"
  requests=$((requests + 1))
  for _ in $(seq 1 400); do
    [ "$(grep -c '^done ' "$work/out")" -ge "$requests" ] && return 0
    sleep 0.05
  done
  fail "no answer to: $*"
}
# The last answer line of a kind ("changed", "pointer", ...).
last() { grep -E "^$1( |$)" "$work/out" | tail -n 1; }
change() {
  ask change "$@"
  [ "$(grep -E '^(changed|change-failed) ' "$work/out" | tail -n 1)" = "changed $*" ] ||
    fail "change $*: $(grep -E '^(changed|change-failed) ' "$work/out" | tail -n 1)"
}
change_fails() {
  local text=$1
  shift
  ask change "$@"
  expect_equal "$(grep -E '^(changed|change-failed) ' "$work/out" | tail -n 1)" "change-failed $text" "change $*"
}
# A drag with a real button: presses it at the given point, waits until the window manager's grab of the
# press (openbox raises and focuses on a click) has come and gone, makes the change, and waits until the
# window manager has grabbed the pointer again: it has taken the drag over.
grab_leaves() { grep -c '^grab-leave$' "$work/out" || true; }
wait_for_grab_leaves() {
  for _ in $(seq 1 200); do
    [ "$(grab_leaves)" -ge "$1" ] && return 0
    sleep 0.05
  done
  fail "the window manager did not take the pointer ($2)"
}
press_and_change() {
  local x=$1 y=$2 before
  shift 2
  before=$(grab_leaves)
  xdotool mousemove --sync "$x" "$y" mousedown 1
  wait_for_grab_leaves $((before + 1)) "the press"
  change "$@"
  wait_for_grab_leaves $((before + 2)) "the drag"
}
# Sets `under` to the innermost window under the pointer (not in a subshell: `ask` counts the answers).
under_pointer() {
  ask under-pointer
  under=$(($(last under-pointer | cut -d' ' -f2)))
}
mouse() { xdotool getmouselocation | sed 's/x:\([-0-9]*\) y:\([-0-9]*\) .*/\1 \2/'; }

read -r x y width height <<<"$(client_geometry "$window")"

# The pointer goes to a point of the client area; the system reads back where it is on the desktop.
change cursor-position 10 20
eventually_equal "$((x + 10)) $((y + 20))" "pointer after warping it" mouse
ask pointer
expect_equal "$(last pointer)" "pointer $((x + 10)) $((y + 20))" "the system's pointer position"
xdotool mousemove --sync $((x + 200)) $((y + 300))
ask pointer
expect_equal "$(last pointer)" "pointer $((x + 200)) $((y + 300))" "pointer position after the user moved it"

# Cursor icons by the window commands' names, as the container shows them.
while read -r icon shown; do
  change cursor "$icon"
  ask cursor
  expect_equal "$(last cursor)" "cursor $shown" "cursor for $icon"
done <<'TABLE'
crosshair crosshair
hand pointer
text text
notallowed not-allowed
nwseresize nwse-resize
colresize col-resize
default inherited
zoomin zoom-in
TABLE
change flag cursor-visible 0
ask cursor
expect_equal "$(last cursor)" "cursor blank" "hidden cursor"
change cursor wait # chosen while hidden, shown once the cursor is back
ask cursor
expect_equal "$(last cursor)" "cursor blank" "hidden cursor after choosing another icon"
change flag cursor-visible 1
ask cursor
expect_equal "$(last cursor)" "cursor wait" "cursor shown again"

# Drags need a pressed button; with one, the window manager takes the move over.
change_fails "cannot start dragging: no mouse button is pressed" do start-dragging
change_fails "cannot start resize dragging: no mouse button is pressed" resize-drag SouthEast
read -r x y width height <<<"$(client_geometry "$window")"
press_and_change $((x + 100)) $((y + 100)) do start-dragging
xdotool mousemove --sync $((x + 150)) $((y + 130))
xdotool mousemove --sync $((x + 180)) $((y + 160))
xdotool mouseup 1
eventually_equal "$((x + 80)) $((y + 60))" "client position after a move drag" \
  sh -c "xwininfo -id $window | awk '/Absolute upper-left X:/ {x=\$4} /Absolute upper-left Y:/ {y=\$4} END {print x, y}'"
read -r x y width height <<<"$(client_geometry "$window")"
press_and_change $((x + 100)) $((y + 100)) resize-drag SouthEast
xdotool mousemove --sync $((x + 130)) $((y + 120))
xdotool mousemove --sync $((x + 160)) $((y + 140))
xdotool mouseup 1
wait_for_size "$window" $((width + 60)) $((height + 40))
wait_for_output "^event resized $((width + 60)) $((height + 40))$" >/dev/null

# Input: the container takes the pointer; a window that ignores cursor events lets it through to what
# lies below (the root window here); a disabled window keeps it away from the content.
read -r x y width height <<<"$(client_geometry "$window")"
xdotool mousemove --sync $((x + width / 2)) $((y + height / 2))
under_pointer
expect_equal "$under" "$container" "window under the pointer"
change flag ignore-cursor-events 1
under_pointer
[ "$under" != "$container" ] && [ "$under" != "$window" ] || fail "the pointer still goes into the window"
change flag ignore-cursor-events 0
under_pointer
expect_equal "$under" "$container" "window under the pointer after taking events again"
change flag enabled 0
under_pointer
expect_equal "$under" "$window" "window under the pointer while disabled"
ask snapshot disabled
last snapshot | grep -q ' enabled=0 ' || fail "the snapshot of a disabled window: $(last snapshot)"
change flag enabled 1
under_pointer
expect_equal "$under" "$container" "window under the pointer when enabled again"

# A grabbed cursor stays in the window; let go, it leaves again. A hidden window cannot grab.
change flag cursor-grab 1
xdotool mousemove 0 0
read -r x y width height <<<"$(client_geometry "$window")"
eventually_equal "$x $y" "pointer confined to the window" mouse
change flag cursor-grab 0
xdotool mousemove 0 0
eventually_equal "0 0" "pointer after letting go" mouse
change do hide
change_fails "cannot grab the cursor: the window is not shown" flag cursor-grab 1
change do show
find_window --classname "Fenra Window" >/dev/null

# Undecorated: borders of its own show the resize pointer at the edges, and a press there resizes.
change flag decorations 0
eventually_equal "0 0 0 0" "frame without decorations" frame_extents "$window"
read -r x y width height <<<"$(client_geometry "$window")"
xdotool mousemove --sync $((x + width - 2)) $((y + height / 2))
under_pointer
[ "$under" != "$container" ] && [ "$under" != "$window" ] || fail "no resize border at the right edge"
xdotool mousemove --sync $((x + width / 2)) $((y + height / 2))
under_pointer
expect_equal "$under" "$container" "the middle of an undecorated window"
before=$(grab_leaves)
xdotool mousemove --sync $((x + width - 2)) $((y + height / 2)) mousedown 1
wait_for_grab_leaves $((before + 2)) "the press on the border and the drag"
xdotool mousemove --sync $((x + width + 30)) $((y + height / 2))
xdotool mousemove --sync $((x + width + 58)) $((y + height / 2))
xdotool mouseup 1
wait_for_size "$window" $((width + 60)) "$height"
# Maximized, there is nothing to resize: the borders go.
change do maximize
wait_for_output '^event resized 1920 1080$' >/dev/null
xdotool mousemove --sync 1918 540
# The borders go when the window system hears of the new state, which may come after the new size.
for _ in $(seq 1 100); do
  under_pointer
  [ "$under" = "$container" ] && break
  sleep 0.05
done
expect_equal "$under" "$container" "the right edge of a maximized undecorated window"
change do unmaximize
change flag decorations 1

# The background colour shows where nothing has drawn over the container yet.
pixel() { import -window "$container" -crop 1x1+5+5 -depth 8 txt:- 2>/dev/null | sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p'; }
change background 255 0 0
eventually_equal "FF0000" "background after setting it red" pixel
change background 0 0 255 255
eventually_equal "0000FF" "background after setting it blue" pixel
change background none
pixel_now=$(pixel)
[ "$pixel_now" != "0000FF" ] || fail "the background stayed blue after removing it"

send destroy
wait_exit 20
expect_equal "$program_status" 0 "exit status"
[ ! -s "$work/err" ] || fail "the program wrote to standard error"
echo "PASS: pointer changes: position, cursors, drags, pass-through, disabled, grab, borders, background"
