// The engine's pure conversions: Fetch-domain requests into intercepted requests, answers into
// Fetch.fulfillRequest parameters, the base64 both directions use, and the browser's command line.
#include "platform/browser_keys.h"
#include "platform/chromium/chromium_webview.h"
#include "platform/chromium/engine_environment.h"
#include "platform/chromium/frame_records.h"
#include "platform/chromium/request_interception.h"
#include "support/call_limits.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <simdjson.h>
#include <string>
#include <vector>

namespace orv::platform::chromium {
namespace {

namespace dom = simdjson::dom;

// Each char is converted by value to an unsigned byte, so "\xff" becomes 0xff even where char is
// signed. The length comes from the view, so zero bytes inside it are kept.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    struct Case {
        std::string plain;
        std::string encoded;
    };
    // The last case traced: 00 ff fe splits into the six-bit values 0, 15, 63, 62, which is
    // "AP/+"; the two bytes left, 3e 3f, give "Pj8" and one "=". Its explicit length of 5 is
    // needed because the text starts with a zero byte, and a plain literal would make an empty
    // string.
    const std::vector<Case> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        // Bytes above 0x7f and the last two letters of the alphabet.
        {std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64_encode(bytes_of(c.plain)), c.encoded) << c.plain;
        // The decoder's result is an optional, so a refused text fails this comparison too; for ""
        // it has to be an empty vector, not nullopt.
        EXPECT_EQ(base64_decode(c.encoded), bytes_of(c.plain)) << c.encoded;
    }
}

TEST(Base64, EveryByteValueSurvivesTheRoundTrip) {
    // 7 is odd, so i * 7 modulo 256 takes all 256 values in each run of 256 indexes. 256 is one
    // more than a multiple of 3, so the three runs put each value at each position of a three-byte
    // group. The extra element makes 769 bytes, whose last group holds a single byte and needs
    // "==".
    std::vector<std::uint8_t> all(256 * 3 + 1);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

// The decoder is strict: padding may not be left off or cut short ("Zg", "Zg="), blanks and line
// feeds are not skipped, and the URL alphabet's "-" and "_" are refused although "Z-8_" has a
// valid length. Padding with no data before it is refused as well.
TEST(Base64, RefusesTextThatNoEncodingProduces) {
    for (const std::string_view text :
         {"Zg", "Zg=", "Zm9", "Zm9v!A==", "Zm 9v", "Zm9v\nYmFy", "Z-8_", "===="})
        EXPECT_EQ(base64_decode(text), std::nullopt) << text;
}

TEST(EngineHeaderBlock, LinesBecomeNameValuePairsInOrder) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string block;
        Headers expected;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"A: 1\nB: 2\n", {{"A", "1"}, {"B", "2"}}},
        // A missing last line feed and carriage returns are tolerated.
        {"A: 1\r\nB: 2", {{"A", "1"}, {"B", "2"}}},
        // Blanks and tabs around names and values go; a colon inside the value stays.
        {"Location :  http://x:8/y \t\n", {{"Location", "http://x:8/y"}}},
        {"Empty:\n", {{"Empty", ""}}},
        // Lines without a name are skipped; repeated names are kept as they come.
        {"no colon here\n: nameless\nSet-Cookie: a=1\nSet-Cookie: b=2\n\n",
         {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}},
        {"Tabbed: a\tb\n", {{"Tabbed", "a\tb"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_header_block(c.block), c.expected) << c.block;
}

// Turns JSON text into the DOM element that intercepted_request reads. The parser is a member
// because simdjson elements point into the storage of the parser that made them.
class InterceptedRequestTest : public ::testing::Test {
  protected:
    // With `body` left null, the whole body is expected in the JSON text. A second call in one
    // test parses into the same parser, which invalidates the elements of the document before it.
    Result<InterceptedRequest> convert(const std::string& json, TakenStrings* body = nullptr) {
        text_ = json;
        dom::element request;
        // simdjson's success code is zero, so false means that the text parsed. This is an EXPECT
        // because the fatal ASSERT macros only work in functions that return void.
        EXPECT_FALSE(parser_.parse(text_).get(request)) << json;
        return intercepted_request(request, body);
    }

  private:
    dom::parser parser_;
    std::string text_;
};

// "Zeta" stands before "Alpha" so that a container that sorts its keys would fail the comparison.
TEST_F(InterceptedRequestTest, KeepsMethodUrlWithFragmentAndHeadersInTheEnginesOrder) {
    auto request = convert(R"({"method":"PUT","url":"http://ipc.localhost/a?b=1","urlFragment":"#top",
        "headers":{"Zeta":"z","Content-Type":"text/plain","Alpha":"a"}})");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "PUT");
    // The fragment comes in a field of its own and is put back at the end of the URL, after the
    // query.
    EXPECT_EQ(request->url, "http://ipc.localhost/a?b=1#top");
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Zeta", "z"}, {"Content-Type", "text/plain"}, {"Alpha", "a"}};
    EXPECT_EQ(request->headers, headers);
    EXPECT_TRUE(request->body.empty());
}

