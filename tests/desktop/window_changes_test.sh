#!/usr/bin/env bash
# The window commands' changes as the X server and the window manager see them, each followed by the
# window's snapshot:
#   window_changes_test.sh <window probe>
# Title, size and limits, position and centring, maximize / restore / toggle, minimize, fullscreen, the
# stacking bands, taskbar and pager, every workspace, decorations, urgency, focusability, the window
# manager functions, the theme, the icon, and hiding and showing.
source "$(dirname "$0")/lib.sh"

start_program "$1" changes
window=$(($(wait_for_output '^window 0x' | cut -d' ' -f2)))
find_window --classname "Fenra Window" >/dev/null
wait_for_output '^event moved ' >/dev/null
read -r left right top bottom <<<"$(frame_extents "$window")"

# Sends one change and waits for its answer; prints the snapshot line that follows it.
changes=0
change() {
  send change "$@"
  changes=$((changes + 1))
  local line
  for _ in $(seq 1 400); do
    line=$(grep -E '^(changed|change-failed) ' "$work/out" | sed -n "${changes}p")
    [ -n "$line" ] && break
    sleep 0.05
  done
  [ "$line" = "changed $*" ] || fail "change $*: $line"
}
# A tag of its own for each snapshot, also when asked from a subshell.
snapshot() {
  local tag
  tag="s$(date +%s%N)"
  send snapshot "$tag"
  wait_for_output "^snapshot $tag "
}
# Waits until the window's snapshot shows every "key=value" given.
snapshot_shows() {
  local line
  for _ in $(seq 1 100); do
    line=$(snapshot)
    local all=1
    for pair in "$@"; do
      [[ " $line " == *" $pair "* ]] || all=0
    done
    [ "$all" = 1 ] && return 0
    sleep 0.05
  done
  fail "the snapshot does not show $*: $line"
}
net_state() { xprop -id "$window" _NET_WM_STATE; }
# Waits until _NET_WM_STATE has (+NAME) or lacks (-NAME) each named state.
wait_net_state() {
  local state
  for _ in $(seq 1 100); do
    state=$(net_state)
    local all=1
    for wanted in "$@"; do
      case $wanted in
        +*) [[ "$state" == *"_NET_WM_STATE_${wanted#+}"* ]] || all=0 ;;
        -*) [[ "$state" != *"_NET_WM_STATE_${wanted#-}"* ]] || all=0 ;;
      esac
    done
    [ "$all" = 1 ] && return 0
    sleep 0.05
  done
  fail "_NET_WM_STATE should be $*: $state"
}

snapshot_shows inner=430x820 "outer=$((430 + left + right))x$((820 + top + bottom))" scale=1 theme=light \
  monitor=screen fullscreen=0 minimized=0 maximized=0 focused=1 decorated=1 resizable=1 maximizable=1 \
  minimizable=1 closable=1 visible=1 enabled=1 always_on_top=0

change title "Überschrift & more"
eventually_equal '_NET_WM_NAME(UTF8_STRING) = "Überschrift & more"' "title" xprop -id "$window" _NET_WM_NAME
snapshot | grep -q ' title=Überschrift & more$' || fail "title in the snapshot"

change size 500 700
wait_for_output '^event resized 500 700$' >/dev/null
wait_for_size "$window" 500 700
change limits 450 600 550 750
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q 'minimum size: 450 by 600' <<<"$hints" && grep -q 'maximum size: 550 by 750' <<<"$hints" ||
  fail "size limits: $hints"
change size 900 900 # beyond the maximum: the window manager holds it at the limit
wait_for_size "$window" 550 750
change limits - - - -
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
! grep -q 'maximum size\|minimum size: 450' <<<"$hints" || fail "limits left after removing them: $hints"

change position 120 80
wait_for_output '^event moved 120 80$' >/dev/null
read -r x y width height <<<"$(client_geometry "$window")"
expect_equal "$x $y" "$((120 + left)) $((80 + top))" "client area after moving the frame to 120, 80"
snapshot_shows outer_position=120,80 "inner_position=$((120 + left)),$((80 + top))"

# Centred on the monitor's work area (the whole screen: nothing reserves space on this desktop).
read -r screen_width screen_height <<<"$(xdotool getdisplaygeometry)"
change do center
outer_width=$((width + left + right))
outer_height=$((height + top + bottom))
snapshot_shows "outer_position=$(((screen_width - outer_width) / 2)),$(((screen_height - outer_height) / 2))"

