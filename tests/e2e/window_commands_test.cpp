// The window and web view commands as a real local page meets them in headless Chromium, on a 150 %
// headless monitor: the queries the compiled table grants to window `main`, the refusals, and, through a
// table that grants the whole catalogue, every change as the window system then shows it.

#include "bridge_e2e_fixture.h"
#include "support/json_writer.h"

#include <future>
#include <set>

namespace orv::testing {
namespace {

// Pages created with url 'index.html' are also awaited under this address, so the asset name never
// appears in what wait_loaded is given.
constexpr std::string_view local_page = "http://fenra.localhost/";

// The argument must already be JSON, because it is pasted in unquoted: a string reply needs its
// own quotes, as in ok("\"light\""), and a command that returns nothing is ok("null").
std::string ok(std::string_view json) { return "{\"ok\":" + std::string(json) + "}"; }
// Takes plain text, unlike ok: json_string adds the quotes and escapes, so expected messages are
// written just as they read.
std::string error(std::string_view text) { return "{\"error\":" + json_string(text) + "}"; }


// The work area is 60 pixels shorter than the monitor, so a reply that mixed up the two rectangles
// would not match. The scale of 1.5 does the same for units: a logical and a physical length
// differ unless they are zero.
const platform::Monitor hidpi{"HiDPI", {{0, 0}, {2880, 1620}}, platform::PhysicalRect{{0, 0}, {2880, 1560}}, 1.5};
// Has to be kept in step with hidpi by hand. Replies are compared as text, so the order of the
// keys and the absence of spaces count as much as the values.
constexpr std::string_view hidpi_json =
    R"({"name":"HiDPI","size":{"width":2880,"height":1620},"position":{"x":0,"y":0},)"
    R"("workArea":{"position":{"x":0,"y":0},"size":{"width":2880,"height":1560}},"scaleFactor":1.5})";

// The monitor is set in the constructor, before a test body can open a window, so window main is
// already created at a scale of 1.5. Tests then check each command from two sides: the reply a
// page gets through invoke, and the window system's own record through state.
class WindowCommands : public BridgeEngineTest {
  protected:
    WindowCommands() { system.set_monitors({hidpi}); }

    // A fatal assertion returns from the function it stands in and no further. That is why each
    // test wraps its call to open_main in ASSERT_NO_FATAL_FAILURE again: without it the body would
    // carry on with no page open.
    void open_main() { ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page))); }

    // Looks the window up on the loop and returns a copy, so the result is a snapshot that later
    // commands do not change; call it again after each change. An unknown label, or a window the
    // window system holds no state for, gives a default state instead of a failure.
    platform::HeadlessWindowSystem::WindowState state(const std::string& label = "main") {
        return on_loop([&] {
            const HostWindow* window = windows->find(label);
            return window ? system.window_state(window->native).value_or(platform::HeadlessWindowSystem::WindowState{})
                          : platform::HeadlessWindowSystem::WindowState{};
        });
    }
};

// Coordinates are signed while the lengths in size are unsigned. Both helpers write the keys in
// the order of the replies and without spaces, because the comparison is on text.
std::string position(std::int32_t x, std::int32_t y) {
    return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
}
std::string size(std::uint32_t width, std::uint32_t height) {
    return "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}";
}

