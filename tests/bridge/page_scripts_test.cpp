/*
 * Runs the bridge's page scripts in a real headless Chromium and checks what a page sees and what
 * it sends. A typical test turns a set of values into scripts, loads them with the host bridge and
 * transport into a fresh page, then probes that page with JavaScript whose result comes back as
 * JSON text and is compared literally. Calls to invoke leave the page as IPC requests that the
 * harness holds, so a test can inspect one and then answer it, fail it or let auto_reply answer.
 * The page must be opened before anything is evaluated, and an answer must be sent before the
 * outcome of a call is awaited.
 */
#include "page_harness.h"
#include "support/json_writer.h"

#include <gtest/gtest.h>
#include <optional>

namespace orv {
namespace {

using testing::IpcReply;
using testing::IpcRequest;
using testing::ok_json_reply;
using testing::PageHarness;

// Pasted in front of member names to build expressions. Being a string_view, it has to be wrapped
// in std::string before + can join it to other text.
constexpr std::string_view internals = "window.__FENRA_INTERNALS__";

// The baseline that tests start from. Fields other than the two labels keep their defaults, so a
// test changes just the setting it is about.
PageScriptValues main_window() {
    PageScriptValues values;
    values.window_label = "main";
    values.webview_label = "main";
    return values;
}

// The outcome of the promise in window.__call: {"resolved": value} or {"rejected": value}, with an
// ArrayBuffer shown as {"bytes": [...]}.
constexpr std::string_view call_outcome = "window.__call.then((v) => ({ resolved: v instanceof ArrayBuffer ? "
                                          "{ bytes: Array.from(new Uint8Array(v)) } : v }),"
                                          " (e) => ({ rejected: e }))";

// GoogleTest builds a new fixture for each test, so each one gets its own builder, key and engine.
// Within a test, open may be called repeatedly, and each call loads a new page in the same engine.
class PageScriptsTest : public ::testing::Test {
  protected:
    // The asserts here are fatal, and GoogleTest skips the test body after a fatal failure in
    // SetUp. Tests can therefore use builder_ and the engine without checking them again.
    void SetUp() override {
        auto built = ShellBuilder::create();
        ASSERT_TRUE(built.has_value()) << built.error().message;
        builder_.emplace(std::move(*built));
        auto started = harness_.start();
        ASSERT_TRUE(started.has_value()) << started.error().message;
    }

    // Reads the key from the same builder that open_with passes to bridge_scripts, so it equals
    // the one the loaded page sends.
    std::string key() const { return std::string(builder_->invoke_key.reveal_for_script()); }

    // A failed ASSERT returns from this helper only, not from the test that called it. Callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE so that they stop too instead of evaluating in a
    // page that never loaded.
    void open_with(const PageScripts& page, std::vector<std::string> preludes = {}) {
        auto opened = harness_.open(testing::bridge_scripts(*builder_, page, std::move(preludes)));
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
    }
    // The usual way in: values become scripts, which open_with loads. Tests that need to alter the
    // generated scripts first call page_initialization_scripts themselves and go to open_with
    // directly.
    void open(const PageScriptValues& values = main_window(), std::vector<std::string> preludes = {}) {
        auto page = page_initialization_scripts(values);
        ASSERT_TRUE(page.has_value()) << page.error().message;
        open_with(*page, std::move(preludes));
    }

    // Returns the JSON text of the value, so a JavaScript string comes back with its quotes, as in
    // "survived" including the quote marks. A failure is recorded without stopping the test, and
    // the text returned for it is not valid JSON, so it matches no expected result.
    std::string eval(std::string_view expression, bool await_promise = false) {
        auto value = harness_.evaluate(expression, await_promise);
        EXPECT_TRUE(value.has_value()) << (value ? "" : value.error().message) << "\nin: " << expression;
        return value ? *value : "<failed>";
    }

    // Starts `invoke_expression` as window.__call and returns the IPC request it makes.
    IpcRequest start_call(std::string_view invoke_expression) {
        // The count taken before the call is also the index of the request it will add. With 2
        // requests already recorded, the wait is for 3 and the new one is at index 2.
        const std::size_t before = harness_.ipc_requests.size();
        // The trailing 0 makes the script's value a plain number, not the promise, which is still
        // pending at this point. The promise stays in window.__call for outcome to await later.
        eval("window.__call = " + std::string(invoke_expression) + "; 0");
        auto arrived = harness_.wait_for_ipc_requests(before + 1);
        EXPECT_TRUE(arrived.has_value()) << "no IPC request from " << invoke_expression;
        // Hands back a copy, so the caller's request stays valid when later requests make the
        // vector grow.
        return arrived ? harness_.ipc_requests[before] : IpcRequest{};
    }
    // Waits for the promise of the latest start_call. Since call_outcome handles rejection as
    // well, a rejected call arrives as an ordinary value and does not count as a failed
    // evaluation. The call must have been answered, or be answered by auto_reply, for this to
    // finish.
    std::string outcome() { return eval(call_outcome, true); }

