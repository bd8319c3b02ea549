#!/usr/bin/env bash
# The page's media in the real shell is the desktop's one media player of the app: a page that plays a
# track and sets its media session (metadata with artwork, action handlers, position state) makes
# org.mpris.MediaPlayer2.com.orvendale.music appear, and no player of the engine's own; its identity and
# desktop entry, the metadata (the artwork a file the desktop reads), and the page's changes following as
# PropertiesChanged. playerctl's commands reach the page's handlers, Raise brings window main back from
# minimised, a media key pressed in the window acts once, a 1 s track with no media session is a player
# too, and the player goes with its document.
#   media_session_test.sh <shell binary>
source "$(dirname "$0")/lib.sh"
shell=$1
devtools="$desktop_dir/devtools.py"
page() { "$devtools" "$port" eval "$1"; }
player=org.mpris.MediaPlayer2.com.orvendale.music

[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run under dbus-run-session"
monitor_pid=""
stop_helpers() {
  [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null || true
  finish
}
trap stop_helpers EXIT

property() {
  gdbus call --session --dest "$player" --object-path /org/mpris/MediaPlayer2 \
    --method org.freedesktop.DBus.Properties.Get "$1" "$2" 2>/dev/null
}
players() { playerctl --list-all 2>/dev/null | sort | tr '\n' ' '; }
calls() { page 'JSON.stringify(window.__calls)'; }
# Waits until the command prints a line matching the pattern.
eventually_matches() {
  local pattern=$1 what=$2 out=""
  shift 2
  for _ in $(seq 1 200); do
    out=$("$@" 2>/dev/null) || true
    grep -E -q -- "$pattern" <<<"$out" && return 0
    sleep 0.05
  done
  fail "$what: got '$out', expected a match of '$pattern'"
}

export XDG_CACHE_HOME="$work/cache"
start_shell_at_local_page "$shell"
expect_equal "$(players)" "" "media players before the page plays"

# A silent track of `seconds` as a WAV blob URL, made in the page.
track_script='window.__track = (seconds) => {
  const rate = 8000, n = rate * seconds, b = new ArrayBuffer(44 + n), v = new DataView(b);
  const text = (o, s) => [...s].forEach((c, i) => v.setUint8(o + i, c.charCodeAt(0)));
  text(0, "RIFF"); v.setUint32(4, 36 + n, true); text(8, "WAVEfmt "); v.setUint32(16, 16, true);
  v.setUint16(20, 1, true); v.setUint16(22, 1, true); v.setUint32(24, rate, true); v.setUint32(28, rate, true);
  v.setUint16(32, 1, true); v.setUint16(34, 8, true); text(36, "data"); v.setUint32(40, n, true);
  new Uint8Array(b, 44).fill(128);
  return URL.createObjectURL(new Blob([b], {type: "audio/wav"}));
}; true'
expect_equal "$(page "$track_script")" true "the track maker"
# A 2x2 PNG as the artwork.
art='data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nGP8z8DwnwEIGBmhDCYGJAAAKLMDAQqkz5oAAAAASUVORK5CYII='
setup="(async () => {
  window.__calls = [];
  const audio = new Audio(window.__track(30));
  document.body.append(audio);
  window.__audio = audio;
  await audio.play();
  navigator.mediaSession.metadata = new MediaMetadata({title: 'Song One', artist: 'Ada', album: 'First',
    artwork: [{src: '$art', sizes: '2x2', type: 'image/png'}]});
  for (const action of ['play', 'pause', 'stop', 'nexttrack', 'previoustrack', 'seekto'])
    navigator.mediaSession.setActionHandler(action, (d) => {
      window.__calls.push(action + (d.seekTime !== undefined ? ':' + Math.round(d.seekTime) : ''));
      if (action === 'pause') { audio.pause(); navigator.mediaSession.playbackState = 'paused'; }
      if (action === 'play') { audio.play(); navigator.mediaSession.playbackState = 'playing'; }
    });
  navigator.mediaSession.playbackState = 'playing';
  navigator.mediaSession.setPositionState({duration: 30, position: 0, playbackRate: 1});
  return true;
})()"
expect_equal "$(page "$setup")" true "the page's media session"

