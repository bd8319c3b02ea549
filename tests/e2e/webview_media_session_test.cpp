// The top document's media as the desktop's media player sees it, in real headless Chromium: the page's
// media session (metadata, playbackState, action handlers, position state) and its playing media elements
// make the window's player; the desktop's controls reach the page's handlers, or the media element where the
// page has none; frames do not count, the player goes with its document, and what pages send is bounded.
#include "engine_harness.h"
#include "platform/chromium/media_session.h"
#include "support/base64.h"
#include "support/json_writer.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace orv::testing {
namespace {

using platform::media_action_bit;
using platform::MediaAction;
using platform::MediaControl;
using platform::MediaPlayerState;
using platform::PlaybackStatus;

// A 1×1 PNG.
constexpr std::string_view pixel_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

// Gives the PNG's raw bytes, or an empty string when the base64 does not decode. The cases compare
// saved artwork with this same value, so what the server sends and what the test expects cannot
// drift apart.
std::string pixel() {
    auto bytes = base64_decode(pixel_base64);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A silent mono 8 kHz, 8-bit PCM WAV of `seconds`.
std::string wav(int seconds) {
    // At 8000 one-byte samples a second, the number of samples is also the size of the data in
    // bytes: wav(1) carries 8000 bytes and wav(60) 480,000, each after a header of 44.
    const std::uint32_t samples = 8000u * static_cast<std::uint32_t>(seconds);
    std::string out;
    // WAV numbers are little-endian, so the low byte goes first whatever the host's byte order:
    // 8000 (0x1F40) is written as 40 1F 00 00.
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto u16 = [&](std::uint16_t v) {
        out += static_cast<char>(v & 0xff);
        out += static_cast<char>(v >> 8);
    };
    out += "RIFF";
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk with
    // its header, 8 of the data chunk's header, then the samples. One second gives 8036 in a file
    // of 8044 bytes.
    u32(36 + samples);
    out += "WAVEfmt ";
    // Length of the format chunk's body, the six fields written next: 2 + 2 + 4 + 4 + 2 + 2.
    // Adding a field means changing this and the 36 above.
    u32(16);
    u16(1);    // PCM
    u16(1);    // mono
    u32(8000); // sample rate
    u32(8000); // bytes per second
    u16(1);    // block align
    u16(8);    // bits per sample
    out += "data";
    u32(samples);
    // 8-bit PCM is unsigned, so silence is the midpoint 0x80; zero bytes would be the lowest
    // level, not silence.
    out.append(samples, static_cast<char>(0x80));
    return out;
}

// The page: a long and a short track, and helpers the cases call. The long one plays from a blob, which the
// engine can seek in (the loopback server answers no ranges).
constexpr std::string_view media_page = R"HTML(<!doctype html><title>Media</title>
<audio id=long preload=auto></audio>
<audio id=short src="/short.wav" preload=auto></audio>
<script>
  window.calls = [];
  const long = document.getElementById('long');
  const short = document.getElementById('short');
  window.handleAll = () => {
    for (const action of ['play', 'pause', 'stop', 'nexttrack', 'previoustrack', 'seekto', 'seekforward', 'seekbackward'])
      navigator.mediaSession.setActionHandler(action, (details) => calls.push(details));
  };
  const ready = fetch('/long.wav').then((r) => r.blob()).then((blob) => { long.src = URL.createObjectURL(blob); });
  window.playing = (element) => ready.then(() => new Promise((resolve) => {
    if (!element.paused) return resolve(true);
    element.addEventListener('playing', () => resolve(true), {once: true});
    element.play().catch((e) => resolve('error: ' + e));
  }));
</script>
)HTML";

// Asks `condition` until it holds; false when it still does not after `timeout`.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
    // A steady clock, so a change of the system's time neither cuts the wait short nor stretches
    // it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is asked before the clock is looked at, so it runs at least once even with a
    // timeout of zero. The deadline is not enforced inside a call: a slow condition can overrun
    // it.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Text for failure messages. Title and album are cut to 40 bytes because one case sends very long
// ones; the cut can fall inside a character. The status appears as its enum number, and artists,
// volume and the seeked mark are left out.
std::string describe(const std::optional<MediaPlayerState>& state) {
    if (!state)
        return "no player";
    std::string text = "track " + state->track_id + " \"" + state->title.substr(0, 40) + "\" album \"" +
                       state->album.substr(0, 40) + "\" art \"" + state->art_url + "\" status " +
                       std::to_string(static_cast<int>(state->status)) + " position " +
                       std::to_string(state->position_us) + " length " +
                       (state->length_us ? std::to_string(*state->length_us) : "none") + " rate " +
                       std::to_string(state->rate) + " actions " + std::to_string(state->actions);
    return text;
}

// Drives the page with evaluate() and reads the outcome from the window's state in `system`, which
// stands where the desktop would. Changes arrive some time after the script that caused them, so a
// case acts, waits with wait_player() or wait_evaluates(), and only then checks.
class MediaSessions : public EngineHarness {
  protected:
    // The cache variable is set in the constructor so that it is in place before SetUp() and the
    // test body, and so before a window is opened. It needs data_home and the configured
    // identifier, which the base class has by then.
    MediaSessions() {
        cache_home = data_home / "cache";
        setenv("XDG_CACHE_HOME", cache_home.c_str(), 1);
        artwork_folder = cache_home / context.config.identifier / "artwork";
    }