// What the compiled table grants window `main`: the queries, each answering what the window system holds.
TEST_F(WindowCommands, TheGrantedQueriesDescribeWindowMainOnA150PercentMonitor) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        // Where the window was placed is read from the window system and not fixed in the test, so
        // the expected positions below hold wherever it opened.
        const auto native = state();
        // The frame is asked for at the monitor's scale, because its extents are in physical
        // pixels like the sizes they are added to. The client area is 645 by 1230 physical pixels,
        // which is 430 by 820 logical ones at 1.5.
        const platform::FrameExtents frame = system.standard_frame(1.5);
        const std::uint32_t outer_width = 645 + frame.left + frame.right;
        const std::uint32_t outer_height = 1230 + frame.top + frame.bottom;
        // Payloads are JavaScript object literals, not JSON, hence the unquoted keys. Leaving out
        // the label, giving an empty one or giving 'main' must all reach window main, while an
        // unknown label is an error. The point at x 5000 lies beyond the monitor's 2880 pixels and
        // so belongs to no monitor. The last rows tell two refusals apart: a command that exists
        // but is not granted, and a name that is not served.
        const struct {
            const char* command;
            std::string payload;
            std::string reply;
        } cases[] = {
            {"plugin:window|scale_factor", "{}", ok("1.5")},
            {"plugin:window|inner_size", "{}", ok(size(645, 1230))},
            {"plugin:window|outer_size", "{}", ok(size(outer_width, outer_height))},
            {"plugin:window|outer_position", "{}",
             ok(position(native.outer_position.x, native.outer_position.y))},
            {"plugin:window|inner_position", "{}",
             ok(position(native.outer_position.x + frame.left, native.outer_position.y + frame.top))},
            {"plugin:window|title", "{}", ok("\"Orvendale Music\"")},
            {"plugin:window|title", "{label:''}", ok("\"Orvendale Music\"")},
            {"plugin:window|title", "{label:'main'}", ok("\"Orvendale Music\"")},
            {"plugin:window|title", "{label:'nope'}", error("window not found")},
            {"plugin:window|theme", "{}", ok("\"light\"")},
            {"plugin:window|is_resizable", "{}", ok("true")},
            {"plugin:window|is_decorated", "{}", ok("true")},
            {"plugin:window|is_visible", "{}", ok("true")},
            {"plugin:window|is_maximized", "{}", ok("false")},
            {"plugin:window|is_minimized", "{}", ok("false")},
            {"plugin:window|is_fullscreen", "{}", ok("false")},
            {"plugin:window|is_closable", "{}", ok("true")},
            {"plugin:window|is_enabled", "{}", ok("true")},
            {"plugin:window|is_always_on_top", "{}", ok("false")},
            {"plugin:window|current_monitor", "{}", ok(hidpi_json)},
            {"plugin:window|primary_monitor", "{}", ok(hidpi_json)},
            {"plugin:window|available_monitors", "{}", ok("[" + std::string(hidpi_json) + "]")},
            {"plugin:window|monitor_from_point", "{x:10,y:10}", ok(hidpi_json)},
            {"plugin:window|monitor_from_point", "{x:5000,y:10}", ok("null")},
            {"plugin:window|monitor_from_point", "{x:10}",
             error("invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required "
                   "key y")},
            {"plugin:window|get_all_windows", "{}", ok(R"(["main"])")},
            {"plugin:webview|get_all_webviews", "{}", ok(R"([{"window_label":"main","label":"main"}])")},
            {"plugin:webview|webview_size", "{}", ok(size(645, 1230))},
            {"plugin:webview|webview_position", "{}", ok(position(0, 0))},
            {"plugin:webview|webview_size", "{label:'nope'}", error("webview not found")},
            // Served, but not granted to pages.
            {"plugin:window|set_title", "{value:'x'}", error("Command plugin:window|set_title not allowed by ACL")},
            {"plugin:window|start_dragging", "{}", error("Command plugin:window|start_dragging not allowed by ACL")},
            {"plugin:window|activity_name", "{}", error("Command activity_name not found")},
            {"plugin:webview|internal_toggle_devtools", "{}", error("Command internal_toggle_devtools not found")},
        };
        // EXPECT and not ASSERT, so that one wrong reply does not hide the rows after it; the
        // command and payload are printed to tell which row failed.
        for (const auto& c : cases)
            EXPECT_EQ(invoke(c.command, c.payload), c.reply) << c.command << " " << c.payload;
        // The refused set_title above must have had no effect, so the window system still holds
        // the first title.
        EXPECT_EQ(state().description.title, "Orvendale Music");
    });
}

// The drag region's double click: a resizable window toggles, one the user cannot resize stays as it is.
TEST_F(WindowCommands, InternalToggleMaximizeTogglesOnlyAResizableWindow) {
    // Replaces the compiled grants, under which a change such as set_title is answered with the
    // refusal the first test expects. It is called before the page opens.
    grant_every_command();
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        // One call must maximize and the next restore, so the state is read after each. A single
        // call could not tell a toggle from a plain maximize.
        EXPECT_EQ(invoke("plugin:window|internal_toggle_maximize"), ok("null"));
        EXPECT_TRUE(state().maximized);
        EXPECT_EQ(invoke("plugin:window|is_maximized"), ok("true"));
        EXPECT_EQ(invoke("plugin:window|internal_toggle_maximize"), ok("null"));
        EXPECT_FALSE(state().maximized);

        // A second window with its own label, so that main stays resizable. The calls below name
        // the label 'fixed' to reach it.
        WindowSettings fixed = local_settings("fixed");
        fixed.resizable = false;
        ASSERT_NO_FATAL_FAILURE(open_at(fixed, std::string(local_page)));
        // A window that cannot be resized is not an error: the reply is the same null as for a
        // real toggle. The state and the query after it are what show that nothing happened.
        EXPECT_EQ(invoke("plugin:window|internal_toggle_maximize", "{label:'fixed'}"), ok("null"));
        EXPECT_FALSE(state("fixed").maximized);
        EXPECT_EQ(invoke("plugin:window|is_maximized", "{label:'fixed'}"), ok("false"));
        EXPECT_EQ(invoke("plugin:window|internal_toggle_maximize", "{label:'gone'}"), error("window not found"));
    });
}