# The window manager's states, each set and taken back: the change, the states it must show, and the
# snapshot values that go with them.
while IFS='|' read -r on off shows shown_after; do
  [ -n "$on" ] || continue
  change $on
  wait_net_state $shows
  [ -z "$shown_after" ] || snapshot_shows $shown_after
  change $off
  wait_net_state $(sed 's/+/-/g' <<<"$shows")
done <<'TABLE'
do maximize|do unmaximize|+MAXIMIZED_VERT +MAXIMIZED_HORZ|maximized=1
do toggle-maximize|do toggle-maximize|+MAXIMIZED_VERT +MAXIMIZED_HORZ|maximized=1
flag fullscreen 1|flag fullscreen 0|+FULLSCREEN|fullscreen=1 inner=1920x1080
flag simple-fullscreen 1|flag simple-fullscreen 0|+FULLSCREEN|fullscreen=1
flag always-on-top 1|flag always-on-top 0|+ABOVE|always_on_top=1
flag always-on-bottom 1|flag always-on-bottom 0|+BELOW|always_on_top=0
flag skip-taskbar 1|flag skip-taskbar 0|+SKIP_TASKBAR +SKIP_PAGER|
TABLE
snapshot_shows maximized=0 fullscreen=0 always_on_top=0

# One band at a time: kept on top after being kept below leaves the bottom band.
change flag always-on-bottom 1
wait_net_state +BELOW
change flag always-on-top 1
wait_net_state +ABOVE -BELOW
change flag always-on-top 0
wait_net_state -ABOVE -BELOW

# Minimized: iconic for the window manager, and back.
change do minimize
eventually_equal "Iconic" "WM_STATE after minimizing" sh -c "xprop -id $window WM_STATE | sed -n 's/.*window state: //p'"
snapshot_shows minimized=1
change do unminimize
eventually_equal "Normal" "WM_STATE after unminimizing" sh -c "xprop -id $window WM_STATE | sed -n 's/.*window state: //p'"
snapshot_shows minimized=0

# Every workspace: openbox shows stickiness as the all-desktops number.
change flag all-workspaces 1
eventually_equal "_NET_WM_DESKTOP(CARDINAL) = 4294967295" "workspace when sticky" xprop -id "$window" _NET_WM_DESKTOP
change flag all-workspaces 0
eventually_equal "_NET_WM_DESKTOP(CARDINAL) = 0" "workspace after unsticking" xprop -id "$window" _NET_WM_DESKTOP

# Decorations: no frame, then the frame again.
change flag decorations 0
eventually_equal "0 0 0 0" "frame without decorations" frame_extents "$window"
snapshot_shows decorated=0
change flag decorations 1
eventually_equal "$left $right $top $bottom" "frame with decorations again" frame_extents "$window"
snapshot_shows decorated=1

# Window manager functions: _MOTIF_WM_HINTS functions (resize 0x2, move 0x4, minimize 0x8, maximize 0x10,
# close 0x20), written in turn as each is taken away and given back.
motif() { xprop -id "$window" _MOTIF_WM_HINTS | sed -n 's/.*= 0x[0-9a-f]*, \(0x[0-9a-f]*\),.*/\1/p'; }
change flag maximizable 0
expect_equal "$(motif)" 0x2e "functions without maximize"
change flag minimizable 0
expect_equal "$(motif)" 0x26 "functions without maximize and minimize"
change flag closable 0
expect_equal "$(motif)" 0x6 "functions without maximize, minimize and close"
snapshot_shows maximizable=0 minimizable=0 closable=0
change flag resizable 0
expect_equal "$(motif)" 0x4 "functions of a fixed window"
read -r _ _ width height <<<"$(client_geometry "$window")"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q "minimum size: $width by $height" <<<"$hints" && grep -q "maximum size: $width by $height" <<<"$hints" ||
  fail "size hints of a window that is no longer resizable: $hints"
snapshot_shows resizable=0
# Maximising a window that is not resizable: openbox keeps it at its one size (the size hints allow no
# other), and the window is not maximised.
change do maximize
sleep 0.5
snapshot_shows resizable=0 maximized=0
expect_equal "$(client_geometry "$window" | cut -d' ' -f3-)" "$width $height" "a fixed window's size after maximize"
xprop -id "$window" _NET_WM_STATE | grep -q MAXIMIZED && fail "a fixed window was maximised"
for flag in resizable maximizable minimizable closable; do
  change flag $flag 1