TEST_F(InterceptedRequestTest, BodyComesFromEveryPostDataEntryInOrder) {
    // "AP8=" is 0x00 0xff: entries carry bytes that are not text.
    auto request = convert(R"({"method":"POST","url":"http://ipc.localhost/",
        "postData":"ignored when entries exist",
        "postDataEntries":[{"bytes":"AP8="},{"bytes":"Zm9v"},{}]})");
    ASSERT_TRUE(request);
    // "AP8=" gives two bytes and "Zm9v" three; the entry without "bytes" adds nothing and is no
    // error. The postData text leaves no trace in the result.
    EXPECT_EQ(request->body, (std::vector<std::uint8_t>{0x00, 0xff, 'f', 'o', 'o'}));
}

TEST_F(InterceptedRequestTest, BodyFallsBackToPostDataText) {
    auto request = convert(R"({"method":"POST","url":"http://ipc.localhost/","postData":"a=1&b=\u00e9"})");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->body, bytes_of("a=1&b=\xc3\xa9"));
}

// One bad entry fails the whole request, so a handler is not given a body with a piece cut out of
// it.
TEST_F(InterceptedRequestTest, ABodyThatIsNotBase64FailsTheConversion) {
    EXPECT_FALSE(
        convert(R"({"method":"POST","url":"http://ipc.localhost/","postDataEntries":[{"bytes":"%%%"}]})"));
}

// The body the connection took out of the message ("" in the JSON text) is moved from there: the entries
// where the message has them (postData holds the same bytes), postData where it has none; a body over the
// limit, whether the connection kept it or not, fails with the limit's text.
TEST_F(InterceptedRequestTest, ABodyTakenOutOfTheMessageIsMovedFromThereAndBounded) {
    // A string whose bytes were kept: its length, the bytes themselves and true.
    const auto kept = [](std::string_view text) {
        return OutOfLineString{text.size(), bytes_of(text), true};
    };
    // A string of which only the length is known: it has no bytes, and the flag is false.
    const auto dropped = [](std::uint64_t length) { return OutOfLineString{length, {}, false}; };
    // Entries 0 and 2 are empty because their text was taken out, while entry 1 still carries its
    // base64. The numbers paired with the taken strings below are these indexes.
    const std::string with_entries = R"({"method":"POST","url":"http://ipc.localhost/","postData":"",
        "postDataEntries":[{"bytes":""},{"bytes":"Zm9v"},{"bytes":""}]})";
    const std::string without_entries = R"({"method":"POST","url":"http://ipc.localhost/","postData":""})";
    struct Case {
        const char* name;
        std::string json;
        TakenStrings body;
        std::string outcome; // the body, or "error: " and the text
    };
    const std::string too_large = "error: " + std::string(body_too_large_text);
    std::vector<Case> cases;
    // The result is 00 ff from entry 0, "foo" decoded from the JSON text and "bar" from entry 2,
    // eight bytes in order. Taken bytes are used as they are, without a second base64 decoding.
    // The dropped postData does no harm here, as the entries supply the body.
    cases.push_back({"entries taken out, one left in", with_entries,
                     {dropped(7), {{0, kept(std::string("\x00\xff", 2))}, {2, kept("bar")}}}, std::string("\x00\xff", 2) + "foobar"});
    cases.push_back({"postData alone", without_entries, {kept("a=1\xff"), {}}, "a=1\xff"});
    // One byte over the limit is enough, and the recorded length alone decides, since a dropped
    // string has no bytes to count.
    cases.push_back({"an entry over the limit", with_entries,
                     {dropped(max_call_body + 1), {{0, dropped(max_call_body + 1)}}}, too_large});
    cases.push_back({"postData over the limit", without_entries, {dropped(max_call_body + 1), {}}, too_large});
    // The loop variable is not const: the conversion gets a pointer to the case's strings and
    // moves the bytes out of them, so each case can be converted only once.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = convert(c.json, &c.body);
        // Body and error share one string, so a single comparison also catches a success where an
        // error is due, and the reverse. Building it from iterators keeps zero bytes.
        const std::string outcome = request ? std::string(request->body.begin(), request->body.end())
                                            : "error: " + request.error().message;
        EXPECT_EQ(outcome, c.outcome);
    }
    // A body in the JSON text is bounded too, once decoded.
    const std::string over = base64_encode(std::vector<std::uint8_t>(max_call_body + 1, 'x'));
    auto request = convert(R"({"method":"POST","url":"http://ipc.localhost/","postDataEntries":[{"bytes":")" + over + "\"}]}");
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error().message, body_too_large_text);
    // The answer such a request gets: 500 with the text, readable by any page.
    const EngineResponse answer = body_too_large_response();
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.header_block, "Content-Type: text/plain\nAccess-Control-Allow-Origin: *\n");
    EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), body_too_large_text);
}