// Each change through a page, then what the window system holds and what the page reads back.
TEST_F(WindowCommands, ChangesReachTheWindowAndReadBack) {
    grant_every_command();
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        // The rows run in order on one window, and each starts from what the rows before it left.
        // Logical values are multiplied by 1.5: 500 by 900 reads back as 750 by 1350, and the
        // position [20,10] as 30,15. Physical values come back unchanged, and both kinds may be an
        // object or an array. A theme name is matched whatever its case; an unknown one is
        // accepted like null and reads back as the system's light theme.
        const struct {
            const char* command;
            const char* payload;
            const char* query;
            std::string reading;
        } cases[] = {
            {"set_title", "{value:'Now playing'}", "title", "\"Now playing\""},
            {"set_title", "{value:''}", "title", "\"\""},
            {"set_size", "{value:{Logical:{width:500,height:900}}}", "inner_size", size(750, 1350)},
            {"set_size", "{value:{Physical:[800,1000]}}", "inner_size", size(800, 1000)},
            {"set_position", "{value:{Physical:{x:100,y:50}}}", "outer_position", position(100, 50)},
            {"set_position", "{value:{Logical:[20,10]}}", "outer_position", position(30, 15)},
            {"maximize", "{}", "is_maximized", "true"},
            {"unmaximize", "{}", "is_maximized", "false"},
            {"toggle_maximize", "{}", "is_maximized", "true"},
            {"toggle_maximize", "{}", "is_maximized", "false"},
            {"minimize", "{}", "is_minimized", "true"},
            {"unminimize", "{}", "is_minimized", "false"},
            {"set_fullscreen", "{value:true}", "is_fullscreen", "true"},
            {"set_fullscreen", "{value:false}", "is_fullscreen", "false"},
            {"set_resizable", "{value:false}", "is_resizable", "false"},
            {"set_resizable", "{value:true}", "is_resizable", "true"},
            {"set_maximizable", "{value:false}", "is_maximizable", "false"},
            {"set_minimizable", "{value:false}", "is_minimizable", "false"},
            {"set_closable", "{value:false}", "is_closable", "false"},
            {"set_closable", "{value:true}", "is_closable", "true"},
            {"set_always_on_top", "{value:true}", "is_always_on_top", "true"},
            {"set_always_on_top", "{value:false}", "is_always_on_top", "false"},
            {"set_decorations", "{value:false}", "is_decorated", "false"},
            {"set_decorations", "{value:true}", "is_decorated", "true"},
            {"set_enabled", "{value:false}", "is_enabled", "false"},
            {"set_enabled", "{value:true}", "is_enabled", "true"},
            {"hide", "{}", "is_visible", "false"},
            {"show", "{}", "is_visible", "true"},
            {"set_theme", "{value:'DARK'}", "theme", "\"dark\""},
            {"set_theme", "{value:'sepia'}", "theme", "\"light\""},
            {"set_theme", "{value:null}", "theme", "\"light\""},
        };
        // Every name here belongs to the window plugin, so the prefix is added in the loop and the
        // rows leave it out.
        for (const auto& c : cases) {
            EXPECT_EQ(invoke(std::string("plugin:window|") + c.command, c.payload), ok("null"))
                << c.command << " " << c.payload;
            // Read before the next row runs, since many rows undo the one above them: after the
            // whole table, is_maximized would be false whether or not maximize had worked.
            EXPECT_EQ(invoke(std::string("plugin:window|") + c.query), ok(c.reading)) << c.command << " " << c.payload;
        }
        // The last set_title row gave an empty title and no later row touches it. An empty string
        // is thus a title like any other and does not bring back the default.
        EXPECT_EQ(state().description.title, "");
        // An undecorated window has no frame: its outer size is its inner size.
        EXPECT_EQ(invoke("plugin:window|set_decorations", "{value:false}"), ok("null"));
        // The two replies are compared with each other, so the check does not depend on the size
        // the rows above left behind.
        EXPECT_EQ(invoke("plugin:window|outer_size"), invoke("plugin:window|inner_size"));
    });
}