    // Both WAV files and the pictures come from the same server as the pages, which lets the pages
    // use plain paths. The addresses must match those written in media_page and in the cases.
    void SetUp() override {
        server.serve("/page", {.body = std::string(media_page)});
        server.serve("/other", {.body = "<!doctype html><title>Other</title>"});
        server.serve("/long.wav", {.content_type = "audio/wav", .body = wav(60)});
        server.serve("/short.wav", {.content_type = "audio/wav", .body = wav(1)});
        server.serve("/art.png", {.content_type = "image/png", .body = pixel()});
        // The extra bytes after the picture make this file differ from /art.png, so the saved
        // file's content tells which of the two was chosen.
        server.serve("/small.png", {.content_type = "image/png", .body = pixel() + "small"});
        // Nine mebibytes that sniff as a PNG: larger than any artwork kept.
        server.serve("/huge.png",
                     {.content_type = "image/png", .body = pixel() + std::string(9u << 20, '\0')});
        // The second script can use `long`, `playing` and `handleAll` because top-level
        // declarations of one classic script are visible to the next. It posts "framed true" only
        // once its track is really playing; a refused play() posts the error instead.
        server.serve("/framed", {.body = std::string(media_page) + R"HTML(<script>
            navigator.mediaSession.metadata = new MediaMetadata({title: 'Framed'});
            handleAll();
            playing(long).then((result) => parent.postMessage('framed ' + result, '*'));
          </script>)HTML"});
    }

    // A fatal assertion here leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well. Waiting for the load matters: the cases call
    // helpers that the page's own script defines.
    void open_page() {
        ASSERT_EQ(open_window(main_settings(server.origin() + "/page")), std::nullopt);
        ASSERT_TRUE(wait_loaded(server.origin() + "/page"));
    }

    // Id 0 stands for "no such window". The lookup goes through on_loop, as do the other uses of
    // `windows` and `system` in this fixture.
    platform::WindowId native_main() {
        return on_loop([&] {
            const HostWindow* window = windows->find("main");
            return window != nullptr ? window->native : platform::WindowId{0};
        });
    }

    // The player as it is now. An empty result means either that the window has no player or that
    // no state was found for the window. The id is fetched first, in a separate on_loop call,
    // rather than from inside the second one.
    std::optional<MediaPlayerState> player() {
        const platform::WindowId id = native_main();
        return on_loop([&] {
            auto state = system.window_state(id);
            return state ? state->media_player : std::nullopt;
        });
    }

    // The history of the player, oldest first, with an empty entry where the player went away. It
    // shows what player() can miss: a state that was soon replaced by the next. Cases note the
    // size before an act and look only at entries from that index on.
    std::vector<std::optional<MediaPlayerState>> states() {
        const platform::WindowId id = native_main();
        return on_loop([&] {
            auto state = system.window_state(id);
            return state ? state->media_player_states : std::vector<std::optional<MediaPlayerState>>{};
        });
    }

    // Waits for the player to satisfy `accept`; the player then (or the last one seen).
    std::optional<MediaPlayerState> wait_player(const std::function<bool(const MediaPlayerState&)>& accept) {
        // Holds the latest look, also when time runs out. A non-empty result therefore proves only
        // that a player was there, not that `accept` held, so callers that depend on the condition
        // check the field again.
        std::optional<MediaPlayerState> seen;
        eventually([&] {
            seen = player();
            // `accept` is not called without a player, so the predicates can read fields freely.
            // An absence cannot be waited for here; the cases use eventually() with !player() for
            // that.
            return seen && accept(*seen);
        });
        return seen;
    }

    // Plays the user's part at the desktop's media controls. `value` is the time or offset in
    // seconds for seeks and the level for the volume; a seek offset of 0 means none was given. The
    // page acts on it later, so the effect has to be waited for.
    void control(MediaAction action, double value = 0) {
        const platform::WindowId id = native_main();
        on_loop([&] { system.user_media_control(id, MediaControl{action, value}); });
    }

    // `expected` is JSON text, as evaluate() returns it: a string needs its quotes, true and
    // numbers do not. The expression runs again on each look, about 20 ms apart, so it must not
    // change the page.
    bool wait_evaluates(const std::string& expression, const std::string& expected) {
        return eventually([&] { return evaluate(expression) == expected; });
    }

    // A file that cannot be opened reads as an empty string, so a missing artwork file shows up as
    // a content mismatch. Binary mode keeps the bytes as they are.
    static std::string read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path cache_home;
    // Where the saved artwork is expected: the identifier's own folder inside cache_home. The
    // first case checks both the address the player gives and the number of files here.
    std::filesystem::path artwork_folder;
    LoopbackServer server;
};

// Takes one player from creation to removal without playing anything, so each value seen comes
// from the session the page set. The steps build on each other: the second metadata keeps the
// first's artwork, and the file count at the end covers the whole run.
TEST_F(MediaSessions, MetadataAndPositionStateMakeThePlayer) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        // Nothing plays and nothing is set: no player.
        EXPECT_EQ(player(), std::nullopt);
        // Of the three pictures, art.png wins: its largest listed size is 512x512 against 16x16,
        // and huge.png names no size, which ranks below a named one. The comma expression ends in
        // `true` so that the answer is a plain value.
        ASSERT_EQ(
            evaluate(R"(navigator.mediaSession.metadata = new MediaMetadata({title: 'Song', artist: 'Singer',
            album: 'Record', artwork: [{src: '/small.png', sizes: '16x16'}, {src: 'art.png', sizes: '64x64 512x512'},
            {src: '/huge.png'}]}),
            navigator.mediaSession.setPositionState({duration: 200, position: 10}),
            navigator.mediaSession.playbackState = 'paused', true)"),
            "true");
        // The artwork's address is the last to arrive, since the picture must be fetched and saved
        // first. Waiting for the title alone could return a state without it.
        auto state = wait_player([](const MediaPlayerState& s) { return !s.art_url.empty(); });
        ASSERT_TRUE(state) << describe(state);
        EXPECT_EQ(state->title, "Song");
        EXPECT_EQ(state->artists, std::vector<std::string>{"Singer"});
        EXPECT_EQ(state->album, "Record");
        EXPECT_EQ(state->status, PlaybackStatus::Paused);
        // The page gives seconds, the player microseconds: 200 s is 200,000,000. The position
        // below can be compared exactly because a paused player does not advance.
        EXPECT_EQ(state->length_us, 200'000'000);
        EXPECT_EQ(state->position_us, 10'000'000);
        EXPECT_EQ(state->rate, 1.0);
        EXPECT_EQ(state->volume, std::nullopt) << "no media element plays";
        EXPECT_EQ(state->actions, 0u) << "no handlers, no media";
        // The largest artwork, kept as a file in the cache folder.
        const std::string prefix = "file://" + artwork_folder.string() + "/";
        ASSERT_EQ(state->art_url.rfind(prefix, 0), 0u) << state->art_url;
        EXPECT_EQ(read_file(state->art_url.substr(7)), pixel());
        // Kept to show that editing the title in place gives a new track id, though the metadata
        // object is the same one.
        const std::string first_track = state->track_id;

        // A field of the same metadata changed: another track, and the page sees its own values.
        ASSERT_EQ(evaluate("navigator.mediaSession.metadata.title = 'Other song', "
                           "navigator.mediaSession.metadata.title"),
                  "\"Other song\"");
        state = wait_player([](const MediaPlayerState& s) { return s.title == "Other song"; });
        ASSERT_TRUE(state) << describe(state);
        EXPECT_NE(state->track_id, first_track);

        // Only a huge artwork: too large to keep, so none.
        ASSERT_EQ(evaluate("navigator.mediaSession.metadata = new MediaMetadata({title: 'Huge', artwork: "
                           "[{src: '/huge.png'}]}), true"),
                  "true");
        state = wait_player([](const MediaPlayerState& s) { return s.title == "Huge"; });
        ASSERT_TRUE(state);
        std::this_thread::sleep_for(1s); // the fetch fails meanwhile (no completion to wait on)
        EXPECT_EQ(player()->art_url, "");
        // Counts what is in the folder after the three metadata changes. One file, the copy of
        // art.png, means that neither small.png nor huge.png was left behind. The count takes in
        // the whole folder, so it relies on the folder having been empty when the case began.
        std::size_t kept = 0;
        for (const auto& entry : std::filesystem::directory_iterator(artwork_folder)) {
            EXPECT_NE(std::filesystem::file_size(entry.path()), pixel().size() + (9u << 20)) << entry.path();
            ++kept;
        }
        EXPECT_EQ(kept, 1u);

        // Metadata cleared and playbackState none: the player goes.
        ASSERT_EQ(evaluate("navigator.mediaSession.metadata = null, navigator.mediaSession.playbackState = "
                           "'none', true"),
                  "true");
        // With no media playing, the metadata and the playback state were all that held the player
        // up.
        EXPECT_TRUE(eventually([&] { return !player(); }));
    });
}