    // Optional because creating a builder can fail; SetUp fills it before any test body runs.
    std::optional<ShellBuilder> builder_;
    PageHarness harness_;
};

TEST_F(PageScriptsTest, PublishedMembersAreReadOnlyHiddenAndPermanent) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The script collects the name of every member that breaks a rule, so an empty list is the
    // pass and a failure says which member and how. Each member is attacked twice: in sloppy mode
    // a write or delete is silently ignored and the value must be unchanged, while in strict mode
    // both must throw, and reaching the push after them is the fault.
    const std::string faults = eval(R"((() => {
      const I = window.__FENRA_INTERNALS__;
      const checks = [
        [window, ['isFenra', '__FENRA_INTERNALS__', '__internal_unstable_listeners_function_id__',
                  '__FENRA_EVENT_PLUGIN_INTERNALS__']],
        [I, ['plugins', 'postMessage', 'metadata', '__FENRA_PATTERN__', 'ipc', 'convertFileSrc',
             'transformCallback', 'unregisterCallback', 'runCallback', 'callbacks', 'invoke']],
        [I.plugins, ['path']],
      ];
      const faults = [];
      for (const [object, names] of checks) {
        for (const name of names) {
          const d = Object.getOwnPropertyDescriptor(object, name);
          if (!d) { faults.push(name + ' missing'); continue; }
          if (d.writable !== false || d.enumerable || d.configurable) faults.push(name + ' flags');
          const before = object[name];
          object[name] = 'replaced';
          delete object[name];
          if (object[name] !== before) faults.push(name + ' changed');
          try { (function () { 'use strict'; object[name] = 'replaced'; })(); faults.push(name + ' strict write'); }
          catch (e) {}
          try { (function () { 'use strict'; delete object[name]; })(); faults.push(name + ' strict delete'); }
          catch (e) {}
        }
      }
      return faults;
    })())");
    EXPECT_EQ(faults, "[]");
    // Object.keys lists enumerable properties only, so the empty list shows that the globals stay
    // out of a page's enumeration of window even though isFenra reads as true.
    EXPECT_EQ(eval("[isFenra, Object.keys(window).filter((n) => /FENRA|isFenra|listeners/.test(n))]"),
              "[true,[]]");
    // A read-only property fixes which object it refers to, not that object's contents. The write
    // to sep must therefore take effect, unlike the writes to plugins itself above.
    EXPECT_EQ(eval(std::string(internals) + ".plugins.path.sep = 'x'; " + std::string(internals) +
                   ".plugins.path.sep"),
              R"("x")")
        << "the objects that members hold stay ordinary objects";
}

TEST_F(PageScriptsTest, AnInternalsObjectThatExistsIsReusedWithItsMembers) {
    ASSERT_NO_FATAL_FAILURE(
        open(main_window(), {"window.__FENRA_INTERNALS__ = { plugins: { mine: 1 }, existing: 'kept' };"}));
    // Values from the prelude (kept and 1) must stand beside the bridge's own members. Seeing path
    // next to mine shows that the existing plugins object was extended too, not swapped for a new
    // one.
    EXPECT_EQ(eval(R"((() => { const I = window.__FENRA_INTERNALS__;
      return [I.existing, I.plugins.mine, I.plugins.path.delimiter, typeof I.postMessage, typeof I.invoke,
              I.metadata.currentWindow.label, isFenra]; })())"),
              R"(["kept",1,":","function","function","main",true])");
}

TEST_F(PageScriptsTest, AFreshInternalsObjectStartsWithOnlyTheBridgeMembers) {
    ASSERT_NO_FATAL_FAILURE(open());
    // getOwnPropertyNames includes non-enumerable members and gives string keys in the order they
    // were created. The expected list therefore pins the order of definition as well as the set,
    // and adding or moving a member in the scripts means changing it.
    EXPECT_EQ(eval(std::string("Object.getOwnPropertyNames(") + std::string(internals) + ")"),
              R"(["plugins","postMessage","metadata","__FENRA_PATTERN__","ipc","convertFileSrc",)"
              R"("transformCallback","unregisterCallback","runCallback","callbacks","invoke"])");
    EXPECT_EQ(eval(std::string("Object.getOwnPropertyNames(") + std::string(internals) + ".plugins)"),
              R"(["path"])");
}