// What has no query of its own, as the window system holds it after the command.
TEST_F(WindowCommands, ChangesWithoutAQueryReachTheWindowSystem) {
    grant_every_command();
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        using platform::CursorIcon;
        using State = platform::HeadlessWindowSystem::WindowState;
        // Each row carries its own test of the window state, and again the rows build on one
        // another. The unknown cursor name follows NwseResize, so finding Default proves it was
        // reset and not left alone. Null rows follow a row that set the same value, to show it
        // being cleared. A minimum of 600 by 1000 logical is 900 by 1500 physical, and the window
        // must grow to it. That minimum has to be cleared before the maximum width of 500 logical,
        // 750 physical, or the two limits would contradict each other.
        const struct {
            const char* command;
            const char* payload;
            std::function<bool(const State&)> holds;
        } cases[] = {
            {"set_cursor_icon", "{value:'Crosshair'}", [](const State& s) { return s.cursor_icon == CursorIcon::Crosshair; }},
            {"set_cursor_icon", "{value:'NWSERESIZE'}", [](const State& s) { return s.cursor_icon == CursorIcon::NwseResize; }},
            {"set_cursor_icon", "{value:'no-such-cursor'}", [](const State& s) { return s.cursor_icon == CursorIcon::Default; }},
            {"set_cursor_visible", "{value:false}", [](const State& s) { return !s.cursor_visible; }},
            {"set_cursor_grab", "{value:true}", [](const State& s) { return s.cursor_grab; }},
            {"set_ignore_cursor_events", "{value:true}", [](const State& s) { return s.ignore_cursor_events; }},
            {"set_skip_taskbar", "{value:true}", [](const State& s) { return s.description.skip_taskbar; }},
            {"set_visible_on_all_workspaces", "{value:true}",
             [](const State& s) { return s.description.visible_on_all_workspaces; }},
            {"set_always_on_bottom", "{value:true}", [](const State& s) { return s.description.always_on_bottom; }},
            {"set_content_protected", "{value:true}", [](const State& s) { return s.description.content_protected; }},
            {"set_focusable", "{value:false}", [](const State& s) { return !s.description.focusable; }},
            {"set_background_color", "{value:{red:1,green:2,blue:3,alpha:4}}",
             [](const State& s) { return s.background == platform::Color{1, 2, 3, 4}; }},
            {"set_background_color", "{value:null}", [](const State& s) { return !s.background; }},
            {"set_progress_bar", "{value:{status:'normal', progress:40}}",
             [](const State& s) { return s.progress_status == platform::ProgressStatus::Normal && s.progress == 40; }},
            {"set_badge_count", "{value:3}", [](const State& s) { return s.badge_count == 3; }},
            {"set_badge_count", "{value:null}", [](const State& s) { return !s.badge_count; }},
            {"request_user_attention", "{value:{type:'Critical'}}",
             [](const State& s) { return s.attention == platform::AttentionType::Critical; }},
            {"request_user_attention", "{value:null}", [](const State& s) { return !s.attention; }},
            {"set_icon", "{value:{rgba:[9,9,9,255],width:1,height:1}}",
             [](const State& s) { return s.description.icon && s.description.icon->rgba == std::vector<std::uint8_t>{9, 9, 9, 255}; }},
            {"set_min_size", "{value:{Logical:{width:600,height:1000}}}",
             [](const State& s) { return s.min_size == platform::PhysicalSize{900, 1500} && s.inner_size.height >= 1500; }},
            {"set_min_size", "{value:null}", [](const State& s) { return !s.min_size; }},
            {"set_size_constraints", "{value:{maxWidth:500}}",
             [](const State& s) { return s.max_size && s.max_size->width == 750 && s.inner_size.width <= 750; }},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(invoke(std::string("plugin:window|") + c.command, c.payload), ok("null"))
                << c.command << " " << c.payload;
            // A fresh snapshot for each row, passed to the row's own test; a failure prints the
            // row, since the lambda itself cannot be shown.
            EXPECT_TRUE(c.holds(state())) << c.command << " " << c.payload;
        }
        // An image of the caller's table as the icon.
        const std::string id = json_at(invoke("plugin:image|new", "{rgba:[1,2,3,4],width:1,height:1}"), "/ok");
        // The id is pasted in without quotes, so value arrives as a number and is taken as a
        // resource id, where an object would be read as pixels and a string as a file path.
        EXPECT_EQ(invoke("plugin:window|set_icon", "{value:" + id + "}"), ok("null"));
        // These bytes differ from the 9, 9, 9, 255 of the set_icon row above, so the icon that row
        // left behind cannot pass for this one.
        EXPECT_EQ(state().description.icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
        // The pointer, placed relative to the client area, read on the desktop.
        EXPECT_EQ(invoke("plugin:window|set_cursor_position", "{value:{Physical:{x:5,y:6}}}"), ok("null"));
        // The client area's corner is asked for now and not assumed, because the rows above
        // changed the window's size. With a corner at 100,50 the pointer placed at 5,6 would read
        // as 105,56.
        const auto inner = json_at(invoke("plugin:window|inner_position"), "/ok");
        // json_at gives back JSON text, so the numbers must go through stoi before 5 and 6 can be
        // added.
        const std::string x = json_at(inner, "/x"), y = json_at(inner, "/y");
        EXPECT_EQ(invoke("plugin:window|cursor_position"),
                  ok("{\"x\":" + std::to_string(std::stoi(x) + 5) + ",\"y\":" + std::to_string(std::stoi(y) + 6) + "}"));
        // Dragging needs a pressed button, which nothing in memory has.
        EXPECT_EQ(invoke("plugin:window|start_dragging"),
                  error("runtime error: cannot drag the window: no mouse button is pressed"));
    });
}

// The web view's zoom and background from a page, as the page itself then sees them.
TEST_F(WindowCommands, WebviewZoomAndBackgroundFromAPage) {
    grant_every_command();
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        // Kept as text and compared whole later. The inner width is included because zoom changes
        // the layout as well as the ratio, and both have to come back.
        const std::string before = evaluate("[devicePixelRatio, innerWidth]");
        EXPECT_EQ(invoke("plugin:webview|set_webview_zoom", "{value:2}"), ok("null"));
        // Polled, because the command may reply before the page has the new zoom. The ratio
        // expected is the zoom alone, 2, and not 3, which the monitor's 1.5 times the zoom would
        // give.
        EXPECT_TRUE(wait_until([&] { return evaluate("devicePixelRatio") == "2"; })) << evaluate("devicePixelRatio");
        EXPECT_EQ(invoke("plugin:webview|set_webview_zoom", "{value:1}"), ok("null"));
        EXPECT_TRUE(wait_until([&] { return evaluate("[devicePixelRatio, innerWidth]") == before; }));
        EXPECT_EQ(invoke("plugin:webview|set_webview_background_color", "{value:{red:0,green:0,blue:0,alpha:255}}"),
                  ok("null"));
        // For this and the calls up to set_webview_focus the reply is all that is checked. The
        // order of hide and show matters: the web view is left shown for the steps after them.
        EXPECT_EQ(invoke("plugin:webview|print"), ok("null"));
        EXPECT_EQ(invoke("plugin:webview|clear_all_browsing_data"), ok("null"));
        EXPECT_EQ(invoke("plugin:webview|webview_hide"), ok("null"));
        EXPECT_EQ(invoke("plugin:webview|webview_show"), ok("null"));
        EXPECT_EQ(invoke("plugin:webview|set_webview_focus"), ok("null"));
        // With auto resize off, the web view must keep its 645 by 1230 while the window goes to
        // 700 by 1300.
        EXPECT_EQ(invoke("plugin:webview|set_webview_auto_resize", "{value:false}"), ok("null"));
        EXPECT_EQ(invoke("plugin:window|set_size", "{value:{Physical:{width:700,height:1300}}}"), ok("null"));
        EXPECT_EQ(invoke("plugin:webview|webview_size"), ok(size(645, 1230)));
        // Turning it on again must fit the web view to the window at once: no further resize of
        // the window comes before the size is read.
        EXPECT_EQ(invoke("plugin:webview|set_webview_auto_resize", "{value:true}"), ok("null"));
        EXPECT_EQ(invoke("plugin:webview|webview_size"), ok(size(700, 1300)));
    });
}