// The session's members are watched to build the player, and a page must not be able to tell:
// wrong calls fail as the platform defines, and names, lengths and property flags stay what a page
// would find without the watching.
TEST_F(MediaSessions, ThePageSeesTheEnginesOwnMediaSession) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        struct Case {
            std::string expression;
            std::string expected;
        };
        // Web IDL treats a bad enum value in two ways, and both are covered: as an argument
        // ('dance') it throws, while assigned to an attribute ('bogus') it is ignored. That is why
        // the latter expects "ok" and playbackState still reads "none" afterwards.
        const std::vector<Case> cases = {
            {"navigator.mediaSession.setActionHandler('dance', () => {})", "TypeError"},
            {"navigator.mediaSession.setActionHandler('play', 5)", "TypeError"},
            {"navigator.mediaSession.setPositionState({duration: 10, position: 20})", "TypeError"},
            {"navigator.mediaSession.setPositionState({position: 1})", "TypeError"},
            {"navigator.mediaSession.metadata = {title: 'not metadata'}", "TypeError"},
            {"MediaSession.prototype.setActionHandler.call({}, 'play', null)", "TypeError"},
            {"Object.getOwnPropertyDescriptor(MediaSession.prototype, 'metadata').set.call({}, null)",
             "TypeError"},
            {"navigator.mediaSession.playbackState = 'bogus'", "ok"},
            {"navigator.mediaSession.setPositionState()", "ok"},
        };
        for (const Case& c : cases) {
            // Only the error's constructor name is compared, since the message text may differ
            // between engine builds. The function around the expression makes the try statement
            // usable where a value is wanted.
            const std::string result =
                evaluate("(() => { try { " + c.expression +
                         "; return 'ok'; } catch (e) { return e.constructor.name; } })()");
            // evaluate() answers in JSON, so the expected name is quoted the same way before
            // comparing.
            EXPECT_EQ(result, json_string(c.expected)) << c.expression;
        }
        EXPECT_EQ(evaluate("navigator.mediaSession.playbackState"), "\"none\"");
        // The members keep their shape: enumerable and configurable where the engine's are, their names and
        // lengths, nothing new on the session or the window.
        EXPECT_EQ(
            evaluate("['metadata', 'playbackState', 'setActionHandler', 'setPositionState'].map((name) => {"
                     " const d = Object.getOwnPropertyDescriptor(MediaSession.prototype, name);"
                     " const f = d.value ?? d.set; return [name, d.enumerable, d.configurable, f.name, "
                     "f.length]; })"),
            R"([["metadata",true,true,"set metadata",1],["playbackState",true,true,"set playbackState",1],)"
            R"(["setActionHandler",true,true,"setActionHandler",2],["setPositionState",true,true,"setPositionState",0]])");
        // The same check for a media element's method and a metadata field's setter, whose changes
        // also reach the player in other cases.
        EXPECT_EQ(evaluate("[HTMLMediaElement.prototype.play.name, HTMLMediaElement.prototype.play.length,"
                           " Object.getOwnPropertyDescriptor(MediaMetadata.prototype, 'title').set.name]"),
                  R"(["play",0,"set title"])");
        // The two counts are added, so 0 needs both to be zero: no enumerable property on the
        // session object itself, and no global with that prefix, even a non-enumerable one.
        EXPECT_EQ(evaluate("Object.keys(navigator.mediaSession).length + Object.getOwnPropertyNames(window)"
                           ".filter((name) => name.startsWith('__orvMedia')).length"),
                  "0");
        // Handlers still reach the engine: setting and clearing each known action is accepted.
        EXPECT_EQ(evaluate("(handleAll(), ['play','pause'].forEach((a) => "
                           "navigator.mediaSession.setActionHandler(a, null)), 'ok')"),
                  "\"ok\"");
    });
}