TEST_F(PageScriptsTest, MetadataNamesTheWindowAndTheWebview) {
    struct Case {
        std::string window_label;
        std::string webview_label;
    };
    // The second window label holds both kinds of quotes, a backslash and a piece of script. Were
    // it pasted into the bootstrap unescaped, it would end the string literal and run the throw.
    // The webview label covers non-ASCII text, and the two differ so that a swap would show.
    const Case cases[] = {
        {"main", "main"},
        {R"(it's "quoted" \ '); throw 1; (')", "ünï/ラベル:_-"},
    };
    for (const auto& c : cases) {
        PageScriptValues values;
        values.window_label = c.window_label;
        values.webview_label = c.webview_label;
        ASSERT_NO_FATAL_FAILURE(open(values));
        EXPECT_EQ(eval(std::string(internals) + ".metadata"),
                  R"({"currentWindow":{"label":)" + json_string(c.window_label) +
                      R"(},"currentWebview":{"label":)" + json_string(c.webview_label) + "}}");
    }
}

TEST_F(PageScriptsTest, PatternIsFrozenThroughoutAndIpcIsAFrozenFunction) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(eval(R"((() => { const I = window.__FENRA_INTERNALS__;
      return [I.__FENRA_PATTERN__, Object.isFrozen(I.__FENRA_PATTERN__), typeof I.ipc, Object.isFrozen(I.ipc)]; })())"),
              R"([{"pattern":"brownfield"},true,"function",true])");

    // The default pattern is a flat object, which cannot show whether freezing goes deeper. A
    // second page is loaded with a nested one in its place.
    auto page = page_initialization_scripts(main_window());
    ASSERT_TRUE(page.has_value());
    auto nested =
        main_bootstrap_script(main_window(), R"({"pattern":"brownfield","a":{"b":{"list":[1,{"c":null}]}}})");
    ASSERT_TRUE(nested.has_value()) << nested.error().message;
    // Swaps the regenerated bootstrap in for the default one. The index must stay that of the main
    // bootstrap script in after_transport; if the order of those scripts changes, this line has to
    // follow.
    page->after_transport[1] = *nested;
    ASSERT_NO_FATAL_FAILURE(open_with(*page));
    // Object.isFrozen looks at one object only, so each level is asked separately, including the
    // array and the object inside it.
    EXPECT_EQ(eval(R"((() => { const P = window.__FENRA_INTERNALS__.__FENRA_PATTERN__;
      return [P, P.a, P.a.b, P.a.b.list, P.a.b.list[1]].map((o) => Object.isFrozen(o)); })())"),
              "[true,true,true,true,true]");
}

TEST_F(PageScriptsTest, ObjectPrototypeIsFrozenOnlyWhenTheSettingAsks) {
    for (bool lock : {false, true}) {
        PageScriptValues values = main_window();
        values.lock_object_prototype = lock;
        ASSERT_NO_FATAL_FAILURE(open(values));
        // The check on invoke shows that the scripts still install completely when
        // Object.prototype is frozen, not just that the freeze happened.
        EXPECT_EQ(eval("[Object.isFrozen(Object.prototype), typeof window.__FENRA_INTERNALS__.invoke]"),
                  std::string("[") + (lock ? "true" : "false") + R"(,"function"])");
    }
}

TEST_F(PageScriptsTest, PathModulePublishesThePlatformsSeparatorAndDelimiter) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(eval(std::string(internals) + ".plugins.path"), R"({"sep":"/","delimiter":":"})");
    PageScriptValues windows = main_window();
    windows.path_style = windows_path_style;
    ASSERT_NO_FATAL_FAILURE(open(windows));
    // The expected text is JSON inside a raw literal, so the two backslashes stand for the single
    // one that the page holds.
    EXPECT_EQ(eval(std::string(internals) + ".plugins.path"), R"({"sep":"\\","delimiter":";"})");
}

