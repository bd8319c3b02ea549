/*
 * Checks in a real Chromium page which mouse presses make the injected bridge scripts invoke
 * window commands, and what becomes of the press event itself. The fixture opens a page of nested
 * marked and unmarked elements; press() clicks one of them and reads the resulting commands back
 * from the requests the harness recorded. The first test runs a table of cases on a single page,
 * so press() has to reset the page's counters and note where the request list stood. The second
 * swaps in a refusing reply and checks that the rejection surfaces in the page.
 */
#include "page_harness.h"
#include "support/json_writer.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orv {
namespace {

using testing::IpcRequest;
using testing::ok_json_reply;
using testing::PageHarness;

// Every element has room of its own at its top-left corner, where the test presses.
constexpr std::string_view page_body = R"(
<style>
  body * { display: block; margin: 4px; padding: 6px; min-height: 12px; border: 0; font: 10px sans-serif; }
</style>
<div id="plain" data-fenra-drag-region><span id="plain-child">child</span></div>
<div id="marked-true" data-fenra-drag-region="true">true</div>
<div id="deep" data-fenra-drag-region="deep">
  <span id="deep-span">text</span>
  <button id="deep-button">button</button>
  <button id="marked-button" data-fenra-drag-region="true">marked button</button>
  <div id="deep-false" data-fenra-drag-region="false"><span id="deep-false-child">no</span></div>
  <div id="deep-other-value" data-fenra-drag-region="other">other value</div>
  <div id="deep-tabindex" tabindex="0">tabindex</div>
  <div id="deep-tabindex-minus" tabindex="-1">tabindex -1</div>
  <div id="deep-role" role="tab">role tab</div>
  <div id="deep-role-other" role="note">role note</div>
  <div id="deep-editable" contenteditable="">editable</div>
  <div id="deep-editable-false" contenteditable="false">not editable</div>
  <a id="deep-link">link</a>
  <label id="deep-label">label</label>
  <summary id="deep-summary">summary</summary>
  <svg id="deep-svg" width="30" height="30" style="padding:0"><rect width="30" height="30"/></svg>
</div>
<div id="outside">outside</div>
)";

// These are compared with IpcRequest::command(), which has already undone the percent-encoding of
// the URL.
constexpr std::string_view drag = "plugin:window|start_dragging";
constexpr std::string_view maximize = "plugin:window|internal_toggle_maximize";
// Must differ from the commands a press can cause, since press() stops waiting once this one is
// the newest request.
constexpr std::string_view sentinel = "plugin:test|sentinel";

// One row of the table. The views point at string literals, so rows may be copied freely. An empty
// command list also means that the presses must pass through uncancelled.
struct Case {
    std::string_view element;
    int presses; // 1: a click, 2: a double click, 3: a triple click
    std::string_view button;
    std::vector<std::string_view> commands;
};