// Shows the order of precedence: a playbackState other than "none" decides the status, and
// otherwise the media element does.
TEST_F(MediaSessions, StatusComesFromPlaybackStateElseFromTheMedia) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        // Media alone makes a player, with the engine's default actions and the element's volume.
        ASSERT_EQ(evaluate("long.volume = 0.5, playing(long)"), "true");
        auto state =
            wait_player([](const MediaPlayerState& s) { return s.status == PlaybackStatus::Playing; });
        ASSERT_TRUE(state) << describe(state);
        EXPECT_EQ(state->volume, 0.5);
        EXPECT_EQ(state->length_us, 60'000'000);
        EXPECT_EQ(state->title, "");
        // What a player offers when the page has set no handlers. The next and previous track
        // actions are missing, since there is nothing an element could do for them. The whole mask
        // is compared, so an extra bit fails too.
        const std::uint32_t defaults =
            media_action_bit(MediaAction::Play) | media_action_bit(MediaAction::Pause) |
            media_action_bit(MediaAction::Stop) | media_action_bit(MediaAction::SeekTo) |
            media_action_bit(MediaAction::SeekForward) | media_action_bit(MediaAction::SeekBackward) |
            media_action_bit(MediaAction::SetVolume);
        EXPECT_EQ(state->actions, defaults);

        struct Case {
            std::string name;
            std::string script;
            PlaybackStatus status;
        };
        // The order matters, as each step starts from what the last one left. For example, "none"
        // gives Paused because long.pause() two steps earlier still holds. The last step clears
        // the session and jumps to 59.9 of 60 seconds, so the track ends by itself within moments.
        const std::vector<Case> cases = {
            {"media paused", "long.pause()", PlaybackStatus::Paused},
            {"playbackState playing over paused media", "navigator.mediaSession.playbackState = 'playing'",
             PlaybackStatus::Playing},
            {"playbackState none: the media again", "navigator.mediaSession.playbackState = 'none'",
             PlaybackStatus::Paused},
            {"media playing again", "long.play()", PlaybackStatus::Playing},
            {"playbackState paused over playing media", "navigator.mediaSession.playbackState = 'paused'",
             PlaybackStatus::Paused},
            {"media ended (session none)",
             "navigator.mediaSession.playbackState = 'none', long.currentTime = 59.9",
             PlaybackStatus::Stopped},
        };
        for (const Case& c : cases) {
            // Only checks that the script ran: a result beginning with "error" fails. The comma
            // expression drops the promise of play(), so a late refusal would show in the status
            // wait below instead.
            ASSERT_NE(evaluate("(" + c.script + ", true)").rfind("error", 0), 0u) << c.name;
            state = wait_player([&](const MediaPlayerState& s) { return s.status == c.status; });
            EXPECT_TRUE(state && state->status == c.status) << c.name << ": " << describe(state);
        }
        // An ended element is still the document's: the player stays, stopped.
        EXPECT_EQ(evaluate("long.ended"), "true");
        // Nothing announces that a player stays, so the case gives a wrong removal time to happen
        // and then looks.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(player().has_value());
        // Emptied, it is not: the player goes.
        ASSERT_EQ(evaluate("long.removeAttribute('src'), long.load(), true"), "true");
        // Removing the source and calling load() resets the element to having no media, unlike an
        // ended one, which still has its track.
        EXPECT_TRUE(eventually([&] { return !player(); }));
    });
}