TEST_F(PageScriptsTest, ConvertFileSrcEncodesTheWholePathAsOneSegment) {
    struct Case {
        std::string_view os_name;
        bool use_https;
        std::string_view call;
        std::string_view expected;
    };
    // Separators are encoded along with everything else, so '/a/b?c#d' becomes %2Fa%2Fb%3Fc%23d
    // and neither ? nor # starts a query or fragment. The doubled backslashes are JavaScript
    // escapes: the page passes C:\Users, and each backslash comes out as %5C. The second argument
    // replaces the default asset scheme, and on Windows use_https changes only the http part.
    const Case cases[] = {
        {"windows", false, R"(convertFileSrc('C:\\Users\\a b\\x.mp3'))",
         R"("http://asset.localhost/C%3A%5CUsers%5Ca%20b%5Cx.mp3")"},
        {"windows", false, R"(convertFileSrc('plugin:window|title', 'ipc'))",
         R"("http://ipc.localhost/plugin%3Awindow%7Ctitle")"},
        {"windows", false, R"(convertFileSrc('/a/b?c#d'))", R"("http://asset.localhost/%2Fa%2Fb%3Fc%23d")"},
        {"windows", true, R"(convertFileSrc('C:\\Users\\a b\\x.mp3'))",
         R"("https://asset.localhost/C%3A%5CUsers%5Ca%20b%5Cx.mp3")"},
        // Other systems' engines load a scheme of the shell's own directly.
        {"linux", false, R"(convertFileSrc('/home/a b/x.mp3'))",
         R"("asset://localhost/%2Fhome%2Fa%20b%2Fx.mp3")"},
    };
    // The system and the protocol are fixed when the scripts are generated, so every case needs
    // its own page.
    for (const auto& c : cases) {
        PageScriptValues values = main_window();
        values.os_name = c.os_name;
        values.use_https = c.use_https;
        ASSERT_NO_FATAL_FAILURE(open(values));
        EXPECT_EQ(eval(std::string(internals) + "." + std::string(c.call)), c.expected)
            << c.os_name << (c.use_https ? " https " : " http ") << c.call;
    }
}

TEST_F(PageScriptsTest, CallbackRegistryRunsOnceCallbacksOnceAndKeepsTheOthers) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The callback run with 1 and the one run with 2 and 3 give the three entries in seen.
    // Afterwards only the second is still registered, hence [false,true,false]. An id registered
    // without a function can be run and is then dropped like any one-time callback, adding nothing
    // to seen. Unregistering an unknown id must not throw, or the script would never reach its
    // return.
    EXPECT_EQ(eval(R"((() => {
      const I = window.__FENRA_INTERNALS__;
      const seen = [];
      const once = I.transformCallback((d) => seen.push(['once', d]), true);
      const many = I.transformCallback((d) => seen.push(['many', d]));
      const bare = I.transformCallback(undefined, true);
      const ids = [once, many, bare].every((id) => Number.isInteger(id) && id >= 0 && id <= 0xffffffff);
      I.runCallback(once, 1); I.runCallback(many, 2); I.runCallback(many, 3); I.runCallback(bare, 4);
      const after = [once, many, bare].map((id) => I.callbacks.has(id));
      I.unregisterCallback(many);
      I.unregisterCallback(12345);
      return [ids, seen, after, I.callbacks.has(many), I.callbacks instanceof Map];
    })())"),
              R"([true,[["once",1],["many",2],["many",3]],[false,true,false],false,true])");
}

// Ids are random; one that a registered callback has already is drawn again, so that no call takes
// another's place. The page's random source is made to repeat itself here.
TEST_F(PageScriptsTest, ARandomIdThatIsTakenIsDrawnAgain) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The first registration takes 7. The second draws 7 twice, finds it taken each time, and
    // settles on 9. A final draws.length of 0 proves that all four values were consumed, and
    // running both ids shows that neither callback displaced the other. The real random source is
    // put back before the callbacks run.
    EXPECT_EQ(eval(R"((() => {
      const I = window.__FENRA_INTERNALS__;
      const draws = [7, 7, 7, 9];
      const real = window.crypto.getRandomValues;
      window.crypto.getRandomValues = (array) => { array[0] = draws.shift(); return array; };
      const seen = [];
      const first = I.transformCallback((d) => seen.push(['first', d]), true);
      const second = I.transformCallback((d) => seen.push(['second', d]), true);
      window.crypto.getRandomValues = real;
      I.runCallback(first, 1);
      I.runCallback(second, 2);
      return [first, second, seen, draws.length];
    })())"),
              R"([7,9,[["first",1],["second",2]],0])");
}

TEST_F(PageScriptsTest, RunCallbackWithAnUnknownIdOnlyWarns) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The value after the semicolon is reached only if runCallback returns without throwing.
    EXPECT_EQ(eval(std::string(internals) + ".runCallback(4242, {}); 'survived'"), R"("survived")");
    // Console messages reach the harness as engine events, separately from the result of the
    // evaluation, so the engine is driven until one has been recorded.
    ASSERT_TRUE(harness_.pump_until([&] { return !harness_.console.empty(); }));
    EXPECT_EQ(harness_.console[0].type, "warning");
    ASSERT_EQ(harness_.console[0].args.size(), 1u);
    EXPECT_EQ(harness_.console[0].args[0],
              "[FENRA] Couldn't find callback id 4242. This can happen when the page was "
              "reloaded while the native side was still running an asynchronous "
              "operation.");
}

