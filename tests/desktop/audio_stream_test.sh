#!/usr/bin/env bash
# What the desktop sees of the engine's sound, on a sound server of the test's own (PulseAudio with a null
# sink; its socket and runtime folder under the test's work folder, no autospawn): every stream a page
# plays, its <audio> elements' (the engine mixes them into one) and its Web Audio context's, carries the application's name, id and the
# media role "music"; the icon stays the engine's (it sets its own on each stream, and a stream's own
# properties win over its connection's). While a 12 s track plays (waited on by the page's own clock up to
# 10 s in), no media player of the engine's is on the session bus, and the page's navigator.mediaSession
# still takes metadata, a playback state and action handlers. The desktop shell and the headless shell
# alike: both start the engine the same way. Run with a session bus (dbus-run-session).
#   audio_stream_test.sh <desktop shell> <headless shell>
source "$(dirname "$0")/lib.sh"
desktop=$1
headless=$2
devtools="$desktop_dir/devtools.py"

[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run this test under dbus-run-session"

# The sound server: its own runtime folder and socket; clients are told where it is and never to start one.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/native"
printf 'autospawn = no\n' >"$work/client.conf"
export PULSE_CLIENTCONFIG="$work/client.conf"
pulse_pid=""
stop_pulse() {
  if [ -n "$pulse_pid" ] && kill -0 "$pulse_pid" 2>/dev/null; then
    kill "$pulse_pid" 2>/dev/null || true
    wait "$pulse_pid" 2>/dev/null || true
  fi
}
trap 'stop_pulse; finish' EXIT
HOME="$work" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  --load="module-null-sink sink_name=orv_test" \
  --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/native auth-anonymous=1" \
  >"$work/pulse.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { cat "$work/pulse.log" >&2; fail "the test's sound server did not start"; }

# Each sink input as one line: its application name, application id, icon name and media role, tab-separated.
streams() {
  pactl -f json list sink-inputs | /usr/bin/python3 -c '
import json, sys
for stream in json.load(sys.stdin):
    p = stream.get("properties", {})
    print("\t".join(p.get(k, "-") for k in ("application.name", "application.id", "application.icon_name", "media.role")))'
}
stream_count() { streams | wc -l; }
engine_players() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames | tr -d "[](),'" | tr ' ' '\n' | grep -c '^org\.mpris\.MediaPlayer2\.chromium' || true
}

# A 12 s tone as a WAV file (8 kHz, mono, 16 bits), made by the page; `play` starts one more <audio> element
# on it, `tone` a Web Audio oscillator.
page_setup='(() => {
  const rate = 8000, samples = rate * 12, bytes = new ArrayBuffer(44 + samples * 2), view = new DataView(bytes);
  const text = (at, s) => { for (let i = 0; i < s.length; i++) view.setUint8(at + i, s.charCodeAt(i)); };
  text(0, "RIFF"); view.setUint32(4, 36 + samples * 2, true); text(8, "WAVE"); text(12, "fmt ");
  view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
  view.setUint32(24, rate, true); view.setUint32(28, rate * 2, true); view.setUint16(32, 2, true);
  view.setUint16(34, 16, true); text(36, "data"); view.setUint32(40, samples * 2, true);
  for (let i = 0; i < samples; i++) view.setInt16(44 + i * 2, Math.round(3000 * Math.sin(2 * Math.PI * 440 * i / rate)), true);
  window.__track = URL.createObjectURL(new Blob([bytes], {type: "audio/wav"}));
  window.__players = [];
  window.play = async () => {
    const audio = new Audio(window.__track);
    document.body.append(audio);
    window.__players.push(audio);
    await audio.play();
    return !audio.paused;
  };
  window.tone = async () => {
    const context = new AudioContext();
    const oscillator = context.createOscillator();
    const gain = context.createGain();
    gain.gain.value = 0.1;
    oscillator.connect(gain).connect(context.destination);
    oscillator.start();
    await context.resume();
    return context.state;
  };
  return true;
})()'
# The page's media session as another part of the shell uses it: metadata, a playback state, action handlers.
media_session='(() => {
  const session = navigator.mediaSession;
  session.metadata = new MediaMetadata({title: "Tone", artist: "Test", album: "Tones"});
  session.playbackState = "playing";
  for (const action of ["play", "pause", "previoustrack", "nexttrack", "seekto"])
    session.setActionHandler(action, () => {});
  return [session.metadata.title, session.metadata.artist, session.playbackState].join("/");
})()'
# The first element's position in its track, in whole seconds.
position() { "$devtools" "$port" eval 'Math.floor(window.__players[0].currentTime)'; }

check_shell() {
  local shell=$1 what
  what=$(basename "$shell")
  export XDG_DATA_HOME="$work/data-$what"
  export FENRA_WEBVIEW_AUTOMATION=true
  start_program "$shell"
  [ "$shell" = "$desktop" ] && window=$(find_window --name "Orvendale Music")
  port=$(automation_port)
  "$devtools" "$port" open "http://fenra.localhost/" || fail "$what: the local page did not open"
  expect_equal "$("$devtools" "$port" eval "$page_setup")" true "$what: the page's track"
  expect_equal "$("$devtools" "$port" eval "$media_session")" '"Tone/Test/playing"' "$what: the page's media session"

  expect_equal "$("$devtools" "$port" eval 'window.play()')" true "$what: the first element plays"
  eventually_equal 1 "$what: streams on the sound server" stream_count
  # The engine mixes the page's media elements into one stream of the renderer's; Web Audio has its own.
  expect_equal "$("$devtools" "$port" eval 'window.play()')" true "$what: the second element plays"
  expect_equal "$("$devtools" "$port" eval 'window.tone()')" '"running"' "$what: the page's audio context"
  eventually_equal 2 "$what: streams on the sound server" stream_count
  local expected line
  expected=$(printf 'Orvendale Music\tcom.orvendale.music\tchromium-browser\tmusic')
  while IFS= read -r line; do
    expect_equal "$line" "$expected" "$what: a stream's name, id, icon and role"
  done < <(streams)

  # The engine's player would be there within the first seconds of the track; the page's clock says how far
  # it has played, and the bus is asked until 10 s of it have.
  local seconds=0
  while [ "$seconds" -lt 10 ]; do
    expect_equal "$(engine_players)" 0 "$what: media players of the engine's on the bus at $seconds s"
    kill -0 "$program_pid" 2>/dev/null || fail "$what: the shell ended"
    sleep 0.5
    seconds=$(position)
  done
  expect_equal "$(engine_players)" 0 "$what: media players of the engine's on the bus"
  expect_equal "$("$devtools" "$port" eval 'navigator.mediaSession.metadata.title')" '"Tone"' \
    "$what: the media session's metadata after playing"

  kill "$program_pid"
  wait_exit 20
  eventually_equal 0 "$what: streams left once the shell ended" stream_count
}

check_shell "$desktop"
check_shell "$headless"
echo "PASS: the engine's streams carry the application's name, id and role; no media player of the engine's on the bus"