// A command reads its arguments first and looks for its window second, so a call that is wrong in
// both ways reports the argument. For label 'nope', set_title without a value names the missing
// key, and with a value it answers that the window was not found.
TEST_F(WindowCommands, ArgumentsBindBeforeTheTargetIsLookedUp) {
    grant_every_command();
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        // The messages share one form: the argument at fault, the command, then the reason. The
        // icon given as 12345 is the exception, because a number is a well-formed resource id and
        // fails when the id is looked up, not when the argument is read. The texts are compared in
        // full, so the order of the listed variants counts too.
        const struct {
            const char* command;
            const char* payload;
            std::string reply;
        } cases[] = {
            {"set_title", "{label:'nope', value:'x'}", error("window not found")},
            {"set_title", "{label:'nope'}",
             error("invalid args `value` for command `set_title`: command set_title missing required key value")},
            {"set_size", "{value:{Physical:{width:-1,height:5}}}",
             error("invalid args `value` for command `set_size`: invalid value: integer `-1`, expected u32")},
            {"set_size", "{value:{Pixels:{width:1,height:5}}}",
             error("invalid args `value` for command `set_size`: unknown variant `Pixels`, expected `Physical` or "
                   "`Logical`")},
            {"set_size", "{value:{Logical:{width:1}}}",
             error("invalid args `value` for command `set_size`: missing field `height`")},
            {"set_position", "{value:{Logical:[1,2,3]}}",
             error("invalid args `value` for command `set_position`: invalid length 3, expected struct "
                   "LogicalPosition with 2 elements")},
            {"set_background_color", "{value:{red:1,green:2,blue:3}}",
             error("invalid args `value` for command `set_background_color`: missing field `alpha`")},
            {"start_resize_dragging", "{value:'Up'}",
             error("invalid args `value` for command `start_resize_dragging`: unknown variant `Up`, expected one of "
                   "`East`, `North`, `NorthEast`, `NorthWest`, `South`, `SouthEast`, `SouthWest`, `West`")},
            {"set_progress_bar", "{value:{status:'busy'}}",
             error("invalid args `value` for command `set_progress_bar`: unknown variant `busy`, expected one of "
                   "`none`, `normal`, `indeterminate`, `paused`, `error`")},
            {"request_user_attention", "{value:{type:'Loud'}}",
             error("invalid args `value` for command `request_user_attention`: unknown variant `Loud`, expected one "
                   "of `Critical`, `Informational`")},
            {"set_icon", "{value:'/usr/share/icons/x.png'}",
             error("invalid args `value` for command `set_icon`: expected RGBA image data, found a file path")},
            {"set_icon", "{value:12345}", error("The resource id 12345 is invalid.")},
            {"title", "{label:5}", error("invalid args `label` for command `title`: invalid type: integer `5`, "
                                         "expected a string")},
        };
        for (const auto& c : cases)
            EXPECT_EQ(invoke(std::string("plugin:window|") + c.command, c.payload), c.reply)
                << c.command << " " << c.payload;
    });
}