TEST_F(PageScriptsTest, InvokeWithoutPayloadPostsAnEmptyJsonObjectWithTheCallHeaders) {
    ASSERT_NO_FATAL_FAILURE(open());
    const IpcRequest request = start_call(std::string(internals) + ".invoke('plugin:test|echo')");
    // The command is encoded as a single path segment: the colon becomes %3A and the bar %7C.
    EXPECT_EQ(request.url, "http://ipc.localhost/plugin%3Atest%7Cecho");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Fenra-Invoke-Key"), key());
    const auto callback = request.header("Fenra-Callback");
    const auto error = request.header("Fenra-Error");
    ASSERT_TRUE(callback && error);
    EXPECT_NE(*callback, *error);
    // The registry's keys are numbers while the headers are text. Both sides are ordered as text,
    // because sort compares strings and so does std::min on std::string: 10 comes before 9 on
    // either side. Equality also shows that the call registered exactly these two callbacks.
    EXPECT_EQ(eval("Array.from(" + std::string(internals) + ".callbacks.keys()).map(String).sort()"),
              "[" + json_string(std::min(*callback, *error)) + "," +
                  json_string(std::max(*callback, *error)) + "]");
}

TEST_F(PageScriptsTest, CallerHeadersTravelButTheBridgeHeadersWin) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The caller tries to set three headers that the bridge owns, one of them in lower case, since
    // header names ignore case and must be overridden in any spelling. X-Custom clashes with
    // nothing and passes through.
    const IpcRequest request = start_call(
        std::string(internals) + ".invoke('plugin:test|echo', { a: 1 }, { headers: { 'X-Custom': 'kept',"
                                 " 'Fenra-Callback': 'mine', 'content-type': 'text/plain',"
                                 " 'Fenra-Invoke-Key': 'forged' } })");
    EXPECT_EQ(request.body, R"({"a":1})");
    EXPECT_EQ(request.header("X-Custom"), "kept");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Fenra-Invoke-Key"), key());
    const auto callback = request.header("Fenra-Callback");
    ASSERT_TRUE(callback.has_value());
    // The id is pasted as a bare number because Map lookup does not convert types; a quoted id
    // would not be found.
    EXPECT_EQ(eval(std::string(internals) + ".callbacks.has(" + *callback + ")"), "true") << *callback;
}

TEST_F(PageScriptsTest, ReplySettlesTheCallByItsResponseHeaderAndContentType) {
    struct Case {
        std::string_view name;
        IpcReply reply;
        std::string_view outcome;
    };
    // Status alone does not decide the result: the refusal has status 200 and rejects because of
    // its Fenra-Response header. The failure with status 500 carries no such header and rejects
    // with its text. In the last case only text/plain, the part before the comma, counts, so the
    // body stays a string although it would parse as JSON.
    const Case cases[] = {
        {"json success", ok_json_reply(R"({"a":[1,"x"]})"), R"({"resolved":{"a":[1,"x"]}})"},
        {"refusal",
         {200, {{"Fenra-Response", "error"}, {"Content-Type", "application/json"}}, R"("not allowed")"},
         R"({"rejected":"not allowed"})"},
        {"request failure",
         {500, {{"Content-Type", "text/plain"}}, "failed to acquire webview reference"},
         R"({"rejected":"failed to acquire webview reference"})"},
        {"raw bytes",
         {200,
          {{"Fenra-Response", "ok"}, {"Content-Type", "application/octet-stream"}},
          std::string("\x01\x02\xff", 3)},
         R"({"resolved":{"bytes":[1,2,255]}})"},
        {"type before the first comma",
         {200, {{"Fenra-Response", "ok"}, {"Content-Type", "text/plain,application/json"}}, R"({"a":1})"},
         R"({"resolved":"{\"a\":1}"})"},
    };
    ASSERT_NO_FATAL_FAILURE(open());
    for (const auto& c : cases) {
        const IpcRequest request = start_call(std::string(internals) + ".invoke('plugin:test|echo')");
        // The ids are read from the request itself and joined into an array literal, so the same
        // check can run before and after the reply.
        const std::string ids = *request.header("Fenra-Callback") + ", " + *request.header("Fenra-Error");
        const std::string registered =
            "[" + ids + "].map((id) => " + std::string(internals) + ".callbacks.has(id))";
        EXPECT_EQ(eval(registered), "[true,true]") << c.name;
        harness_.reply(request, c.reply);
        // Awaiting the outcome first guarantees that the call has settled, which the check on the
        // callbacks below depends on.
        EXPECT_EQ(outcome(), c.outcome) << c.name;
        EXPECT_EQ(eval(registered), "[false,false]") << c.name << ": both callbacks go once the call settles";
    }
}

