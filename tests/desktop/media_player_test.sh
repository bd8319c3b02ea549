#!/usr/bin/env bash
# The application's media player as a desktop's media controls see it, on the session bus this test runs on
# (dbus-run-session), driven with playerctl and gdbus, and the media keys pressed with xdotool:
#   media_player_test.sh <media player probe>
# The probe opens window `main` and sets the player states each case gives (media_player_probe.cpp).
source "$(dirname "$0")/lib.sh"

[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "run me on a session bus: dbus-run-session -- $0 $*"
command -v playerctl >/dev/null || fail "needs playerctl (Debian package playerctl)"
probe=$1
mpris=org.mpris.MediaPlayer2.com.orvendale.music
monitor_pid=""
desktop_pid=""
stop_helpers() {
  [ -z "$monitor_pid" ] || kill "$monitor_pid" 2>/dev/null || true
  [ -z "$desktop_pid" ] || kill "$desktop_pid" 2>/dev/null || true
  finish
}
trap stop_helpers EXIT

pc() { playerctl -p com.orvendale.music "$@"; }
call() { gdbus call --session --dest "$mpris" --object-path /org/mpris/MediaPlayer2 --method "$@"; }
get() { call org.freedesktop.DBus.Properties.Get "$1" "$2"; }
player_get() { get org.mpris.MediaPlayer2.Player "$1"; }
player_set() { call org.freedesktop.DBus.Properties.Set org.mpris.MediaPlayer2.Player "$1" "$2" >/dev/null; }
name_owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$mpris"
}
count_lines() { grep -c -E -- "$1" "$work/out" 2>/dev/null || true; }

# A command that the probe acknowledges (set, none, open), waited for.
acks=0
command_done() {
  send "$@"
  acks=$((acks + 1))
  for _ in $(seq 1 400); do
    [ "$(count_lines '^(set|none|opened) ')" -ge "$acks" ] && return 0
    sleep 0.05
  done
  fail "the probe did not carry out: $*"
}
set_state() { command_done set "$1" "$2"; }

# The controls the windows' players received, in order, with the probe's marks among them.
controls() { grep -E '^control ' "$work/out" | sed 's/^control //'; }
controls_seen=0
marks=0
# Waits for the next control line and puts it in `control_line`.
next_control() {
  control_line=""
  for _ in $(seq 1 200); do
    control_line=$(controls | sed -n "$((controls_seen + 1))p")
    [ -n "$control_line" ] && break
    sleep 0.05
  done
  [ -n "$control_line" ] || fail "no control came (after $controls_seen)"
  controls_seen=$((controls_seen + 1))
}
# Runs what is asked (a shell command line) and expects the controls it reaches to be exactly `expected`
# (a "-" for none): a mark sent afterwards must be the next control after them.
expect_controls() {
  local what=$1 expected=$2 command_line=$3 got=""
  eval "$command_line" >/dev/null 2>&1 || true
  marks=$((marks + 1))
  send mark "$marks"
  while next_control && [ "$control_line" != "mark $marks" ]; do
    got="${got:+$got }$control_line"
  done
  [ "$expected" != "-" ] || expected=""
  expect_equal "$got" "$expected" "$what: controls of '$command_line'"
}

# Nothing is on the bus before a window has a player.
expect_equal "$(name_owned)" "(false,)" "the name before any player"
start_program "$probe" player
wait_for_output '^ready$' >/dev/null
window=$(find_window --name "Orvendale Music")

# Every signal of the player's object on one line each, from the moment its name is owned.
gdbus monitor --session --dest "$mpris" --object-path /org/mpris/MediaPlayer2 >"$work/monitor" 2>&1 &
monitor_pid=$!
sleep 0.2 # gdbus monitor has no ready line of its own before the name exists

set_state main "id=first;title=First;status=paused;actions=Play"
eventually_equal "(true,)" "the name with a player" name_owned
eventually_equal "com.orvendale.music" "playerctl's players" sh -c "playerctl -l 2>/dev/null"

# The application as the desktop names it.
while IFS='|' read -r property expected; do
  expect_equal "$(get org.mpris.MediaPlayer2 "$property")" "$expected" "org.mpris.MediaPlayer2.$property"
