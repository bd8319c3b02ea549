#!/usr/bin/env bash
# The options of a window description as the X server and the window manager see them:
#   options_test.sh <window probe>
# A fixed-size window without maximize, minimize and close functions, kept above, off the taskbar, with
# a fixed dark theme, at a given position; an undecorated, transparent window kept below on every
# workspace; a maximized, a fullscreen and a hidden window; and theme changes of the desktop reaching
# only windows that follow it.
source "$(dirname "$0")/lib.sh"

start_program "$1" options
wait_for_output '^options Options Hidden ' >/dev/null
ids() { grep "^options Options $1 " "$work/out" | awk '{print $4, $5}'; }
read -r fixed fixed_container <<<"$(ids Fixed)"
read -r bare bare_container <<<"$(ids Bare)"
read -r maximized _ <<<"$(ids Maximized)"
read -r fullscreen _ <<<"$(ids Fullscreen)"
read -r hidden _ <<<"$(ids Hidden)"
for title in Fixed Bare Maximized Fullscreen; do
  find_window --name "Options $title" >/dev/null
done

has_state() {
  xprop -id "$1" _NET_WM_STATE | grep -q "_NET_WM_STATE_$2" || fail "$3 lacks _NET_WM_STATE_$2: $(xprop -id "$1" _NET_WM_STATE)"
}
wait_for_state() {
  for _ in $(seq 1 100); do
    xprop -id "$1" _NET_WM_STATE | grep -q "_NET_WM_STATE_$2" && return 0
    sleep 0.05
  done
  has_state "$@"
}

# Fixed: 300 x 200 that cannot change, framed at 50, 60; moving only; above; off taskbar and pager; dark.
read -r left right top bottom <<<"$(frame_extents "$fixed")"
expect_equal "$(client_geometry "$fixed")" "$((50 + left)) $((60 + top)) 300 200" "fixed window's client area"
expect_equal "$(client_geometry "$fixed_container" | cut -d' ' -f3-)" "300 200" "container of the fixed window"
hints=$(xprop -id "$fixed" WM_NORMAL_HINTS)
grep -q 'minimum size: 300 by 200' <<<"$hints" && grep -q 'maximum size: 300 by 200' <<<"$hints" ||
  fail "fixed window's size hints: $hints"
xdotool windowsize "$fixed" 500 500
xdotool windowsize --sync "$bare" 330 250 # a round trip through the window manager
expect_equal "$(client_geometry "$fixed" | cut -d' ' -f3-)" "300 200" "fixed window after a resize request"
# _MOTIF_WM_HINTS: flags = functions given, functions = move only.
expect_equal "$(xprop -id "$fixed" _MOTIF_WM_HINTS)" "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x1, 0x4, 0x0, 0x0, 0x0" \
  "window manager functions of the fixed window"
has_state "$fixed" ABOVE "the fixed window"
has_state "$fixed" SKIP_TASKBAR "the fixed window"
has_state "$fixed" SKIP_PAGER "the fixed window"
expect_equal "$(xprop -id "$fixed" _GTK_THEME_VARIANT)" '_GTK_THEME_VARIANT(UTF8_STRING) = "dark"' "fixed theme"

# Bare: no frame, at 400, 300, below, on every workspace, with an alpha channel.
expect_equal "$(frame_extents "$bare")" "0 0 0 0" "frame of the undecorated window"
expect_equal "$(client_geometry "$bare" | cut -d' ' -f1-2)" "400 300" "position of the undecorated window"
has_state "$bare" BELOW "the undecorated window"
[ "$(xdotool getwindowfocus)" != "$bare" ] || fail "the window made without focus took the focus"
expect_equal "$(xprop -id "$bare" _NET_WM_DESKTOP)" "_NET_WM_DESKTOP(CARDINAL) = 4294967295" "workspace of the sticky window"
xwininfo -id "$bare" | grep -q 'Depth: 32' || fail "the transparent window has no alpha channel"

wait_for_state "$maximized" MAXIMIZED_VERT "the maximized window"
has_state "$maximized" MAXIMIZED_HORZ "the maximized window"
wait_for_state "$fullscreen" FULLSCREEN "the fullscreen window"
expect_equal "$(client_geometry "$fullscreen")" "0 0 $(xdotool getdisplaygeometry)" "fullscreen client area"
xwininfo -id "$hidden" | grep -q 'Map State: IsUnMapped' || fail "the hidden window is mapped"

# The desktop turns dark and light again: windows that follow it hear of it, the fixed one does not and
# keeps its variant.
send prefer-dark 1
wait_for_output '^event theme Options Bare dark$' >/dev/null
send prefer-dark 0
wait_for_output '^event theme Options Maximized light$' >/dev/null
send state end
wait_for_output '^state end ' >/dev/null
! grep -q '^event theme Options Fixed' "$work/out" || fail "the window with a fixed theme heard of a theme change"
expect_equal "$(xprop -id "$fixed" _GTK_THEME_VARIANT)" '_GTK_THEME_VARIANT(UTF8_STRING) = "dark"' "fixed theme after changes"

send quit
wait_exit 20
expect_equal "$program_status" 0 "exit status"
[ ! -s "$work/err" ] || fail "the program wrote to standard error"
echo "PASS: window options reach the window manager"