TEST_F(PageScriptsTest, BinaryPayloadsTravelAsOctetStream) {
    struct Case {
        std::string_view payload;
        std::string body;
    };
    // Views must be sent as their underlying bytes, not element by element: 258 is 0x0102, which a
    // little-endian machine stores as 02 01. The bodies that begin with a zero byte are given a
    // length, since a plain literal would end there and compare as empty.
    const Case cases[] = {
        {"new Uint8Array([0, 1, 255])", std::string("\x00\x01\xff", 3)},
        {"new Uint8Array([0, 1, 255]).buffer", std::string("\x00\x01\xff", 3)},
        {"new DataView(new Uint8Array([7, 8]).buffer)", "\x07\x08"},
        {"new Uint16Array([258])", "\x02\x01"},
        // A plain array goes as the bytes it lists, not as its text form "1,2,3".
        {"[1, 2, 3]", "\x01\x02\x03"},
        {"[]", ""},
    };
    ASSERT_NO_FATAL_FAILURE(open());
    // Requests are still recorded when they are answered automatically, which start_call needs in
    // order to return them.
    harness_.auto_reply = [](const IpcRequest&) { return ok_json_reply("null"); };
    for (const auto& c : cases) {
        const IpcRequest request = start_call(std::string(internals) + ".invoke('plugin:test|bytes', " +
                                              std::string(c.payload) + ")");
        EXPECT_EQ(request.header("Content-Type"), "application/octet-stream") << c.payload;
        EXPECT_EQ(request.body, c.body) << c.payload;
        EXPECT_EQ(outcome(), R"({"resolved":null})") << c.payload;
    }
}

TEST_F(PageScriptsTest, JsonPayloadsAreEncodedWithTheReplacer) {
    struct Case {
        std::string_view payload;
        std::string_view body;
    };
    // Maps become objects, at any depth tried here, and Uint8Array and ArrayBuffer become lists of
    // numbers. Int8Array gets no such treatment and keeps the form JSON.stringify gives it,
    // {"0":-1}. An object with a __FENRA_TO_IPC_KEY__ method is replaced by what that method
    // returns, even when it is the whole payload. An explicit null is sent as null, whereas an
    // omitted payload is sent as {}.
    const Case cases[] = {
        {"{ map: new Map([['a', 1], ['b', new Map([['c', new Uint8Array([9])]])]]), bytes: new "
         "Uint8Array([1, 2]),"
         " buffer: new Uint8Array([3, 4]).buffer, custom: { __FENRA_TO_IPC_KEY__() { return { channel: 7 }; "
         "} },"
         " plain: { n: null, s: 'x', list: [1, 'two', true] }, signed: new Int8Array([-1]) }",
         R"({"map":{"a":1,"b":{"c":[9]}},"bytes":[1,2],"buffer":[3,4],"custom":{"channel":7},)"
         R"("plain":{"n":null,"s":"x","list":[1,"two",true]},"signed":{"0":-1}})"},
        {"new Map([['k', 'v']])", R"({"k":"v"})"},
        {"{ __FENRA_TO_IPC_KEY__: () => '__CHANNEL__:5' }", R"("__CHANNEL__:5")"},
        {"'text'", R"("text")"},
        {"null", "null"},
    };
    ASSERT_NO_FATAL_FAILURE(open());
    harness_.auto_reply = [](const IpcRequest&) { return ok_json_reply("null"); };
    for (const auto& c : cases) {
        const IpcRequest request = start_call(std::string(internals) + ".invoke('plugin:test|json', " +
                                              std::string(c.payload) + ")");
        EXPECT_EQ(request.header("Content-Type"), "application/json") << c.payload;
        EXPECT_EQ(request.body, c.body) << c.payload;
    }
}