// Guards against a player that is made only after media has played for a while: this track lasts
// one second in all.
TEST_F(MediaSessions, AShortTrackRegistersAPlayer) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        ASSERT_EQ(evaluate("playing(short)"), "true");
        // The playing state lasts about a second, and player() is looked at with 20 ms pauses, so
        // there are many chances to see it before the track ends.
        auto state =
            wait_player([](const MediaPlayerState& s) { return s.status == PlaybackStatus::Playing; });
        ASSERT_TRUE(state) << describe(state);
        EXPECT_EQ(state->length_us, 1'000'000);
        // Ended: stopped, and still there while the document has it.
        state = wait_player([](const MediaPlayerState& s) { return s.status == PlaybackStatus::Stopped; });
        ASSERT_TRUE(state && state->status == PlaybackStatus::Stopped) << describe(state);
        EXPECT_EQ(evaluate("short.ended"), "true");
        // The desktop's Play starts it again.
        control(MediaAction::Play);
        // Playing an ended element starts it again from the beginning, so the status must go from
        // Stopped back to Playing.
        state = wait_player([](const MediaPlayerState& s) { return s.status == PlaybackStatus::Playing; });
        EXPECT_TRUE(state && state->status == PlaybackStatus::Playing) << describe(state);
    });
}

TEST_F(MediaSessions, MediaOutsideTheDocumentCounts) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        // An element in no document (its events reach no window) played by the page.
        ASSERT_EQ(evaluate("window.detached = new Audio('/short.wav'), playing(detached)"), "true");
        auto state =
            wait_player([](const MediaPlayerState& s) { return s.status == PlaybackStatus::Playing; });
        ASSERT_TRUE(state && state->status == PlaybackStatus::Playing) << describe(state);
        // One second is the short track's length; the page's own `long` would give 60, so this
        // also shows which element the player follows.
        EXPECT_EQ(state->length_us, 1'000'000);
        state = wait_player([](const MediaPlayerState& s) { return s.status == PlaybackStatus::Stopped; });
        EXPECT_TRUE(state && state->status == PlaybackStatus::Stopped) << describe(state);
    });
}

// Sends each control and compares what the page's handler received. The handlers only record their
// argument, so `calls` is a log in order of arrival.
TEST_F(MediaSessions, ActionsReachThePagesHandlers) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        ASSERT_EQ(
            evaluate(
                "handleAll(), navigator.mediaSession.metadata = new MediaMetadata({title: 'Handled'}), true"),
            "true");
        // The title and the handlers may reach the player in separate states, so the wait asks for
        // both.
        auto state =
            wait_player([](const MediaPlayerState& s) { return s.title == "Handled" && s.actions != 0; });
        ASSERT_TRUE(state) << describe(state);
        std::uint32_t handled = 0;
        for (MediaAction action : {MediaAction::Play, MediaAction::Pause, MediaAction::Stop,
                                   MediaAction::NextTrack, MediaAction::PreviousTrack, MediaAction::SeekTo,
                                   MediaAction::SeekForward, MediaAction::SeekBackward})
            handled |= media_action_bit(action);
        // SetVolume is absent here: it comes with playing media and is not among the eight
        // handlers that handleAll() sets.
        EXPECT_EQ(state->actions, handled) << "no media plays: the handlers alone";

        struct Case {
            MediaAction action;
            double value;
            std::string details; // what the handler got
        };
        // An offset of 0 leaves seekOffset out, so the handler can apply its own default, while 15
        // arrives as 15. A seekto carries its time in seconds under seekTime.
        const std::vector<Case> cases = {
            {MediaAction::Play, 0, R"({"action":"play"})"},
            {MediaAction::Pause, 0, R"({"action":"pause"})"},
            {MediaAction::Stop, 0, R"({"action":"stop"})"},
            {MediaAction::NextTrack, 0, R"({"action":"nexttrack"})"},
            {MediaAction::PreviousTrack, 0, R"({"action":"previoustrack"})"},
            {MediaAction::SeekTo, 42.5, R"({"action":"seekto","seekTime":42.5})"},
            {MediaAction::SeekForward, 15, R"({"action":"seekforward","seekOffset":15})"},
            {MediaAction::SeekForward, 0, R"({"action":"seekforward"})"},
            {MediaAction::SeekBackward, 7, R"({"action":"seekbackward","seekOffset":7})"},
        };
        // The n-th control must produce exactly entry n of `calls`. An action delivered twice
        // would shift the log and fail the next case.
        int index = 0;
        for (const Case& c : cases) {
            control(c.action, c.value);
            const std::string at = "calls[" + std::to_string(index++) + "]";
            // Waits only for the entry to exist and compares it afterwards, so that wrong details
            // are reported as a readable mismatch and not as a timeout.
            EXPECT_TRUE(wait_evaluates(at + " !== undefined", "true")) << c.details;
            EXPECT_EQ(evaluate(at), c.details);
        }
        // The handler runs as the user's act: it may start media itself.
        ASSERT_EQ(evaluate("navigator.mediaSession.setActionHandler('play', () => { "
                           "calls.push(navigator.userActivation.isActive); long.play(); }), true"),
                  "true");
        control(MediaAction::Play);
        // The last entry before this control was a details object, so `true` can only come from
        // the new handler.
        EXPECT_TRUE(wait_evaluates("calls[calls.length - 1]", "true"));
        // A play() refused for want of a user's act leaves `paused` true, so false here shows that
        // it was allowed.
        EXPECT_TRUE(wait_evaluates("long.paused", "false"));

        // A handler cleared: the action goes from the player.
        ASSERT_EQ(evaluate("navigator.mediaSession.setActionHandler('nexttrack', null), true"), "true");
        // Media may be playing by now and add the default actions, but next track is not one of
        // those, so clearing the handler is enough to remove it.
        state = wait_player([](const MediaPlayerState& s) {
            return !(s.actions & media_action_bit(MediaAction::NextTrack));
        });
        EXPECT_TRUE(state && !(state->actions & media_action_bit(MediaAction::NextTrack))) << describe(state);
    });
}