done <<'TABLE'
Identity|(<'Orvendale Music'>,)
DesktopEntry|(<'com.orvendale.music'>,)
CanRaise|(<true>,)
CanQuit|(<true>,)
HasTrackList|(<false>,)
CanSetFullscreen|(<false>,)
SupportedUriSchemes|(<@as []>,)
SupportedMimeTypes|(<@as []>,)
TABLE
introspection=$(gdbus introspect --session --dest "$mpris" --object-path /org/mpris/MediaPlayer2)
for interface in org.mpris.MediaPlayer2 org.mpris.MediaPlayer2.Player org.freedesktop.DBus.Properties; do
  grep -q "interface $interface {" <<<"$introspection" || fail "introspection lacks $interface"
done

# Metadata as playerctl shows it, and the D-Bus types of its entries: the track id is an object path made of
# the page's id (bytes outside [A-Za-z0-9] as _XX), the artists a list, the length microseconds and only when
# known; no track id is the no-track path.
format='{{mpris:trackid}}#{{xesam:title}}#{{xesam:artist}}#{{xesam:album}}#{{mpris:artUrl}}#{{mpris:length}}'
# (playerctl shows the metadata of a player that can play only: it takes the others for having no track.)
while IFS='|' read -r state expected; do
  set_state main "status=paused;actions=Play;$state"
  expect_equal "$(pc metadata --format "$format")" "$expected" "metadata of $state"
done <<'TABLE'
id=t1;title=Night Song;artists=Ann,Bo Cee;album=Late;art=file:///tmp/art.png;length=215000000|'/com/orvendale/music/track/t1'#Night Song#Ann, Bo Cee#Late#file:///tmp/art.png#215000000
id=a_b c/d.é;title=Odd|'/com/orvendale/music/track/a_5fb_20c_2fd_2e_c3_a9'#Odd####
id=ab;title=Plain;length=0|'/com/orvendale/music/track/ab'#Plain####0
title=Untracked;artists=Solo|'/org/mpris/MediaPlayer2/TrackList/NoTrack'#Untracked#Solo###
TABLE
set_state main "id=t1;title=Night Song;artists=Ann,Bo Cee;album=Late;art=file:///tmp/art.png;length=215000000"
expect_equal "$(player_get Metadata)" \
  "(<{'mpris:trackid': <objectpath '/com/orvendale/music/track/t1'>, 'mpris:length': <int64 215000000>, 'xesam:title': <'Night Song'>, 'xesam:artist': <['Ann', 'Bo Cee']>, 'xesam:album': <'Late'>, 'mpris:artUrl': <'file:///tmp/art.png'>}>,)" \
  "metadata types"

# Status, volume, rate and what the controls may do, from the state's fields and action bits.
can_flags() {
  local all
  all=$(call org.freedesktop.DBus.Properties.GetAll org.mpris.MediaPlayer2.Player)
  for flag in CanGoNext CanGoPrevious CanPlay CanPause CanSeek CanControl; do
    printf '%s=%s ' "$flag" "$(grep -o "'$flag': <[a-z]*>" <<<"$all" | sed 's/.*<\(.*\)>/\1/')"
  done
  grep -q "'Volume'" <<<"$all" && printf 'volume=%s' "$(pc volume)" || printf 'volume=-'
}
while IFS='|' read -r state status flags; do
  set_state main "id=t1;$state"
  expect_equal "$(pc status)" "$status" "status of $state"
  expect_equal "$(can_flags)" "$flags" "flags of $state"
done <<'TABLE'
status=playing;actions=Play,Pause;volume=0.25|Playing|CanGoNext=false CanGoPrevious=false CanPlay=true CanPause=true CanSeek=false CanControl=true volume=0.250000
status=paused;actions=NextTrack,PreviousTrack,SeekTo|Paused|CanGoNext=true CanGoPrevious=true CanPlay=false CanPause=false CanSeek=true CanControl=true volume=-
status=stopped;actions=SeekForward;volume=1|Stopped|CanGoNext=false CanGoPrevious=false CanPlay=false CanPause=false CanSeek=true CanControl=true volume=1.000000
status=stopped;actions=SeekBackward,Stop|Stopped|CanGoNext=false CanGoPrevious=false CanPlay=false CanPause=false CanSeek=true CanControl=true volume=-
status=paused;actions=none|Paused|CanGoNext=false CanGoPrevious=false CanPlay=false CanPause=false CanSeek=false CanControl=true volume=-
TABLE
set_state main "id=t1;status=playing;rate=1.5"
expect_equal "$(player_get Rate) $(player_get MinimumRate) $(player_get MaximumRate)" "(<1.5>,) (<1.0>,) (<1.5>,)" \
  "rate and its range"