TEST_F(PageScriptsTest, AFailedSchemeCallIsSentAgainByMessageAndLaterCallsFollow) {
    enum class Failure { invalid_json_reply, network_error };
    // Both rounds use the same harness, and the checks on the first message, on two messages and
    // on one request all count from the open at the top of the round. They hold only if opening a
    // page starts those records afresh.
    for (Failure failure : {Failure::invalid_json_reply, Failure::network_error}) {
        SCOPED_TRACE(failure == Failure::invalid_json_reply ? "invalid JSON reply" : "network error");
        ASSERT_NO_FATAL_FAILURE(open());
        const IpcRequest request =
            start_call(std::string(internals) +
                       ".invoke('plugin:test|echo', { n: 1 }, { headers: { 'X-Custom': 'kept' } })");
        // One failure is a reply that arrives marked as a success but cannot be parsed, the other
        // a request that gets no reply at all. Both must lead to the same fallback.
        if (failure == Failure::invalid_json_reply)
            harness_.reply(request, ok_json_reply("{not json"));
        else
            harness_.fail_request(request);
        ASSERT_TRUE(harness_.pump_until([&] { return !harness_.host_messages.empty(); }));

        ASSERT_FALSE(harness_.console.empty());
        EXPECT_EQ(harness_.console[0].type, "warning");
        ASSERT_EQ(harness_.console[0].args.size(), 2u);
        EXPECT_EQ(harness_.console[0].args[0],
                  "IPC custom protocol failed, Fenra will now use the postMessage interface instead");
        const std::string callback = *request.header("Fenra-Callback");
        const std::string error = *request.header("Fenra-Error");
        // The repeated call carries the callback ids of the failed request, so an answer to the
        // message settles the promise the caller already holds. The caller's headers and payload
        // survive, and the key travels in the message body because a posted message has no
        // headers.
        EXPECT_EQ(harness_.host_messages[0],
                  R"({"cmd":"plugin:test|echo","callback":)" + callback + R"(,"error":)" + error +
                      R"(,"options":{"headers":{"X-Custom":"kept"},"customProtocolIpcBlocked":true})"
                      R"(,"payload":{"n":1},"__FENRA_INVOKE_KEY__":)" +
                      json_string(key()) + "}");

        // The native side answers a posted message by running the callback script in the page.
        eval(std::string(internals) + ".runCallback(" + callback + ", 'answer')");
        EXPECT_EQ(outcome(), R"({"resolved":"answer"})");

        // start_call would not work here: it waits for an IPC request, and this call must not make
        // one.
        eval("window.__call = " + std::string(internals) +
             ".invoke('plugin:test|bytes', new Uint8Array([1, 2])); 0");
        ASSERT_TRUE(harness_.pump_until([&] { return harness_.host_messages.size() == 2; }));
        // A message is JSON text, so the bytes appear as the list [1,2] instead of an octet
        // stream. With no headers given by the caller, options holds the blocked flag alone.
        EXPECT_NE(
            harness_.host_messages[1].find(R"("options":{"customProtocolIpcBlocked":true},"payload":[1,2],)"),
            std::string::npos)
            << harness_.host_messages[1];
        EXPECT_EQ(harness_.ipc_requests.size(), 1u) << "the document keeps to the message route";
    }
}

TEST_F(PageScriptsTest, CallsMadeBeforeIpcExistsWaitAndGoInOrder) {
    // Holds back the definition of `ipc` until the test releases it, as if the bootstrap had not got that
    // far.
    const std::string prelude = R"((() => {
      const target = { plugins: {} };
      let held = null;
      window.__FENRA_INTERNALS__ = new Proxy(target, {
        defineProperty(object, name, descriptor) {
          if (name === 'ipc') { held = descriptor; return true; }
          return Reflect.defineProperty(object, name, descriptor);
        },
      });
      window.releaseIpc = () => Reflect.defineProperty(target, 'ipc', held);
    })();)";
    // The proxy reports success for the definition of ipc without performing it, so the bootstrap
    // carries on while the member stays missing. releaseIpc later applies the saved descriptor to
    // the real target.
    ASSERT_NO_FATAL_FAILURE(open(main_window(), {prelude}));
    harness_.auto_reply = [](const IpcRequest& request) {
        return ok_json_reply(json_string(request.command()));
    };

    EXPECT_EQ(eval(R"((() => { const I = window.__FENRA_INTERNALS__;
      window.__calls = ['plugin:test|a', 'plugin:test|b', 'plugin:test|c'].map((cmd) => I.invoke(cmd));
      return typeof I.ipc; })())"),
              R"("undefined")");
    // A message sent past `ipc` arrives while the three calls still wait.
    eval(std::string(internals) +
         ".postMessage({ cmd: 'plugin:test|sentinel', callback: 1, error: 2, payload: {} })");
    // The sentinel was posted after the three calls. If any of them had been sent without waiting,
    // it would have been recorded ahead of the sentinel, which the order check below would reveal.
    ASSERT_TRUE(harness_.wait_for_ipc_requests(1));
    eval("releaseIpc()");
    ASSERT_TRUE(harness_.wait_for_ipc_requests(4));
    // push returns the array's new length, so the evaluation yields a number and not the pending
    // promise. This call is made after the release and must land behind the three that waited.
    eval("window.__calls.push(" + std::string(internals) + ".invoke('plugin:test|d'))");
    ASSERT_TRUE(harness_.wait_for_ipc_requests(5));

    std::vector<std::string> commands;
    for (const auto& request : harness_.ipc_requests)
        commands.push_back(request.command());
    EXPECT_EQ(commands, (std::vector<std::string>{"plugin:test|sentinel", "plugin:test|a", "plugin:test|b",
                                                  "plugin:test|c", "plugin:test|d"}));
    // Each reply echoes its request's command, so matching results show that every waiting call
    // received its own answer and not a neighbour's.
    EXPECT_EQ(eval("Promise.all(window.__calls)", true),
              R"(["plugin:test|a","plugin:test|b","plugin:test|c","plugin:test|d"])");
}