class DragRegionsTest : public ::testing::Test {
  protected:
    // A failed ASSERT here returns from SetUp and GoogleTest then skips the test body, so tests
    // can rely on a loaded page.
    void SetUp() override {
        auto built = ShellBuilder::create();
        ASSERT_TRUE(built.has_value()) << built.error().message;
        auto started = harness_.start();
        ASSERT_TRUE(started.has_value()) << started.error().message;
        PageScriptValues values;
        values.window_label = "main";
        values.webview_label = "main";
        auto page = page_initialization_scripts(values);
        ASSERT_TRUE(page.has_value()) << page.error().message;
        auto opened = harness_.open(testing::bridge_scripts(*built, *page), page_body);
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        // Without a reply function the harness only records calls and leaves them pending. The
        // reply carries the JSON text null, and a test may replace the function later.
        harness_.auto_reply = [](const IpcRequest&) { return ok_json_reply("null"); };
        // The page's own listeners: one that sees every press first, one that runs after the drag handler.
        ASSERT_TRUE(harness_.evaluate(R"(
          window.__presses = []; window.__reached = 0;
          window.addEventListener('mousedown', (e) => window.__presses.push(e), true);
          window.addEventListener('mousedown', () => window.__reached++);
        )"));
    }

    // Returns the value as compact JSON text, as the harness produces it. Failures are reported
    // with EXPECT because ASSERT needs a function that returns void; the placeholder then makes
    // later comparisons fail as well.
    std::string eval(std::string_view expression, bool await_promise = false) {
        auto value = harness_.evaluate(expression, await_promise);
        EXPECT_TRUE(value.has_value()) << (value ? "" : value.error().message) << "\nin: " << expression;
        return value ? *value : "<failed>";
    }

    // Presses the element and returns the window commands the presses invoked. A sentinel call made after
    // the presses marks the end, since the press handlers make their calls at once.
    std::vector<std::string> press(const Case& c) {
        // The point must hit the element itself (or, for a graphic, a shape without an id inside it).
        const std::string corner =
            eval("(() => { const e = document.getElementById(" + json_string(c.element) +
                 "); e.scrollIntoView({ block: 'center' }); const r = e.getBoundingClientRect();"
                 " const hit = document.elementFromPoint(r.left + 2, r.top + 2);"
                 " return hit && hit.closest('[id]') === e ? [r.left + 2, r.top + 2] : null; })()");
        // When the hit test misses, corner is the text null, so sscanf converts nothing, the check
        // below fails and the coordinates stay 0.
        double x = 0;
        double y = 0;
        EXPECT_EQ(std::sscanf(corner.c_str(), "[%lf,%lf]", &x, &y), 2) << corner;
        // The listeners look these properties up at each event, so assigning a new array is enough
        // to separate this case from the one before.
        eval("window.__presses = []; window.__reached = 0;");
        const std::size_t before = harness_.ipc_requests.size();
        // The running count goes out as the click count of each press, as a browser reports it: a
        // double click is a press with 1 followed by a press with 2.
        for (int count = 1; count <= c.presses; ++count)
            EXPECT_TRUE(harness_.click(x, y, count, c.button));
        eval("window.__FENRA_INTERNALS__.invoke(" + json_string(sentinel) + ")");
        // The size check comes first because the last request may still be the sentinel of the
        // previous case, and because back() needs a non-empty list.
        EXPECT_TRUE(harness_.pump_until([&] {
            return harness_.ipc_requests.size() > before &&
                   harness_.ipc_requests.back().command() == sentinel;
        }));
        std::vector<std::string> commands;
        // Leaves out the final entry, the sentinel. Writing i + 1 on the left avoids subtracting
        // from an unsigned size that could be 0.
        for (std::size_t i = before; i + 1 < harness_.ipc_requests.size(); ++i)
            commands.push_back(harness_.ipc_requests[i].command());
        return commands;
    }

    // GoogleTest builds a new fixture for each test, so each test gets its own browser, while the
    // cases inside one test share a page.
    PageHarness harness_;
};

TEST_F(DragRegionsTest, PressesInvokeTheWindowCommandsOnlyOnDragRegions) {
    const Case cases[] = {
        {"plain", 1, "left", {drag}},
        {"plain", 2, "left", {drag, maximize}},
        {"plain", 3, "left", {drag, maximize}},
        {"plain", 1, "right", {}},
        {"plain", 1, "middle", {}},
        // A plain region counts only where it is pressed itself.
        {"plain-child", 1, "left", {}},
        {"plain-child", 2, "left", {}},
        {"marked-true", 2, "left", {drag, maximize}},
        {"deep", 1, "left", {drag}},
        {"deep-span", 2, "left", {drag, maximize}},
        {"deep-button", 1, "left", {}},
        {"marked-button", 1, "left", {drag}},
        {"deep-false", 1, "left", {}},
        {"deep-false-child", 1, "left", {}},
        {"deep-other-value", 1, "left", {drag}},
        {"deep-tabindex", 1, "left", {}},
        {"deep-tabindex-minus", 1, "left", {drag}},
        {"deep-role", 1, "left", {}},
        {"deep-role-other", 1, "left", {drag}},
        {"deep-editable", 1, "left", {}},
        {"deep-editable-false", 1, "left", {drag}},
        {"deep-link", 1, "left", {}},
        {"deep-label", 1, "left", {}},
        {"deep-summary", 1, "left", {}},
        {"deep-svg", 1, "left", {drag}},
        {"outside", 2, "left", {}},
    };
    // The cases run in order on the same page, and the trace names the one that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " pressed " + std::to_string(c.presses) + "x " +
                     std::string(c.button));
        const auto commands = press(c);
        EXPECT_EQ(commands, std::vector<std::string>(c.commands.begin(), c.commands.end()));

        // A press the handler takes is cancelled and reaches no later listener; the others pass untouched.
        std::string prevented = "[";
        for (int i = 0; i < c.presses; ++i) {
            // Only the first two left presses of a series can be taken. For plain pressed three
            // times this builds [true,true,false], without spaces to match the JSON text from
            // eval.
            const bool taken = c.button == "left" && i < 2 && !c.commands.empty();
            prevented += std::string(i ? "," : "") + (taken ? "true" : "false");
        }
        prevented += "]";
        // The capturing listener stored the event objects themselves, so defaultPrevented read
        // here shows the state after all handlers ran.
        EXPECT_EQ(eval("window.__presses.map((e) => e.defaultPrevented)"), prevented);
        const std::size_t taken = c.commands.size();
        // Each taken press invokes exactly one command, so the command count is also the number of
        // presses the late listener missed: three presses with two commands leave 1.
        EXPECT_EQ(eval("window.__reached"), std::to_string(c.presses - static_cast<int>(taken)));
    }
}

// A refused call must still be sent, and its rejection must reach the page's unhandledrejection
// event with the reason from the reply body.
TEST_F(DragRegionsTest, RefusedDragCallsAreLeftUnhandled) {
    // The sentinel still gets a normal reply, so the drag call is the one source of a rejection.
    harness_.auto_reply = [](const IpcRequest& request) {
        if (request.command() != drag)
            return ok_json_reply("null");
        // The HTTP status stays 200; the refusal is carried by the Fenra-Response header and the
        // JSON string in the body.
        return testing::IpcReply{200,
                                 {{"Fenra-Response", "error"}, {"Content-Type", "application/json"}},
                                 R"("window.start_dragging not allowed")"};
    };
    ASSERT_TRUE(harness_.evaluate(R"(window.__unhandled = [];
      window.addEventListener('unhandledrejection', (e) => window.__unhandled.push(e.reason));)"));
    // press() does not read the command list of its case, so the empty list here is no
    // expectation.
    EXPECT_EQ(press({"plain", 1, "left", {}}), std::vector<std::string>{std::string(drag)});
    // The event fires some time after the reply, so the page polls every 10 ms and the harness
    // awaits the promise. The exact array also proves that there was a single rejection at that
    // moment.
    EXPECT_EQ(eval(R"(new Promise((resolve) => {
      const check = () => (window.__unhandled.length ? resolve(window.__unhandled) : setTimeout(check, 10));
      check();
    }))",
                   true),
              R"(["window.start_dragging not allowed"])");
}

} // namespace
} // namespace orv