# The position: the state's own while paused or stopped (within the track), moving on from it while playing.
while IFS='|' read -r state expected; do
  set_state main "id=t1;$state"
  expect_equal "$(player_get Position)" "(<int64 $expected>,)" "position of $state"
done <<'TABLE'
status=paused;position=5000000;length=200000000|5000000
status=stopped;position=250000000;length=200000000|200000000
status=paused;position=-3|0
TABLE
set_state main "id=t1;status=paused;position=5000000;actions=Play"
expect_equal "$(pc position)" "5.000000" "playerctl's position while paused"
set_state main "id=t1;status=playing;position=5000000;rate=2;length=200000000"
first=$(pc position)
second=$(pc position)
awk -v a="$first" -v b="$second" 'BEGIN { exit !(a >= 5 && b > a) }' ||
  fail "position while playing: $first then $second, expected it to move on from 5"

# Every method reaches the window's handler as the media action it is, with its value in seconds (or the
# volume); a method the page does not answer (its Can* false) reaches nothing.
all_actions="actions=Play,Pause,Stop,NextTrack,PreviousTrack,SeekTo,SeekForward,SeekBackward,SetVolume"
while IFS='|' read -r state command_line expected; do
  [ -n "$state" ] && set_state main "id=t1;$state"
  expect_controls "method" "$expected" "$command_line"
done <<TABLE
status=playing;position=20000000;length=200000000;volume=0.5;$all_actions|pc play|main Play 0
|pc pause|main Pause 0
|pc play-pause|main Pause 0
|pc stop|main Stop 0
|pc next|main NextTrack 0
|pc previous|main PreviousTrack 0
|pc position 5+|main SeekForward 5
|pc position 2.5-|main SeekBackward 2.5
|pc position 42|main SeekTo 42
|pc volume 0.3|main SetVolume 0.3
|player_set Volume '<1.5>'|main SetVolume 1
|player_set Rate '<0.0>'|main Pause 0
|player_set Rate '<2.0>'|-
|call org.mpris.MediaPlayer2.Player.Seek 0|-
|call org.mpris.MediaPlayer2.Player.SetPosition /com/orvendale/music/track/t2 42000000|-
|call org.mpris.MediaPlayer2.Player.SetPosition /com/orvendale/music/track/t1 -- -1|-
|call org.mpris.MediaPlayer2.Player.SetPosition /com/orvendale/music/track/t1 300000000|-
|call org.mpris.MediaPlayer2.Player.OpenUri file:///tmp/a.ogg|-
status=paused;position=20000000;length=200000000;actions=Play,SeekTo|pc play-pause|main Play 0
|pc position 5+|main SeekTo 25
|pc position 5-|main SeekTo 15
|call org.mpris.MediaPlayer2.Player.Seek -- -30000000|main SeekTo 0
|call org.mpris.MediaPlayer2.Player.Seek 300000000|main SeekTo 200
|call org.mpris.MediaPlayer2.Player.Pause|-
|call org.mpris.MediaPlayer2.Player.PlayPause|main Play 0
|call org.mpris.MediaPlayer2.Player.Next|-
|call org.mpris.MediaPlayer2.Player.Previous|-
|call org.mpris.MediaPlayer2.Player.Stop|-
|player_set Volume '<0.9>'|-
status=paused;position=20000000;length=200000000;actions=Play,SeekForward,SeekBackward|pc position 42|main SeekForward 22
|call org.mpris.MediaPlayer2.Player.SetPosition /com/orvendale/music/track/t1 5000000|main SeekBackward 15
|call org.mpris.MediaPlayer2.Player.Pause|-
|call org.mpris.MediaPlayer2.Player.PlayPause|main Play 0
status=paused;position=20000000;length=200000000;actions=SeekTo,NextTrack|call org.mpris.MediaPlayer2.Player.Seek 190000000|main NextTrack 0
status=stopped;actions=none|call org.mpris.MediaPlayer2.Player.PlayPause|-
TABLE
open_uri=$(call org.mpris.MediaPlayer2.Player.OpenUri file:///tmp/a.ogg 2>&1) && fail "OpenUri succeeded"
grep -q 'org.freedesktop.DBus.Error.NotSupported' <<<"$open_uri" || fail "OpenUri: $open_uri"

# PropertiesChanged carries exactly the properties that changed ("keys|invalidated"), a position moved by
# playing none, and a jump the Seeked signal with the new position.
signal_lines() { grep -E 'PropertiesChanged|Seeked' "$work/monitor" || true; }
describe_signal() {
  case "$1" in
    *Seeked*) sed 's/.*Seeked (int64 \(-*[0-9]*\),)/Seeked \1/' <<<"$1" ;;
    *)
      local keys invalidated
      keys=$(grep -o "'[A-Za-z]*': <" <<<"$1" | tr -d "':<" | tr -d ' ' | sort | tr '\n' ' ' | sed 's/ $//')
      invalidated=$(sed 's/.*}, \(.*\))$/\1/; s/@as //' <<<"$1")
      echo "${keys:--}|$invalidated"
      ;;
  esac
}
base="id=s1;title=S;length=200000000;position=1000000;status=paused;actions=Play,Pause"
# The signals of the states before are all in once the base state's own (its title) is.
set_state main "$base;volume=0.5"
for _ in $(seq 1 100); do
  signal_lines | tail -n 1 | grep -q "'xesam:title': <'S'>" && break
  sleep 0.05