TEST_F(PageScriptsTest, InvokeKeyAppearsInNoPublishedSourceOrEnumerableGlobal) {
    ASSERT_NO_FATAL_FAILURE(open());
    const IpcRequest request = start_call(std::string(internals) + ".invoke('plugin:test|echo')");
    // Without this the search below could pass simply because the key never reached the page.
    ASSERT_EQ(request.header("Fenra-Invoke-Key"), key()) << "the page does hold the key";
    // Functions are searched through their source text and other values through their JSON or
    // string form. The walk goes down a limited number of levels, two for the internals object,
    // and includes non-enumerable members. It skips members that lead back to window and getters
    // that throw. The result lists the path of each place where the key was found, so a failure
    // names the leak.
    const std::string found = eval(R"((() => {
      const key = )" + json_string(key()) +
                                   R"(;
      const found = [];
      const text = (value) => {
        if (typeof value === 'function') return Function.prototype.toString.call(value);
        try { return JSON.stringify(value) || String(value); } catch (e) { return String(value); }
      };
      const inspect = (name, value, depth) => {
        if (text(value).includes(key)) found.push(name);
        if (depth === 0 || value === null || (typeof value !== 'object' && typeof value !== 'function')) return;
        for (const member of Object.getOwnPropertyNames(value)) {
          let inner;
          try { inner = value[member]; } catch (e) { continue; }
          if (inner !== window) inspect(name + '.' + member, inner, depth - 1);
        }
      };
      inspect('internals', window.__FENRA_INTERNALS__, 2);
      inspect('ipc', window.ipc, 1);
      inspect('events', window.__FENRA_EVENT_PLUGIN_INTERNALS__, 1);
      inspect('deliver', window.__internal_unstable_listeners_function_id__, 0);
      for (const name of Object.keys(window)) inspect('window.' + name, window[name], 1);
      return found;
    })())");
    EXPECT_EQ(found, "[]");
}

TEST_F(PageScriptsTest, EventDeliveryRunsTheListedListenersInOrder) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The listener records as the native listen script leaves them.
    EXPECT_EQ(eval(R"((() => {
      const I = window.__FENRA_INTERNALS__;
      const deliver = window.__internal_unstable_listeners_function_id__;
      const seen = [];
      deliver({ event: 'ready', payload: 0 }, [3]);
      Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: Object.create(null) });
      const listeners = window.__internal_unstable_listeners_object_id__;
      Object.defineProperty(listeners, 'ready', { value: Object.create(null) });
      const listen = (id, name) => Object.defineProperty(listeners.ready, id, { configurable: true,
        value: { target: { kind: 'Any' }, handlerId: I.transformCallback((e) => seen.push([name, e.id, e.payload, e])) } });
      listen(3, 'first');
      listen(5, 'second');
      deliver({ event: 'ready', payload: { n: 1 } }, [5, 9, 3]);
      deliver({ event: 'other', payload: 2 }, [3]);
      const shared = seen[0][3] === seen[1][3];
      window.__FENRA_EVENT_PLUGIN_INTERNALS__.unregisterListener('ready', 5);
      window.__FENRA_EVENT_PLUGIN_INTERNALS__.unregisterListener('missing', 1);
      window.__FENRA_EVENT_PLUGIN_INTERNALS__.unregisterListener('ready', 77);
      deliver({ event: 'ready', payload: 'again' }, [5, 3]);
      return [seen.map((s) => s.slice(0, 3)), shared, Object.getOwnPropertyNames(listeners.ready)];
    })())"),
              R"([[["second",5,{"n":1}],["first",3,{"n":1}],["first",3,"again"]],true,["3","5"]])");
    // The listener whose callback was dropped still has its record; its delivery finds no callback.
    ASSERT_TRUE(harness_.pump_until([&] { return !harness_.console.empty(); }));
    // rfind with position 0 tests for a prefix. The id that follows is random, so only the fixed
    // start of the warning can be compared.
    EXPECT_EQ(harness_.console[0].args.at(0).rfind("[FENRA] Couldn't find callback id ", 0), 0u);
}

} // namespace
} // namespace orv