TEST_F(MediaSessions, WithoutHandlersTheControlsActOnThePlayingElement) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        ASSERT_EQ(evaluate("playing(long)"), "true");
        ASSERT_TRUE(
            wait_player([](const MediaPlayerState& s) { return s.status == PlaybackStatus::Playing; }));
        struct Case {
            MediaAction action;
            double value;
            std::string check; // holds once the action has been done
        };
        // Pausing comes first so that the position stands still and the comparisons can be exact:
        // seek to 30, forward 10 gives 40, back by the default step of 5 (offset 0) gives 35. Stop
        // has no counterpart on an element; it shows as paused and back at 0.
        const std::vector<Case> cases = {
            {MediaAction::Pause, 0, "long.paused"},
            {MediaAction::SeekTo, 30, "long.currentTime === 30"},
            {MediaAction::SeekForward, 10, "long.currentTime === 40"},
            {MediaAction::SeekBackward, 0, "long.currentTime === 35"},
            {MediaAction::SetVolume, 0.25, "long.volume === 0.25"},
            {MediaAction::Play, 0, "!long.paused"},
            {MediaAction::Stop, 0, "long.paused && long.currentTime === 0"},
        };
        for (const Case& c : cases) {
            control(c.action, c.value);
            EXPECT_TRUE(wait_evaluates(c.check, "true")) << c.check;
        }
        // The volume set from the desktop must also come back in the player's state, not just
        // change the element.
        auto state = wait_player([](const MediaPlayerState& s) { return s.volume == 0.25; });
        EXPECT_TRUE(state && state->volume == 0.25) << describe(state);
        // Next track has no default: nothing happens, and the player offers none.
        EXPECT_FALSE(player()->actions & media_action_bit(MediaAction::NextTrack));
    });
}