done
signal_lines | tail -n 1 | grep -q "'xesam:title': <'S'>" || fail "no signal for the base state"
seen=$(signal_lines | wc -l)
while IFS='#' read -r state expected; do
  set_state main "$state"
  [ "$expected" = "-" ] && continue
  IFS=';' read -r -a wanted <<<"$expected"
  for want in "${wanted[@]}"; do
    seen=$((seen + 1))
    line=""
    for _ in $(seq 1 100); do
      line=$(signal_lines | sed -n "${seen}p")
      [ -n "$line" ] && break
      sleep 0.05
    done
    expect_equal "$(describe_signal "$line")" "$want" "signal after $state"
  done
done <<TABLE
$base;volume=0.5;status=playing#PlaybackStatus|[]
$base;volume=0.8;status=playing#Volume|[]
$base;status=playing#-|['Volume']
$base;status=playing;actions=Play,Pause,NextTrack,SeekTo#CanGoNext CanSeek|[]
$base;status=playing;actions=Play,Pause,NextTrack,SeekTo;title=S2#Metadata|[]
$base;status=playing;actions=Play,Pause,NextTrack,SeekTo;title=S2;rate=2#MaximumRate Rate|[]
$base;status=playing;actions=Play,Pause,NextTrack,SeekTo;title=S2;rate=2;position=4000000#-
$base;status=paused;actions=Play,Pause,NextTrack,SeekTo;title=S2;rate=2;position=9000000;seeked=1#PlaybackStatus|[];Seeked 9000000
$base;status=paused;actions=Play,Pause,NextTrack,SeekTo;title=S2;rate=2;position=3000000;seeked=1#Seeked 3000000
id=s2;title=S3;status=stopped;actions=Play#CanGoNext CanPause CanSeek MaximumRate Metadata PlaybackStatus Rate|[]
TABLE

# Raise brings the minimised window back, focused; Quit is the window's close request.
xdotool windowminimize --sync "$window"
eventually_equal "1" "minimised" sh -c "xprop -id $window _NET_WM_STATE | grep -c _NET_WM_STATE_HIDDEN"
call org.mpris.MediaPlayer2.Raise >/dev/null
eventually_equal "0" "raised window's hidden state" sh -c "xprop -id $window _NET_WM_STATE | grep -c _NET_WM_STATE_HIDDEN || true"
eventually_equal "$window" "active window after Raise" xdotool getactivewindow
call org.mpris.MediaPlayer2.Quit >/dev/null
wait_for_output '^close-requested main$' >/dev/null

# The media keys, pressed while window main has the keyboard, act once each on its player (Play as
# PlayPause); a key the page does not answer does nothing.
keys_state="id=k1;status=playing;actions=Play,Pause,Stop,NextTrack,PreviousTrack"
set_state main "$keys_state"
xdotool windowactivate --sync "$window"
eventually_equal "$window" "active window for the keys" xdotool getactivewindow
press() { xdotool key --clearmodifiers "$@"; }
while IFS='|' read -r state keys expected; do
  [ -n "$state" ] && set_state main "$state"
  expect_controls "media keys" "$expected" "press $keys"