// A number and a null are passed over one by one; the conversion still succeeds and the text
// header is kept.
TEST_F(InterceptedRequestTest, HeadersThatAreNotTextAreLeftOut) {
    auto request =
        convert(R"({"method":"GET","url":"http://ipc.localhost/","headers":{"A":"1","B":2,"C":null}})");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->headers, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}}));
}

TEST(FulfillParams, CarryStatusReasonHeadersAndBase64Body) {
    EngineResponse response;
    // 299 with the reason "OK" is an unusual pair, so a reason looked up from the status code
    // would not match.
    response.status = 299;
    response.reason = "OK";
    // The second value holds quotes and ends in a backslash, both of which must be escaped in
    // JSON. Unescaped, the backslash would swallow the closing quote of the string.
    response.header_block = "Content-Type: text/plain\nX-Quote: say \"hi\"\\\n";
    response.body = {0x00, 0xff, 'a'};
    const std::string params = fulfill_params("interception-1.2", response);

    dom::parser parser;
    dom::element root;
    // Parsing the parameters again tests the escaping and leaves the order of members open; the
    // next test compares the exact text.
    ASSERT_FALSE(parser.parse(params).get(root)) << params;
    EXPECT_EQ(std::string_view(root["requestId"].get_string().value()), "interception-1.2");
    EXPECT_EQ(root["responseCode"].get_int64().value(), 299);
    EXPECT_EQ(std::string_view(root["responsePhrase"].get_string().value()), "OK");
    dom::array headers = root["responseHeaders"].get_array().value();
    // Fatal, because the checks below read elements 0 and 1.
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(std::string_view(headers.at(0)["name"].get_string().value()), "Content-Type");
    EXPECT_EQ(std::string_view(headers.at(0)["value"].get_string().value()), "text/plain");
    EXPECT_EQ(std::string_view(headers.at(1)["name"].get_string().value()), "X-Quote");
    EXPECT_EQ(std::string_view(headers.at(1)["value"].get_string().value()), "say \"hi\"\\");
    // 00 ff 61 splits into the six-bit values 0, 15, 61, 33, which is "AP9h", with no padding for
    // a full group of three.
    EXPECT_EQ(std::string_view(root["body"].get_string().value()), "AP9h");
}

// The exact text shows that "body" is absent, not an empty string, while "responseHeaders" is
// present even with nothing in it.
TEST(FulfillParams, AnEmptyBodyIsLeftOutAndNoHeadersIsAnEmptyList) {
    EngineResponse response;
    response.status = 204;
    response.reason = "No Content";
    EXPECT_EQ(fulfill_params("7", response),
              R"({"requestId":"7","responseCode":204,"responsePhrase":"No Content","responseHeaders":[]})");
}

TEST(EnginePrelude, TheBindingNameTheZoomSettingAndTheEnginesKeysGoInAsJson) {
    EngineSettings settings;
    // Pasted into the script as it is, this name would close its string literal and run a call of
    // its own. Written as JSON, its quotes are escaped and it stays one string argument.
    std::string script = engine_prelude_script("x\"); alert(1); (\"", settings);
    EXPECT_TRUE(script.starts_with("("));
    // The script is a function expression called on the spot: this text begins with the ")(" that
    // ends the function and opens its arguments. It stops just after the "[" that opens the key
    // list.
    const std::string options = R"()("x\"); alert(1); (\"",{"zoomControl":false,"browserKeys":[)";
    EXPECT_NE(script.find(options), std::string::npos) << script.substr(script.size() - 200);
    // From the inside out, these characters close the last key pair, the key list, the options
    // object and the call.
    EXPECT_TRUE(script.ends_with("]]});")) << script.substr(script.size() - 60);
    // Every key of the table, as [modifiers, key code]: Ctrl+W, Shift+Esc, F11 among them.
    const std::string keys = script.substr(script.find(options) + options.size());
    std::size_t pairs = 0;
    for (const platform::BrowserKey& key : platform::browser_keys) {
        // The brackets are part of the searched text, so [2,87] is not found inside a pair such as
        // [12,87] or [2,870].
        const std::string pair = "[" + std::to_string(key.modifiers) + "," + std::to_string(key.key_code) + "]";
        EXPECT_NE(keys.find(pair), std::string::npos) << pair;
        ++pairs;
    }
    // The outer "[" was cut off with the options text, so each "[" left opens one pair. Equal
    // counts mean that the script has no pairs beyond those of the table.
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(keys, '[')), pairs);
    for (const std::string pair : {"[2,87]", "[8,27]", "[0,122]"})
        EXPECT_NE(keys.find(pair), std::string::npos) << pair;
    settings.zoom_control = true;
    script = engine_prelude_script("b", settings);
    // The "[[" shows that the first pair follows directly and that the zoom setting leaves the key
    // list in place.
    EXPECT_NE(script.find(R"()("b",{"zoomControl":true,"browserKeys":[[)"), std::string::npos)
        << script.substr(script.size() - 60);
}