// Windows and web view windows made by pages, and what the web view commands do with them.
TEST_F(WindowCommands, PagesCreateWindowsAndWebviewWindows) {
    grant_every_command();
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        EXPECT_EQ(invoke("plugin:webview|create_webview_window", "{options:{label:'second', url:'index.html', title:'Second'}}"),
                  ok("null"));
        // The reply to the creation does not say that the page has loaded. A call made from the
        // new page needs the page to be there, so its load is awaited first.
        ASSERT_TRUE(wait_loaded(std::string(local_page), "second"));
        // The new window's page answers a call of its own.
        EXPECT_EQ(invoke("plugin:window|title", "{}", "undefined", "second"), ok("\"Second\""));
        // A label in use is refused with a plain message, and the window that holds it is left as
        // it was.
        EXPECT_EQ(invoke("plugin:webview|create_webview_window", "{options:{label:'second'}}"),
                  error("a window with label `second` already exists"));
        // Only the start of the message is compared: it must blame the options argument, while the
        // reason given for the wrong type of width is left open.
        EXPECT_TRUE(invoke("plugin:webview|create_webview_window", "{options:{label:'third', width:'wide'}}")
                        .starts_with("{\"error\":\"invalid args `options` for command `create_webview_window`: "));

        // This command makes a window with no web view in it, so 'bare' is listed among the
        // windows below but not among the web views. The refused 'third' must be in neither list.
        EXPECT_EQ(invoke("plugin:window|create", "{options:{label:'bare', title:'Empty'}}"), ok("null"));
        EXPECT_EQ(invoke("plugin:window|get_all_windows"), ok(R"(["main","second","bare"])"));
        EXPECT_EQ(invoke("plugin:window|title", "{label:'bare'}"), ok("\"Empty\""));
        EXPECT_EQ(invoke("plugin:webview|get_all_webviews"),
                  ok(R"([{"window_label":"main","label":"main"},{"window_label":"second","label":"second"}])"));

        // The refusal comes even though the call names no window and gives no options, so a
        // missing argument is not what gets reported.
        EXPECT_EQ(invoke("plugin:webview|create_webview", "{label:'x'}"),
                  error("adding a web view to an existing window needs the shell's unstable multi-webview support, "
                        "which this build does not enable; create a web view window instead"));
        // The answer depends on whether the target window exists: an existing one gives the
        // refusal, while an unknown one is answered with null and moves nothing.
        EXPECT_EQ(invoke("plugin:webview|reparent", "{window:'bare'}"),
                  error("cannot reparent when using a WebviewWindow"));
        EXPECT_EQ(invoke("plugin:webview|reparent", "{window:'nowhere'}"), ok("null"));

        // The calls come from the main page and reach the other web view by its label. The logical
        // position 10,20 reads back as 15,30 at a scale of 1.5, and the physical size comes back
        // as given.
        EXPECT_EQ(invoke("plugin:webview|set_webview_size", "{label:'second', value:{Physical:{width:300,height:400}}}"),
                  ok("null"));
        EXPECT_EQ(invoke("plugin:webview|set_webview_position", "{label:'second', value:{Logical:{x:10,y:20}}}"),
                  ok("null"));
        EXPECT_EQ(invoke("plugin:webview|webview_size", "{label:'second'}"), ok(size(300, 400)));
        EXPECT_EQ(invoke("plugin:webview|webview_position", "{label:'second'}"), ok(position(15, 30)));
        // Zero is refused while the argument is being read, so the web view's zoom is not touched.
        EXPECT_EQ(invoke("plugin:webview|set_webview_zoom", "{value:0}"),
                  error("invalid args `value` for command `set_webview_zoom`: a zoom factor must be a positive number"));

        // Closing the web view takes it out of the web view list but leaves its window: 'second'
        // is still among the windows afterwards, now without a page.
        EXPECT_EQ(invoke("plugin:webview|webview_close", "{label:'second'}"), ok("null"));
        EXPECT_EQ(invoke("plugin:webview|get_all_webviews"), ok(R"([{"window_label":"main","label":"main"}])"));
        EXPECT_EQ(invoke("plugin:window|get_all_windows"), ok(R"(["main","second","bare"])"));
        EXPECT_EQ(invoke("plugin:window|destroy", "{label:'bare'}"), ok("null"));
        // Polled, since the destroyed window may still be listed for a moment after the command
        // has replied.
        EXPECT_TRUE(wait_until([&] { return invoke("plugin:window|get_all_windows") == ok(R"(["main","second"])"); }));
    });
}

// While a web view window is being made the loop serves everything else: a task posted just after the
// creation started runs before it ends, a page's small calls meanwhile are answered (their time and the
// creation's are printed, not judged: the engine itself may hold a call back while it makes a page), the
// window's label is taken meanwhile, and the window shows among the windows once it exists.
TEST_F(WindowCommands, TheLoopAnswersOtherCallsWhileAWebviewWindowIsMade) {
    grant_every_command();
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        auto settings = local_settings("by-host");
        // The promise is shared with the callback because the creation ends after the function
        // that started it has returned; the callback must still have something to fulfil.
        auto created = std::make_shared<std::promise<std::string>>();
        auto told = created->get_future();
        on_loop([&] {
            windows->create_window(settings, [created](Result<const HostWindow*> window) {
                created->set_value(window ? "created" : window.error().message);
            });
        });
        // This runs on the loop as a task of its own and looks at the future without waiting.
        // 'before' means the loop got round to it while the creation was still under way; had
        // create_window finished the work before returning, it would read 'after'.
        EXPECT_EQ(on_loop([&] { return told.wait_for(0s) == std::future_status::ready ? "after" : "before"; }),
                  std::string("before"));
        // The wait is done here and not in a task on the loop: a blocked loop could not finish the
        // creation being waited for.
        ASSERT_EQ(told.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(told.get(), "created");

        // The first creation is started but not awaited, so the second call with the same label
        // meets it half done. Title calls then run one at a time until the creation settles, and
        // each one's time is recorded. The settle helper turns success and failure alike into an
        // object with the time since the start, so a refusal does not end the script. It may use
        // started before its declaration because it reads it when a promise settles, by which time
        // it is set.
        const std::string outcome = evaluate(R"JS((async () => {
          const internals = window.__FENRA_INTERNALS__;
          const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: String(e) }))
                                 .then((r) => { r.ms = performance.now() - started; return r; });
          const started = performance.now();
          let done = false;
          const creation = settle(internals.invoke('plugin:webview|create_webview_window',
                                                   { options: { label: 'second', url: 'index.html' } }))
                               .finally(() => { done = true; });
          const twin = await settle(internals.invoke('plugin:webview|create_webview_window', { options: { label: 'second' } }));
          const small = [];
          while (!done) {
            const t = performance.now();
            await internals.invoke('plugin:window|title');
            small.push(performance.now() - t);
          }
          const created = await creation;
          const after = await settle(internals.invoke('plugin:window|get_all_windows'));
          return { twin, created, after, small };
        })())JS");
        std::printf("small calls while a web view window is made (ms): %s; the creation: %s ms\n",
                    json_at(outcome, "/small").c_str(), json_at(outcome, "/created/ms").c_str());
        // The label counts as taken from the moment the creation starts, so the second request is
        // refused although no window of that name is finished yet.
        EXPECT_EQ(json_at(outcome, "/twin/error"), "a window with label `second` already exists") << outcome;
        // The refused second request must not disturb the first, which still ends well.
        EXPECT_EQ(json_at(outcome, "/created/ok"), "null") << outcome;
        EXPECT_EQ(json_at(outcome, "/after/ok"), R"(["main","by-host","second"])") << outcome;
        ASSERT_TRUE(wait_loaded(std::string(local_page), "second"));
        // Called from the new page, with undefined in place of a payload, to show that the page
        // made during all this has a working bridge.
        EXPECT_EQ(invoke("plugin:window|get_all_windows", "undefined", "undefined", "second"),
                  ok(R"(["main","by-host","second"])"));
    });
}