done <<TABLE
|XF86AudioPlay|main Pause 0
id=k1;status=paused;actions=Play,Pause,Stop,NextTrack,PreviousTrack|XF86AudioPlay|main Play 0
|XF86AudioPause XF86AudioStop XF86AudioNext XF86AudioPrev|main Pause 0 main Stop 0 main NextTrack 0 main PreviousTrack 0
id=k1;status=paused;actions=Play|XF86AudioPause XF86AudioNext XF86AudioPlay|main Play 0
TABLE
# A mark sent before the key is handled would be a false pass: each press must have reached the program (its
# X event printed) before the mark, and the key's control then comes before the mark in the loop's order.
# Nine keys, two of them XF86AudioPause, which xdotool types as Shift+Play (this keymap's Pause), so eleven.
expect_equal "$(count_lines '^x-key ')" "11" "key presses that reached the program"

# Without a player in the window the keys do nothing.
command_done none main
eventually_equal "(false,)" "the name without a player" name_owned
before=$(count_lines '^x-key ')
press XF86AudioPlay XF86AudioNext
eventually_equal "$((before + 2))" "key presses without a player" count_lines '^x-key '
set_state main "$keys_state"
expect_controls "media keys after a player came back" "main Stop 0" "press XF86AudioStop"

# A desktop that takes the media keys itself (grabs on the root window) gets them first and calls the
# player's methods: each press still acts once, and never reaches the window.
mkfifo "$work/desktop-in"
"$probe" desktop-keys <"$work/desktop-in" >"$work/desktop" 2>&1 &
desktop_pid=$!
exec 8>"$work/desktop-in"
for _ in $(seq 1 100); do
  grep -q '^grabbed$' "$work/desktop" && break
  sleep 0.05
done
grep -q '^grabbed$' "$work/desktop" || fail "the desktop's key grabs: $(cat "$work/desktop")"
before=$(count_lines '^x-key ')
for key_method in "XF86AudioNext Next" "XF86AudioPlay PlayPause" "XF86AudioStop Stop"; do
  read -r key method <<<"$key_method"
  done_before=$(grep -c "^desktop-key $method\$" "$work/desktop" || true)
  press "$key"
  for _ in $(seq 1 100); do
    [ "$(grep -c "^desktop-key $method\$" "$work/desktop" || true)" -gt "$done_before" ] && break
    sleep 0.05
  done
done
expect_controls "media keys the desktop took" "main NextTrack 0 main Pause 0 main Stop 0" ":"
expect_equal "$(count_lines '^x-key ')" "$before" "key presses that reached the window under the desktop's grabs"
exec 8>&-
wait "$desktop_pid" 2>/dev/null || true
desktop_pid=""

# Several windows: the player shows the window that set a state last and still has one, and controls go to
# that window; a window that ends hands the player back.
command_done open second
set_state second "id=b;title=Second;status=paused;actions=Play"
eventually_equal "Second" "title with the second window's state last" pc metadata xesam:title
expect_controls "second window" "second Play 0" "pc play"
set_state main "id=a;title=Main;status=paused;actions=Play"
eventually_equal "Main" "title with main's state last" pc metadata xesam:title
expect_controls "main again" "main Play 0" "pc play"
command_done none main
eventually_equal "Second" "title once main has none" pc metadata xesam:title
expect_controls "back to the second window" "second Play 0" "pc play"
send destroy second
wait_for_output '^destroyed second$' >/dev/null
eventually_equal "(false,)" "the name once the last player's window ended" name_owned

send quit
wait_exit 20
expect_equal "$program_status" 0 "exit status"
[ ! -s "$work/err" ] || fail "the probe wrote to standard error"

# No session bus (and none to be started for the display): no player, nothing said, and the keys still act.
rm -f "$work/out" "$work/err"
acks=0
controls_seen=0
start_program env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/no-runtime" "$probe" player
wait_for_output '^ready$' >/dev/null
window=$(find_window --name "Orvendale Music")
for status in playing paused stopped playing; do
  set_state main "id=n;status=$status;actions=Play,Pause,Stop;seeked=1"
done
xdotool windowactivate --sync "$window"
expect_controls "media keys without a bus" "main Pause 0" "press XF86AudioPlay"
expect_equal "$(name_owned)" "(false,)" "the name with no bus for the program"
send quit
wait_exit 20
expect_equal "$program_status" 0 "exit status without a bus"
[ ! -s "$work/err" ] || fail "the probe wrote to standard error without a bus"
echo "PASS: the media player on the session bus and the media keys"