class EngineArguments : public ::testing::Test {
  protected:
    // Matches whole arguments only: "--lang" is not found when the list holds "--lang=zh-CN".
    static bool has(const std::vector<std::string>& args, std::string_view arg) {
        return std::ranges::find(args, arg) != args.end();
    }
    // For switches whose value is unknown or does not matter, above all to show that a switch is
    // absent with any value.
    static bool has_prefix(const std::vector<std::string>& args, std::string_view prefix) {
        return std::ranges::any_of(args, [&](const std::string& arg) { return arg.starts_with(prefix); });
    }
    // GoogleTest builds a new fixture object for each test, so every test starts from default
    // options and sets only what it is about.
    Environment::Options options;
};

TEST_F(EngineArguments, ConfiguredArgumentsAreSplitOnBlanksAndKeptInOrder) {
    options.environment.user_data_folder = "/data/folder";
    options.environment.language = "zh-CN";
    // The double blank after the first switch and the blank at the end would give empty arguments
    // if the text were cut at each single blank; the last check of this test rules that out.
    options.environment.browser_arguments = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection  "
                                            "--autoplay-policy=no-user-gesture-required "
                                            "--proxy-server=socks5://h:1 ";
    const auto args = engine_arguments(options, false);
    EXPECT_EQ(args.front(), "--remote-debugging-pipe=cbor");
    EXPECT_TRUE(has(args, "--user-data-dir=/data/folder"));
    EXPECT_TRUE(has(args, "--lang=zh-CN"));
    auto first = std::ranges::find(args, "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
    ASSERT_NE(first, args.end());
    // Guards the two reads below: with fewer than three arguments from `first` on, `first + 2`
    // would point at or past the end.
    ASSERT_GE(std::distance(first, args.end()), std::ptrdiff_t(3));
    EXPECT_EQ(*(first + 1), "--autoplay-policy=no-user-gesture-required");
    EXPECT_EQ(*(first + 2), "--proxy-server=socks5://h:1");
    EXPECT_FALSE(has(args, ""));
}

TEST_F(EngineArguments, NoDataFolderNoLanguageNoSuchSwitches) {
    const auto args = engine_arguments(options, false);
    EXPECT_FALSE(has_prefix(args, "--user-data-dir"));
    EXPECT_FALSE(has_prefix(args, "--lang"));
}

TEST_F(EngineArguments, HeadlessAndHeadedModes) {
    options.mode = EngineMode::Headless;
    auto args = engine_arguments(options, false);
    EXPECT_TRUE(has(args, "--headless"));
    EXPECT_FALSE(has_prefix(args, "--app="));
    EXPECT_EQ(args.back(), "about:blank") << "a blank first page, after every switch";

    // The same options object is used again, so only the mode differs between the two lists.
    // Headed, an --app= switch is present and the separate page address is not.
    options.mode = EngineMode::Headed;
    args = engine_arguments(options, false);
    EXPECT_FALSE(has(args, "--headless"));
    EXPECT_TRUE(has_prefix(args, "--app="));
    EXPECT_TRUE(has(args, "--ozone-platform=x11"));
    EXPECT_FALSE(has(args, "about:blank"));
}

// The second parameter of engine_arguments says whether the process runs as root. Chromium refuses
// to start as root with its sandbox on; --test-type keeps it from showing its warning about
// --no-sandbox.
TEST_F(EngineArguments, SandboxIsTurnedOffOnlyForRoot) {
    EXPECT_FALSE(has(engine_arguments(options, false), "--no-sandbox"));
    const auto args = engine_arguments(options, true);
    EXPECT_TRUE(has(args, "--no-sandbox"));
    EXPECT_TRUE(has(args, "--test-type"));
}

TEST_F(EngineArguments, ExtensionsAreOffUnlessAllowed) {
    EXPECT_TRUE(has(engine_arguments(options, false), "--disable-extensions"));
    options.environment.allow_extensions = true;
    EXPECT_FALSE(has(engine_arguments(options, false), "--disable-extensions"));
}

// Port 0 lets the system choose a free port, so several engines can run side by side. The first
// check looks for the port switch by prefix, which the debugging pipe's switch does not match.
TEST_F(EngineArguments, AutomationOpensAnEndpointOnLoopbackOnly) {
    EXPECT_FALSE(has_prefix(engine_arguments(options, false), "--remote-debugging-port"));
    options.environment.open_to_automation = true;
    const auto args = engine_arguments(options, false);
    EXPECT_TRUE(has(args, "--remote-debugging-port=0"));
    EXPECT_TRUE(has(args, "--remote-debugging-address=127.0.0.1"));
}

// The setting switches are the last switches; headless, only the first page's address follows them.
TEST_F(EngineArguments, SettingSwitchesComeLast) {
    options.setting_switches = {"--disable-pinch", "--overscroll-history-navigation=0"};
    // Automation here and root below add optional switches to the list, so the test also shows
    // that those stand before the setting switches.
    options.environment.open_to_automation = true;
    struct Case {
        EngineMode mode;
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {EngineMode::Headed, {"--disable-pinch", "--overscroll-history-navigation=0"}},
        {EngineMode::Headless, {"--disable-pinch", "--overscroll-history-navigation=0", "about:blank"}},
    };
    for (const Case& c : cases) {
        options.mode = c.mode;
        const auto args = engine_arguments(options, true);
        ASSERT_GE(args.size(), c.tail.size());
        // Compares as many arguments as the tail has, counted back from the end. The size check
        // above keeps the start iterator from falling before the beginning of the list.
        EXPECT_EQ(std::vector<std::string>(args.end() - static_cast<std::ptrdiff_t>(c.tail.size()), args.end()), c.tail)
            << (c.mode == EngineMode::Headed ? "headed" : "headless");
    }
}

TEST(CommandLineSplit, QuotesGroupAndAreRemovedBlanksSeparate) {
    using Words = std::vector<std::string>;
    struct Case {
        std::string text;
        Words expected;
    };
    // Quotes switch grouping on and off inside a word and do not end it: --a="x y"'z w'v is
    // "--a=", "x y", "z w" and "v" joined, so --a=x yz wv. A tab or a line feed separates words as
    // a space does, and a run of them counts as one separator.
    const std::vector<Case> cases = {
        {"", {}},
        {"   \t ", {}},
        {"--a --b", {"--a", "--b"}},
        {"  --a\t\t--b \n--c  ", {"--a", "--b", "--c"}},
        {"--user-agent=\"A B\"", {"--user-agent=A B"}},
        {"--user-agent='A B' --x", {"--user-agent=A B", "--x"}},
        {"\"--user-agent=A B\"", {"--user-agent=A B"}},
        // Quoted and unquoted parts next to each other make one word.
        {"--a=\"x y\"'z w'v", {"--a=x yz wv"}},
        // The other kind of quote is an ordinary character inside a quoted part.
        {"--ua=\"it's\" --t='say \"hi\"'", {"--ua=it's", "--t=say \"hi\""}},
        // Empty quotes are an empty word.
        {"--a \"\" --b ''", {"--a", "", "--b", ""}},
        // Backslashes stay as they are.
        {"--dir=C:\\Program\\x --p=\"a\\ b\"", {"--dir=C:\\Program\\x", "--p=a\\ b"}},
        // A quote left open runs to the end.
        {"--a=\"x y", {"--a=x y"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_command_line(c.text), c.expected) << c.text;
}

// Ties the splitter to the command line: split at blanks alone, "(X11)" with its quote would
// become an argument of its own, which the browser could take for an address to open.
TEST_F(EngineArguments, QuotedConfiguredArgumentReachesTheEngineAsOneArgument) {
    options.environment.browser_arguments = "--user-agent=\"Orvendale Test/1.0 (X11)\" --mute-audio";
    const auto args = engine_arguments(options, false);
    EXPECT_TRUE(has(args, "--user-agent=Orvendale Test/1.0 (X11)"));
    EXPECT_TRUE(has(args, "--mute-audio"));
    EXPECT_FALSE(has_prefix(args, "(X11)"));
}

// The sender of a page message is the frame that owns the calling script context, as the engine reported
// it; a context it has not reported leaves the sender unknown, whatever frames the session has.
class MessageSender : public ::testing::Test {
  protected:
    // The session's own frame is "TOP". The records need its id to tell it from child frames when
    // a detach event comes.
    MessageSender() { records.target_id = "TOP"; }
    // The parser goes away when this returns, so whatever the records hold on to has to be a copy
    // of the message's text.
    void event(std::string_view method, const std::string& params) {
        dom::parser parser;
        dom::element root;
        ASSERT_FALSE(parser.parse(params).get(root)) << params;
        records.track(method, root);
    }
    // Sends no "origin" member; the tests about origins write their events out in full. Frame
    // names and addresses go into the JSON unescaped, here and in navigated, so they must hold no
    // quotes or backslashes.
    void context(std::int64_t id, const std::string& frame) {
        event("Runtime.executionContextCreated",
              "{\"context\":{\"id\":" + std::to_string(id) + ",\"auxData\":{\"frameId\":\"" + frame + "\"}}}");
    }
    void navigated(const std::string& frame, const std::string& url) {
        event("Page.frameNavigated", "{\"frame\":{\"id\":\"" + frame + "\",\"url\":\"" + url + "\"}}");
    }
    FrameRecords records;
};

TEST_F(MessageSender, KnownContextsNameTheirFramesUrl) {
    navigated("TOP", "http://fenra.localhost/");
    navigated("CHILD", "https://music.example/embed");
    context(1, "TOP");
    context(2, "CHILD");
    EXPECT_EQ(records.context_url(1), "http://fenra.localhost/");
    EXPECT_EQ(records.context_url(2), "https://music.example/embed");
    // No new context is reported for a move within the document. Context 1 still gives the new
    // address, so the URL is looked up through the frame at the time of the call, not stored with
    // the context.
    event("Page.navigatedWithinDocument", R"({"frameId":"TOP","url":"http://fenra.localhost/#b"})");
    EXPECT_EQ(records.context_url(1), "http://fenra.localhost/#b");
}

TEST_F(MessageSender, UnknownContextIsNeverTakenForTheTopFrame) {
    navigated("TOP", "http://fenra.localhost/");
    context(1, "TOP");
    // A context the engine never reported, a call without a context, a context whose frame has no URL on
    // record, and contexts that are gone.
    EXPECT_EQ(records.context_url(7), std::nullopt);
    EXPECT_EQ(records.context_url(std::nullopt), std::nullopt);
    // The context is on record but its frame has not navigated, so the second step of the lookup,
    // from frame to URL, finds nothing.
    context(3, "NOWHERE");
    EXPECT_EQ(records.context_url(3), std::nullopt);
    event("Runtime.executionContextDestroyed", R"({"executionContextId":1})");
    EXPECT_EQ(records.context_url(1), std::nullopt);
    // Context 1 was destroyed above and is reported again, so that the clearing event has two
    // contexts to remove. The frame keeps its URL throughout; only the way from context to frame
    // is lost.
    context(1, "TOP");
    context(4, "TOP");
    event("Runtime.executionContextsCleared", "{}");
    EXPECT_EQ(records.context_url(1), std::nullopt);
    EXPECT_EQ(records.context_url(4), std::nullopt);
    // A context without a frame (a worker's, say) is not on record either.
    event("Runtime.executionContextCreated", R"({"context":{"id":9,"auxData":{}}})");
    EXPECT_EQ(records.context_url(9), std::nullopt);
}

TEST_F(MessageSender, AContextOfAnOpaqueOriginSpeaksForNoOriginWhateverItsFramesUrl) {
    // A sandboxed frame loaded from the local origin: its URL is the local page, its origin is opaque.
    navigated("TOP", "http://fenra.localhost/");
    navigated("BOX", "http://fenra.localhost/");
    context(1, "TOP");
    // "://" is how Chromium writes an opaque origin in this event. It outranks the frame's URL,
    // which on its own would make the sandboxed page look like the local one.
    event("Runtime.executionContextCreated",
          R"({"context":{"id":2,"origin":"://","auxData":{"frameId":"BOX"}}})");
    EXPECT_EQ(records.context_url(1), "http://fenra.localhost/");
    // This is the text "null", the usual written form of an opaque origin, not nullopt: the
    // context is known, and it speaks for no origin.
    EXPECT_EQ(records.context_url(2), "null");
    // The id may be used again for another context once this one is gone.
    event("Runtime.executionContextDestroyed", R"({"executionContextId":2})");
    // A mark for the opaque origin left behind under id 2 would make this ordinary context answer
    // "null" as well, so it has to go when the context is destroyed.
    event("Runtime.executionContextCreated",
          R"({"context":{"id":2,"origin":"http://fenra.localhost","auxData":{"frameId":"BOX"}}})");
    EXPECT_EQ(records.context_url(2), "http://fenra.localhost/");
}

TEST_F(MessageSender, DetachedChildFrameLosesItsUrlButTheSessionFrameKeepsIt) {
    navigated("TOP", "http://fenra.localhost/");
    navigated("CHILD", "http://fenra.localhost/child");
    context(1, "TOP");
    context(2, "CHILD");
    event("Page.frameDetached", R"({"frameId":"CHILD"})");
    // The same event for the session's own frame must not remove its URL, or messages from the
    // page's still living context 1 would lose their sender.
    event("Page.frameDetached", R"({"frameId":"TOP"})");
    // No event destroyed context 2; it has no sender because the URL of its frame is gone.
    EXPECT_EQ(records.context_url(2), std::nullopt);
    EXPECT_EQ(records.context_url(1), "http://fenra.localhost/");
}

} // namespace
} // namespace orv::platform::chromium