// A window that goes while its web view is being made ends the creation: destroyed, the creation fails with
// its text and leaves no web view or page behind (the label can be used again); closed, the close is carried
// out once the window exists. A creation the engine refuses is reported with the engine's text.
TEST_F(WindowCommands, WindowsThatGoWhileTheirWebviewIsMadeAndRefusedCreations) {
    grant_every_command();
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        // Starts a creation and, without awaiting it, sends the given window command to the same
        // label, so the window goes while its web view is being made. Both outcomes come back,
        // 'ended' for the command and 'created' for the creation, with errors as text so that
        // neither stops the script. The label and command are pasted into the script as they are
        // and must not contain a quote.
        const auto create_then = [&](const std::string& label, const std::string& command) {
            return evaluate(R"JS((async () => {
              const internals = window.__FENRA_INTERNALS__;
              const outcome = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
              const creation = outcome(internals.invoke('plugin:webview|create_webview_window',
                                                        { options: { label: ')JS" + label + R"JS(', url: 'index.html' } }));
              const ended = await outcome(internals.invoke('plugin:window|)JS" + command + R"JS(', { label: ')JS" + label + R"JS(' }));
              return { ended, created: await creation };
            })())JS");
        };
        const std::string destroyed = create_then("doomed", "destroy");
        EXPECT_EQ(json_at(destroyed, "/ended/ok"), "null") << destroyed;
        EXPECT_EQ(json_at(destroyed, "/created/error"), "runtime error: failed to create window") << destroyed;
        // Three places are checked for remains: the windows, the web views and, below, the window
        // system's own ids, where main alone must be left.
        EXPECT_EQ(invoke("plugin:window|get_all_windows"), ok(R"(["main"])"));
        EXPECT_EQ(invoke("plugin:webview|get_all_webviews"), ok(R"([{"window_label":"main","label":"main"}])"));
        EXPECT_TRUE(on_loop([&] { return system.window_ids().size() == 1; }));

        // The same label again, which would be refused as already existing if the destroyed
        // creation had left its name taken.
        const std::string closed = create_then("doomed", "close");
        EXPECT_EQ(json_at(closed, "/ended/ok"), "null") << closed;
        // Unlike destroy, a close does not make the creation fail: the page is told that the
        // window was made, and the window goes afterwards. That is why the list below is polled.
        EXPECT_EQ(json_at(closed, "/created/ok"), "null") << closed;
        EXPECT_TRUE(wait_until([&] { return invoke("plugin:window|get_all_windows") == ok(R"(["main"])"); }));

        // Set just before the creation it is meant for. The creation after that is expected to
        // succeed with nothing here setting the flag back, so the refusal covers one attempt.
        refuse_next_filter = true;
        const std::string refused = invoke("plugin:webview|create_webview_window",
                                           "{options:{label:'refused', url:'index.html'}}");
        // The engine's own words follow this prefix and are not compared, since they are the
        // engine's to choose.
        EXPECT_TRUE(json_at(refused, "/error").starts_with("runtime error: failed to create webview: ")) << refused;
        // The window was made for a web view that never came, so it must go as well and not stay
        // behind empty.
        EXPECT_EQ(invoke("plugin:window|get_all_windows"), ok(R"(["main"])"));
        // The label 'doomed' has now been through a destroyed and a closed creation; a full load
        // of its page shows that neither left anything in the way.
        EXPECT_EQ(invoke("plugin:webview|create_webview_window", "{options:{label:'doomed', url:'index.html'}}"),
                  ok("null"));
        ASSERT_TRUE(wait_loaded(std::string(local_page), "doomed"));
    });
}