TEST_F(MediaSessions, PositionRateAndSeeks) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        ASSERT_EQ(evaluate("playing(long)"), "true");
        ASSERT_TRUE(
            wait_player([](const MediaPlayerState& s) { return s.status == PlaybackStatus::Playing; }));
        // The element's rate.
        ASSERT_EQ(evaluate("long.playbackRate = 2, true"), "true");
        auto state = wait_player([](const MediaPlayerState& s) { return s.rate == 2.0; });
        EXPECT_TRUE(state && state->rate == 2.0) << describe(state);
        // A seek by the page: a state marked seeked at the new position.
        const std::size_t before = states().size();
        ASSERT_EQ(evaluate("long.currentTime = 20, true"), "true");
        // Searches the history because the seeked mark belongs to a single state: a later update
        // may already have replaced it by the time player() is asked.
        ASSERT_TRUE(eventually([&] {
            const auto all = states();
            for (std::size_t i = before; i < all.size(); ++i)
                if (all[i] && all[i]->seeked)
                    return true;
            return false;
        }));
        state = player();
        ASSERT_TRUE(state);
        // The track goes on playing at rate 2, so the position is only bounded: it starts at 20 s,
        // and the upper limit of 30 s leaves 5 s of real time for the checks.
        EXPECT_GE(state->position_us, 20'000'000);
        EXPECT_LT(state->position_us, 30'000'000);
        // Playing moves the position without any state marked seeked.
        const std::size_t after_seek = states().size();
        // At rate 2 the position moves about 5 s during this pause. That advance agrees with the
        // rate, so it must not be taken for a seek.
        std::this_thread::sleep_for(2500ms);
        const auto all = states();
        for (std::size_t i = after_seek; i < all.size(); ++i)
            EXPECT_FALSE(all[i] && all[i]->seeked) << i;

        // The position state overrides the element's; a jump in it is a seek too; cleared, the element's
        // again.
        ASSERT_EQ(evaluate("navigator.mediaSession.setPositionState({duration: 300, position: 100, "
                           "playbackRate: 1.5}), true"),
                  "true");
        // 300 s can only come from the position state, as the element's track has 60.
        state = wait_player([](const MediaPlayerState& s) { return s.length_us == 300'000'000; });
        ASSERT_TRUE(state && state->length_us == 300'000'000) << describe(state);
        EXPECT_EQ(state->rate, 1.5);
        EXPECT_GE(state->position_us, 100'000'000);
        const std::size_t before_jump = states().size();
        ASSERT_EQ(evaluate("navigator.mediaSession.setPositionState({duration: 300, position: 250, "
                           "playbackRate: 1.5}), true"),
                  "true");
        // From 100 s at rate 1.5, playing would need 100 s to reach 250, far beyond the 20 s wait.
        // Arriving in time means that the jump was taken over.
        state = wait_player([](const MediaPlayerState& s) { return s.position_us >= 250'000'000; });
        ASSERT_TRUE(state) << describe(state);
        bool seeked = false;
        // Read after the new position was seen, so the state that brought it is already in the
        // history and no further wait is needed.
        const auto jumped = states();
        for (std::size_t i = before_jump; i < jumped.size(); ++i)
            seeked = seeked || (jumped[i] && jumped[i]->seeked);
        EXPECT_TRUE(seeked);
        ASSERT_EQ(evaluate("navigator.mediaSession.setPositionState(), true"), "true");
        state = wait_player([](const MediaPlayerState& s) { return s.length_us == 60'000'000; });
        // Length and rate both fall back together, to the file's 60 s and the playbackRate of 2
        // set at the start.
        EXPECT_TRUE(state && state->length_us == 60'000'000 && state->rate == 2.0) << describe(state);
    });
}

TEST_F(MediaSessions, ThePlayerGoesWithItsDocument) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        ASSERT_EQ(
            evaluate(
                "navigator.mediaSession.metadata = new MediaMetadata({title: 'Leaving'}), playing(long)"),
            "true");
        ASSERT_TRUE(
            wait_player([](const MediaPlayerState& s) { return s.status == PlaybackStatus::Playing; }));
        // The navigation is put off with setTimeout so that evaluate() gets its answer before the
        // document begins to go.
        ASSERT_EQ(evaluate("setTimeout(() => location.href = '/other'), true"), "true");
        ASSERT_TRUE(wait_loaded(server.origin() + "/other"));
        EXPECT_TRUE(eventually([&] { return !player(); }));
        // The removal is an entry of its own in the history, and the latest one. The history
        // cannot be empty here, as a playing player was seen above.
        EXPECT_EQ(states().back(), std::nullopt);
        // The next document's own session makes a player of its own.
        ASSERT_EQ(evaluate("navigator.mediaSession.metadata = new MediaMetadata({title: 'Arrived'}), true"),
                  "true");
        auto state = wait_player([](const MediaPlayerState& s) { return s.title == "Arrived"; });
        EXPECT_TRUE(state) << describe(state);
    });
}

TEST_F(MediaSessions, AFramesMediaDoesNotCount) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        // One frame from another site and one from the page's own origin, since being in a frame
        // is what excludes media, not the origin. The first frame stays in place while the second
        // is added.
        for (const std::string& origin : {server.other_origin(), server.origin()}) {
            ASSERT_EQ(evaluate("new Promise((resolve) => { addEventListener('message', (e) => "
                               "resolve(e.data), {once: true});"
                               " const frame = document.createElement('iframe'); frame.allow = 'autoplay';"
                               " frame.src = '" +
                               origin + "/framed'; document.body.append(frame); })"),
                      "\"framed true\"")
                << origin;
        }
        // Both frames have reported that they are playing, so this gives a wrongly made player
        // time to appear.
        std::this_thread::sleep_for(1s);
        // An empty history is stronger than having no player now: none was made at any moment
        // since the window opened.
        EXPECT_TRUE(states().empty()) << describe(player());
    });
}

TEST_F(MediaSessions, WhatPagesSendIsBounded) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_page());
        // A title of 100,000 code points (two UTF-16 units each), an artist whose cut falls inside a pair,
        // an artwork address of 5 KiB beside a usable one.
        ASSERT_EQ(evaluate(R"((navigator.mediaSession.metadata = new MediaMetadata({
            title: '\u{1F3B5}'.repeat(100000), artist: 'a' + '\u{1F3B5}'.repeat(1000), album: 'é'.repeat(5000),
            artwork: [{src: '/art.png'}, {src: '/long-address?' + 'x'.repeat(5000)}]}), true))"),
                  "true");
        // Waiting for the artwork also shows that the overlong address beside it did not spoil the
        // usable one.
        auto state = wait_player([](const MediaPlayerState& s) { return !s.art_url.empty(); });
        ASSERT_TRUE(state) << describe(state);
        // The limit is 1000 UTF-16 units. This character takes two units, so 500 remain, which is
        // 2000 bytes in UTF-8.
        std::string note;
        for (int i = 0; i < 500; ++i)
            note += "\xF0\x9F\x8E\xB5";
        EXPECT_EQ(state->title, note);
        // The leading "a" takes one unit and 499 pairs take 998, making 999. The next pair would
        // cross the limit, so it is dropped whole instead of leaving half a character.
        EXPECT_EQ(state->artists, std::vector<std::string>{"a" + note.substr(0, 499 * 4)});
        // This letter is a single UTF-16 unit but two bytes in UTF-8: 1000 letters remain, which
        // would not be so if the limit counted bytes.
        std::string accented;
        for (int i = 0; i < 1000; ++i)
            accented += "\xC3\xA9";
        EXPECT_EQ(state->album, accented);
        EXPECT_EQ(read_file(state->art_url.substr(7)), pixel());
        // The page's own metadata is whole.
        EXPECT_EQ(evaluate("navigator.mediaSession.metadata.title.length"), "200000");
    });
}