# One player, the app's own; the engine's is off.
eventually_equal "com.orvendale.music " "the session's media players" players
expect_equal "$(property org.mpris.MediaPlayer2 Identity)" "(<'Orvendale Music'>,)" "Identity"
expect_equal "$(property org.mpris.MediaPlayer2 DesktopEntry)" "(<'com.orvendale.music'>,)" "DesktopEntry"
expect_equal "$(property org.mpris.MediaPlayer2 CanRaise)" "(<true>,)" "CanRaise"
expect_equal "$(property org.mpris.MediaPlayer2 CanQuit)" "(<true>,)" "CanQuit"
pc() { playerctl -p com.orvendale.music "$@"; }
eventually_equal "Song One|Ada|First|30000000" "the metadata" \
  pc metadata --format '{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:length}}'
art_url=$(pc metadata mpris:artUrl)
case "$art_url" in
  "file://$XDG_CACHE_HOME/com.orvendale.music/"*) ;;
  *) fail "the artwork is not a file of the cache folder: '$art_url'" ;;
esac
art_file=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(urllib.parse.urlparse(sys.argv[1]).path))' "$art_url")
expect_equal "$(base64 -w0 "$art_file")" "${art#data:image/png;base64,}" "the artwork file's bytes"
expect_equal "$(pc status)" "Playing" "the status"

# The page's changes follow as PropertiesChanged.
gdbus monitor --session --dest "$player" >"$work/monitor" 2>&1 &
monitor_pid=$!
sleep 0.5
page "navigator.mediaSession.metadata = new MediaMetadata({title: 'Song Two', artist: 'Ada'}), true" >/dev/null
eventually_matches "PropertiesChanged.*Song Two" "a PropertiesChanged with the new title" cat "$work/monitor"
eventually_equal "Song Two" "the new title" pc metadata xesam:title

# The desktop's commands reach the page's handlers, each once.
for command in next previous pause play stop "position 12"; do
  # shellcheck disable=SC2086
  pc $command
done
eventually_equal '"[\"nexttrack\",\"previoustrack\",\"pause\",\"play\",\"stop\",\"seekto:12\"]"' \
  "the handlers the commands ran" calls
page "navigator.mediaSession.playbackState = 'paused', true" >/dev/null
eventually_equal "Paused" "the status once the page paused" pc status

# Raise brings window main back from minimised, unminimised and active.
xdotool windowminimize "$window"
eventually_matches "_NET_WM_STATE_HIDDEN" "window main minimised" xprop -id "$window" _NET_WM_STATE
gdbus call --session --dest "$player" --object-path /org/mpris/MediaPlayer2 --method org.mpris.MediaPlayer2.Raise >/dev/null
for _ in $(seq 1 100); do
  xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN || break
  sleep 0.05
done
xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN && fail "Raise left window main minimised"
eventually_equal "$window" "the active window after Raise" xdotool getactivewindow

# A media key pressed in the window acts once (the page's handler).
page 'window.__calls = [], true' >/dev/null
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key XF86AudioNext
eventually_equal '"[\"nexttrack\"]"' "the handlers a media key ran" calls
sleep 0.5
expect_equal "$(calls)" '"[\"nexttrack\"]"' "the media key acted once"

# A 1 s track of a page without a media session is a player too, and the player goes with its document.
"$devtools" "$port" open "http://fenra.localhost/?short" "http://fenra.localhost/" || fail "the local page did not open again"
eventually_equal "" "the media players once the document went" players
expect_equal "$(page "$track_script")" true "the track maker in the new document"
expect_equal "$(page '(async () => { const a = new Audio(window.__track(1)); document.body.append(a); await a.play(); return true; })()')" \
  true "the short track"
eventually_equal "com.orvendale.music " "the media players while a 1 s track plays" players
eventually_matches "^(Paused|Stopped)$" "the short track's end" pc status
expect_equal "$(players)" "com.orvendale.music " "the player once the short track ended"

close_and_expect_clean_exit
grep -v '^$' "$work/err" && fail "the shell wrote to standard error"
echo "PASS: the page's media is the app's one media player, its controls reach the page, Raise and a media key act, a short track counts"