// A window on a data folder of its own gets a browser of its own, which closes when the window goes; a
// window made again on that folder at once gets a new browser once the old one has ended (two browsers
// cannot share a folder), and its page works.
TEST_F(WindowCommands, AWindowsOwnBrowserEndsWithItAndStartsAgainForTheNextWindow) {
    grant_every_command();
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        const std::string options = "{options:{label:'own', url:'index.html', dataDirectory:'own-folder'}}";
        EXPECT_EQ(invoke("plugin:webview|create_webview_window", options), ok("null"));
        ASSERT_TRUE(wait_loaded(std::string(local_page), "own"));
        // The relative dataDirectory ends up under data_home, so the process is looked for there.
        // It is kept for its pid, to be compared with the next browser's.
        const auto first = browser_process(data_home / "own-folder");
        ASSERT_TRUE(first);
        // Both windows have the same label and address, so the first one's load message would also
        // satisfy a wait for the second. The count taken here lets wait_loaded skip the messages
        // that came before.
        const std::size_t before = page_messages().size();
        // Run as one script in the main page so that little time passes between the old window's
        // end and the new one's creation. It waits until the label has left the list, because a
        // label in use is refused, but it does not wait for the old browser to end: that is left
        // to the creation itself.
        const std::string again = evaluate(R"JS((async () => {
          const internals = window.__FENRA_INTERNALS__;
          const outcome = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
          const destroyed = await outcome(internals.invoke('plugin:window|destroy', { label: 'own' }));
          while ((await internals.invoke('plugin:window|get_all_windows')).includes('own'))
            await new Promise((resolve) => setTimeout(resolve, 10));
          const created = await outcome(internals.invoke('plugin:webview|create_webview_window',
              { options: { label: 'own', url: 'index.html', dataDirectory: 'own-folder' } }));
          return { destroyed, created };
        })())JS");
        EXPECT_EQ(again, R"({"destroyed":{"ok":null},"created":{"ok":null}})");
        // The 20 seconds leave room for the old browser to end and the new one to start before the
        // page can load.
        ASSERT_TRUE(wait_loaded(std::string(local_page), "own", 20s, before));
        EXPECT_EQ(invoke("plugin:window|get_all_windows", "undefined", "undefined", "own"), ok(R"(["main","own"])"));
        const auto second = browser_process(data_home / "own-folder");
        ASSERT_TRUE(second);
        // A different pid shows that a new process was started and the first browser was not kept
        // and used again.
        EXPECT_NE(second->pid, first->pid);
    });
}

// An in-private web view window works like any other and keeps nothing of the profile's: the storage the
// main page wrote is not there.
TEST_F(WindowCommands, InPrivateWebviewWindowsWorkApartFromTheProfile) {
    grant_every_command();
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        // The comma runs the write first and then gives back the value read, which proves that
        // storage works in the main page before its absence elsewhere is taken to mean anything.
        EXPECT_EQ(evaluate("localStorage.setItem('kept', 'main'), localStorage.getItem('kept')"), "\"main\"");
        EXPECT_EQ(invoke("plugin:webview|create_webview_window",
                         "{options:{label:'private', url:'index.html', incognito:true}}"),
                  ok("null"));
        ASSERT_TRUE(wait_loaded(std::string(local_page), "private"));
        EXPECT_EQ(invoke("plugin:window|get_all_windows", "undefined", "undefined", "private"), ok(R"(["main","private"])"));
        // Both pages have the same address and so the same origin, which would normally share its
        // storage. A null here therefore comes from the separate profile and not from a different
        // origin.
        EXPECT_EQ(evaluate("localStorage.getItem('kept')", "private"), "null");
        // The main page still has its value, so the private window neither saw the storage nor
        // emptied it.
        EXPECT_EQ(evaluate("localStorage.getItem('kept')"), "\"main\"");
    });
}

// Hiding a web view makes its documents hidden ones, as a minimised browser window's are, and showing it
// makes them visible again; the page hears each change. Another web view stays as it was.
TEST_F(WindowCommands, HiddenWebviewsHaveHiddenDocuments) {
    grant_every_command();
    add_initialization_script(std::string(stay_on_asset_pages));
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        EXPECT_EQ(invoke("plugin:webview|create_webview_window", "{options:{label:'second', url:'index.html'}}"),
                  ok("null"));
        ASSERT_TRUE(wait_loaded(std::string(local_page), "second"));
        // The listener goes in before anything is hidden, so that no change is missed. Each page
        // keeps its own list in window.heard, and the last part of the comma expression gives the
        // state it starts from.
        for (const std::string label : {"main", "second"})
            EXPECT_EQ(evaluate("window.heard = [], document.addEventListener('visibilitychange', "
                               "() => heard.push(document.visibilityState)), document.visibilityState",
                               label),
                      "\"visible\"");
        // Gives the current state, the hidden flag, and then each state the page has heard of. The
        // Set drops repeats but keeps the order of first hearing, so an event sent twice does not
        // change the text. After a hide and a show it reads ["visible",false,"hidden","visible"].
        // Inside this test it takes the place of the fixture's own state.
        const auto state = [&](const std::string& label) {
            return evaluate("[document.visibilityState, document.hidden, ...new Set(heard)]", label);
        };
        EXPECT_EQ(invoke("plugin:webview|webview_hide"), ok("null"));
        EXPECT_TRUE(wait_until([&] { return state("main") == R"(["hidden",true,"hidden"])"; })) << state("main");
        // Nothing after the flag means that this page heard no change at all, not even one that
        // was quickly undone.
        EXPECT_EQ(state("second"), R"(["visible",false])");
        EXPECT_EQ(invoke("plugin:webview|webview_show"), ok("null"));
        // Polled like the hide before it, as the page hears of the change through an event that
        // may come after the reply.
        EXPECT_TRUE(wait_until([&] { return state("main") == R"(["visible",false,"hidden","visible"])"; }))
            << state("main");
        // The same the other way round: main hides the other web view by its label, and its own
        // list of states must stay as it was.
        EXPECT_EQ(invoke("plugin:webview|webview_hide", "{label:'second'}"), ok("null"));
        EXPECT_TRUE(wait_until([&] { return state("second") == R"(["hidden",true,"hidden"])"; })) << state("second");
        EXPECT_EQ(state("main"), R"(["visible",false,"hidden","visible"])");
    });
}

} // namespace
} // namespace orv::testing