done
expect_equal "$(motif)" 0x3e "all functions given back"
! xprop -id "$window" WM_NORMAL_HINTS | grep -q "maximum size" || fail "a resizable window keeps a maximum size"

# Asking for attention sets the urgency hint; cancelling clears it.
change attention critical
xprop -id "$window" WM_HINTS | grep -q 'urgency hint bit is set' || fail "no urgency hint"
change attention none
! xprop -id "$window" WM_HINTS | grep -q 'urgency hint bit is set' || fail "the urgency hint stayed"
change attention informational
xprop -id "$window" WM_HINTS | grep -q 'urgency hint bit is set' || fail "no urgency hint for information"
change attention none

change flag focusable 0
xprop -id "$window" WM_HINTS | grep -q 'accepts input or input focus: False' || fail "a window that takes no focus"
change flag focusable 1
# A window that hosts a web view keeps its input hint cleared (the window manager would otherwise move the focus
# onto it on every click, away from the engine's window inside): a focusable one takes the focus the window
# manager offers (WM_TAKE_FOCUS) instead.
xprop -id "$window" WM_PROTOCOLS | grep -q WM_TAKE_FOCUS || fail "a focusable window again: no focus offers"
xdotool windowactivate --sync "$window"
focused_within() {
  local focus
  focus=$(xdotool getwindowfocus -f 2>/dev/null) || return 1
  [ "$focus" = "$window" ] || xwininfo -children -id "$window" | grep -q "$(printf '0x%x' "$focus")"
}
for _ in $(seq 1 40); do
  focused_within && break
  sleep 0.05
done
focused_within || fail "a focusable window again: it did not take the focus offered"

# Theme: a fixed dark theme is announced and put on the frame; following the desktop again brings light.
change theme dark
wait_for_output '^event theme dark$' >/dev/null
expect_equal "$(xprop -id "$window" _GTK_THEME_VARIANT)" '_GTK_THEME_VARIANT(UTF8_STRING) = "dark"' "dark variant"
snapshot_shows theme=dark
change theme none
wait_for_output '^event theme light$' >/dev/null
expect_equal "$(xprop -id "$window" _GTK_THEME_VARIANT)" '_GTK_THEME_VARIANT(UTF8_STRING) = "light"' "variant after following"
change theme light
send snapshot after-light
wait_for_output '^snapshot after-light ' >/dev/null
expect_equal "$(grep -c '^event theme' "$work/out")" 2 "theme events (a light theme on a light window is no change)"

# Icon: a new one, a broken one refused, and the one given at creation back.
icon_sizes() { xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' '; }
expect_equal "$(icon_sizes)" "Icon (16 x 16) " "icon at creation"
change icon 32
eventually_equal "Icon (32 x 32) " "icon after changing it" icon_sizes
send change icon broken
wait_for_output "^change-failed the icon's pixel data does not match its size$" >/dev/null
changes=$((changes + 1))
change icon none
eventually_equal "Icon (16 x 16) " "icon after removing it" icon_sizes

change do hide
eventually_equal "IsUnMapped" "map state after hiding" sh -c "xwininfo -id $window | sed -n 's/.*Map State: //p'"
snapshot_shows visible=0
change do show
eventually_equal "IsViewable" "map state after showing" sh -c "xwininfo -id $window | sed -n 's/.*Map State: //p'"
snapshot_shows visible=1

# Another program's window takes the focus; a focus change brings it back.
focused_before=$(grep -c '^event focused 1$' "$work/out")
"$1" window </dev/null >"$work/other" 2>&1 &
other_pid=$!
other=$(($(for _ in $(seq 1 100); do grep -m1 '^window 0x' "$work/other" && break; sleep 0.1; done | cut -d' ' -f2)))
eventually_equal "$other" "focus on the other program's window" xdotool getwindowfocus
snapshot_shows focused=0
change do focus
eventually_equal "$window" "focused window" xdotool getwindowfocus
snapshot_shows focused=1
[ "$(grep -c '^event focused 1$' "$work/out")" -gt "$focused_before" ] || fail "no focus event for the focus change"
kill "$other_pid"
wait "$other_pid" 2>/dev/null || true

send destroy
wait_exit 20
expect_equal "$program_status" 0 "exit status"
[ ! -s "$work/err" ] || fail "the program wrote to standard error"
echo "PASS: window changes reach the X server and the window manager"