// The pieces without an engine.
TEST(MediaSessionPieces, ReportsArtworkAndState) {
    using namespace platform::chromium;
    // `expected` is the index of the entry in `sizes` that should be picked.
    struct Pick {
        std::vector<std::string> sizes;
        std::size_t expected;
    };
    // The cases fix the ranking: "any" beats 1024x1024, an entry counts by its largest size (512
    // beats 256), and a size that cannot be read counts as none. Among equals the last one wins,
    // so two empty sizes give index 1. A capital X is accepted, but "x96" and "96x" are not sizes.
    for (const Pick& c : std::vector<Pick>{
             {{"", ""}, 1},
             {{"64x64", "16x16"}, 0},
             {{"16x16 512x512", "256x256"}, 0},
             {{"any", "1024x1024"}, 0},
             {{"96x96", "bogus", ""}, 0},
             {{"96X96", "x96", "96x"}, 0},
         }) {
        std::vector<MediaArtwork> artwork;
        // The address ends in the entry's index, so the picked address tells which entry won.
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            artwork.push_back({"http://a.test/" + std::to_string(i), c.sizes[i], ""});
        auto picked = pick_artwork(artwork);
        ASSERT_TRUE(picked);
        EXPECT_EQ(picked->src, "http://a.test/" + std::to_string(c.expected)) << c.sizes.front();
    }
    EXPECT_FALSE(pick_artwork({}));

    // Escaping works on the UTF-8 bytes, which is why one accented letter becomes %C3%A7. The #
    // must be escaped or the rest would read as a fragment, while the slashes stay as separators.
    EXPECT_EQ(file_url("/home/a b/ça/x#1.png"), "file:///home/a%20b/%C3%A7a/x%231.png");
    // The limit counts code points: three are kept, though they take 7 bytes and 4 UTF-16 units.
    EXPECT_EQ(cut_utf8("aé\xF0\x9F\x8E\xB5z", 3), "aé\xF0\x9F\x8E\xB5");

    EXPECT_FALSE(parse_media_report("not json"));
    EXPECT_FALSE(parse_media_report("[1]"));
    // Two kinds of nothing are kept apart: text that is no valid report gives no result, while
    // "null" is a valid report that says there is no player.
    auto none = parse_media_report("null");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->player);
    // Mixes good values with bad ones: the unknown action "dance", a volume above 1 and a null
    // duration must not make the whole report fail.
    auto report = parse_media_report(
        R"({"metadata":{"title":"T","artist":"A","album":"B","artwork":[]},"state":"none","actions":["play","dance","setvolume"],)"
        R"("position":null,"media":{"status":"ended","position":3,"duration":null,"rate":1,"volume":2,"src":"x"},"seeks":2})");
    ASSERT_TRUE(report);
    const MediaPlayerState state = media_player_state(*report, "7", "");
    EXPECT_EQ(state.track_id, "7");
    EXPECT_EQ(state.status, PlaybackStatus::Stopped);
    // The page gave no position state, so the element's 3 seconds are used.
    EXPECT_EQ(state.position_us, 3'000'000);
    EXPECT_EQ(state.length_us, std::nullopt);
    // The reported 2 is held to the top of the range.
    EXPECT_EQ(state.volume, 1.0);
    EXPECT_TRUE(state.actions & media_action_bit(MediaAction::SetVolume)) << "media plays: the defaults";
    auto handlers_only =
        parse_media_report(R"({"metadata":null,"state":"playing","actions":["nexttrack","setvolume"],)"
                           R"("position":{"duration":10,"position":12,"rate":1},"media":null,"seeks":0})");
    ASSERT_TRUE(handlers_only);
    const MediaPlayerState handled = media_player_state(*handlers_only, "1", "");
    // "setvolume" is no action a page can claim through its handlers; without media, only next
    // track is left.
    EXPECT_EQ(handled.actions, media_action_bit(MediaAction::NextTrack));
    EXPECT_EQ(handled.status, PlaybackStatus::Playing);
    // 12 s in a track of 10 s becomes 10,000,000 microseconds.
    EXPECT_EQ(handled.position_us, 10'000'000) << "held within the length";
    // Without metadata the list is empty, not a list holding one empty name.
    EXPECT_EQ(handled.artists, std::vector<std::string>{});
}

} // namespace
} // namespace orv::testing
