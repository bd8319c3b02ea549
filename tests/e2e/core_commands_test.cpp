// The app, path, image and resources commands as a real local page of window `main` meets them in headless
// Chromium, through the shell's own bridge: the compiled access table for what it grants, and a table that
// grants every catalogue command for what it does not.

#include "bridge_e2e_fixture.h"
#include "context/access_table.h"
#include "support/json_writer.h"

#include <filesystem>
#include <set>
#include <unistd.h>

namespace orv::testing {
namespace {

constexpr std::string_view local_page = "http://fenra.localhost/";

std::string ok(std::string_view json) { return "{\"ok\":" + std::string(json) + "}"; }
std::string error(std::string_view text) { return "{\"error\":" + json_string(text) + "}"; }

// Every command of the catalogue, as its full name, module by module.
std::vector<std::string> catalogue_commands(const AccessTable& table) {
    std::vector<std::string> commands;
    for (const PermissionManifest& manifest : table.manifests()) {
        if (!manifest.key.starts_with("core:"))
            continue;
        for (const Permission& permission : manifest.permissions) {
            for (std::string_view command : permission.allowed_commands)
                commands.push_back("plugin:" + std::string(manifest.key.substr(5)) + "|" + std::string(command));
        }
    }
    return commands;
}


class CoreCommands : public BridgeEngineTest {
  protected:

    void open_main() { ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page))); }
};

TEST_F(CoreCommands, TheAppFactsAnswerAsPackaged) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        const struct {
            const char* command;
            std::string reply;
        } cases[] = {
            {"plugin:app|name", ok("\"Orvendale Music\"")},
            {"plugin:app|version", ok("\"0.1.0\"")},
            {"plugin:app|fenra_version", ok("\"0.1.0\"")},
            {"plugin:app|identifier", ok(json_string(context.config.identifier))},
            {"plugin:app|bundle_type", ok("\"nsis\"")},
            {"plugin:app|supports_multiple_windows", ok("true")},
            // Granted by the table, served by nothing.
            {"plugin:app|register_listener", error("Command register_listener not found")},
            {"plugin:app|remove_listener", error("Command remove_listener not found")},
            {"plugin:tray|new", error("plugin tray not found")},
            {"plugin:tray|set_tooltip", error("plugin tray not found")},
            // Not granted by the compiled table.
            {"plugin:app|set_app_theme", error("Command plugin:app|set_app_theme not allowed by ACL")},
            {"plugin:app|default_window_icon", error("Command plugin:app|default_window_icon not allowed by ACL")},
        };
        for (const auto& c : cases)
            EXPECT_EQ(invoke(c.command), c.reply) << c.command;
    });
}

// Every catalogue command, called from a local page with a table that grants them all, settles: served by
// its module, or refused with a not-found text naming what is missing. None is silently left unanswered.
TEST_F(CoreCommands, EveryCatalogueCommandIsServedOrRefusedAsNotFound) {
    grant_every_command();
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        const std::vector<std::string> commands = catalogue_commands(context.access_table);
        ASSERT_EQ(commands.size(), 163u);
        const std::vector<std::string> registered = bridge->modules().names();
        const std::set<std::string> not_served = {"plugin:app|register_listener", "plugin:app|remove_listener",
                                                  "plugin:window|activity_name", "plugin:window|scene_identifier",
                                                  "plugin:webview|internal_toggle_devtools"};
        for (const std::string& command : commands) {
            const std::string module = command.substr(7, command.find('|') - 7);
            const std::string name = command.substr(command.find('|') + 1);
            // A payload that binds no required argument and names no window or web view: commands fail
            // before acting, so none closes or changes the page that calls them.
            const std::string reply = invoke(command, "{label: 'no-such-window'}");
            ASSERT_TRUE(reply.starts_with("{\"ok\"") || reply.starts_with("{\"error\"")) << command << ": " << reply;
            const bool module_registered =
                std::find(registered.begin(), registered.end(), module) != registered.end();
            if (!module_registered)
                EXPECT_EQ(reply, error("plugin " + module + " not found")) << command;
            else if (not_served.contains(command))
                EXPECT_EQ(reply, error("Command " + name + " not found")) << command;
            else
                EXPECT_NE(reply, error("Command " + name + " not found")) << command << " is not served";
        }
        // No tray module, ever; the four core modules of this build are all there.
        EXPECT_EQ(std::count(registered.begin(), registered.end(), "tray"), 0);
        for (const char* module : {"path", "event", "app", "resources", "image"})
            EXPECT_EQ(std::count(registered.begin(), registered.end(), module), 1) << module;
    });
}

TEST_F(CoreCommands, ImagesLiveInTheCallersTableUnderRandomIds) {
    grant_every_command();
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings("other"), std::string(local_page)));
        const std::string pixels = R"({"rgba":[1,2,3,4,5,6,7,8],"width":2,"height":1})";
        const std::string first = invoke("plugin:image|new", pixels);
        const std::string second = invoke("plugin:image|new", pixels);
        ASSERT_TRUE(first.starts_with("{\"ok\":")) << first;
        const std::string first_id = json_at(first, "/ok");
        const std::string second_id = json_at(second, "/ok");
        EXPECT_NE(first_id, second_id);
        EXPECT_NE(std::stoull(second_id), std::stoull(first_id) + 1) << "ids are drawn, not counted";

        EXPECT_EQ(invoke("plugin:image|rgba", "{rid:" + first_id + "}"), ok("[1,2,3,4,5,6,7,8]"));
        EXPECT_EQ(invoke("plugin:image|size", "{rid:" + first_id + "}"), ok(R"({"width":2,"height":1})"));

        // Another web view's image is not the caller's.
        const std::string foreign = json_at(invoke("plugin:image|new", pixels, "undefined", "other"), "/ok");
        const std::string invalid = "The resource id " + foreign + " is invalid.";
        EXPECT_EQ(invoke("plugin:image|rgba", "{rid:" + foreign + "}"), error(invalid));
        EXPECT_EQ(invoke("plugin:image|size", "{rid:" + foreign + "}"), error(invalid));
        EXPECT_EQ(invoke("plugin:image|size", "{rid:" + foreign + "}", "undefined", "other"),
                  ok(R"({"width":2,"height":1})"));

        // Closed once it is gone; closed twice, the second time fails; the other id is untouched.
        EXPECT_EQ(invoke("plugin:resources|close", "{rid:" + first_id + "}"), ok("null"));
        EXPECT_EQ(invoke("plugin:resources|close", "{rid:" + first_id + "}"),
                  error("The resource id " + first_id + " is invalid."));
        EXPECT_EQ(invoke("plugin:image|size", "{rid:" + first_id + "}"),
                  error("The resource id " + first_id + " is invalid."));
        EXPECT_EQ(invoke("plugin:image|size", "{rid:" + second_id + "}"), ok(R"({"width":2,"height":1})"));

        // The table goes with its web view, not with the document: a reload keeps it.
        reload();
        EXPECT_EQ(invoke("plugin:image|size", "{rid:" + second_id + "}"), ok(R"({"width":2,"height":1})"));

        const std::string decoding = error(std::string(
            "decoding images from bytes or files is not supported: this build includes neither PNG nor ICO "
            "decoding; pass the image as RGBA pixels instead"));
        EXPECT_EQ(invoke("plugin:image|from_bytes", "{bytes:[137,80,78,71]}"), decoding);
        EXPECT_EQ(invoke("plugin:image|from_path", "{path:'/tmp/icon.png'}"), decoding);
        EXPECT_EQ(invoke("plugin:image|new", "{rgba:[1,256],width:1,height:1}"),
                  error("invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8"));
        EXPECT_EQ(invoke("plugin:image|new", "{rgba:'abc',width:1,height:1}"),
                  error("invalid args `rgba` for command `new`: invalid type: string \"abc\", expected a sequence"));
    });
}

TEST_F(CoreCommands, TheDefaultWindowIconJoinsTheCallersTable) {
    grant_every_command();
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        const std::string id = json_at(invoke("plugin:app|default_window_icon"), "/ok");
        const RgbaImage& icon = context.default_window_icon;
        ASSERT_GT(icon.width, 0u);
        EXPECT_EQ(invoke("plugin:image|size", "{rid:" + id + "}"),
                  ok("{\"width\":" + std::to_string(icon.width) + ",\"height\":" + std::to_string(icon.height) + "}"));
        const std::string bytes = invoke("plugin:image|rgba", "{rid:" + id + "}");
        std::uint64_t sum = 0;
        for (std::uint8_t b : icon.rgba)
            sum = (sum + b) % 65536;
        EXPECT_EQ(evaluate("(async () => { const b = await window.__FENRA_INTERNALS__.invoke('plugin:image|rgba', "
                           "{rid: " + id + "}); let s = 0; for (const x of b) s = (s + x) % 65536; "
                           "return [b.length, s]; })()"),
                  "[" + std::to_string(icon.rgba.size()) + "," + std::to_string(sum) + "]");
        EXPECT_TRUE(bytes.starts_with("{\"ok\":[")) << bytes.substr(0, 80);
        // Each call adds the icon again under an id of its own.
        const std::string again = json_at(invoke("plugin:app|default_window_icon"), "/ok");
        EXPECT_NE(again, id);
        EXPECT_EQ(invoke("plugin:resources|close", "{rid:" + id + "}"), ok("null"));
        EXPECT_TRUE(invoke("plugin:image|size", "{rid:" + again + "}").starts_with("{\"ok\""));
    });
}

// The application theme reaches every window without a theme of its own: its page's colour scheme and its
// theme-changed event; following the desktop again undoes it.
TEST_F(CoreCommands, TheAppThemeOverridesTheDesktopForWindowsThatFollowIt) {
    grant_every_command();
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        const std::string dark = "matchMedia('(prefers-color-scheme: dark)').matches";
        ASSERT_EQ(evaluate(dark), "false");
        ASSERT_EQ(evaluate("(() => { window.__themes = []; const i = window.__FENRA_INTERNALS__; "
                           "const handler = i.transformCallback((e) => window.__themes.push(e.payload)); "
                           "return i.invoke('plugin:event|listen', {event: 'fenra://theme-changed', "
                           "target: {kind: 'Window', label: 'main'}, handler}).then(() => 'listening'); })()"),
                  "\"listening\"");
        EXPECT_EQ(invoke("plugin:app|set_app_theme", "{theme:'DARK'}"), ok("null"));
        EXPECT_TRUE(wait_until([&] { return evaluate(dark) == "true"; }));
        EXPECT_TRUE(wait_until([&] { return evaluate("window.__themes") == "[\"dark\"]"; }))
            << evaluate("window.__themes");
        // The same theme again changes nothing; an unknown text means light.
        EXPECT_EQ(invoke("plugin:app|set_app_theme", "{theme:'dark'}"), ok("null"));
        EXPECT_EQ(invoke("plugin:app|set_app_theme", "{theme:'sepia'}"), ok("null"));
        EXPECT_TRUE(wait_until([&] { return evaluate(dark) == "false"; }));
        EXPECT_EQ(invoke("plugin:app|set_app_theme", "{theme:'dark'}"), ok("null"));
        // A desktop change shows nowhere while the application has a theme; null follows the desktop again.
        on_loop([&] { system.set_desktop_theme(platform::Theme::Dark); });
        on_loop([&] { system.set_desktop_theme(platform::Theme::Light); });
        EXPECT_EQ(invoke("plugin:app|set_app_theme", "{theme:null}"), ok("null"));
        EXPECT_TRUE(wait_until([&] { return evaluate(dark) == "false"; }));
        EXPECT_TRUE(wait_until([&] { return evaluate("window.__themes") == R"(["dark","light","dark","light"])"; }))
            << evaluate("window.__themes");
        EXPECT_EQ(invoke("plugin:app|set_app_theme", "{theme:7}"),
                  error("invalid args `theme` for command `set_app_theme`: invalid type: integer `7`, expected a string"));
    });
}

TEST_F(CoreCommands, TheCommandsWithoutEffectHereAnswerPlainly) {
    grant_every_command();
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        EXPECT_EQ(invoke("plugin:app|app_show"), ok("null"));
        EXPECT_EQ(invoke("plugin:app|app_hide"), ok("null"));
        EXPECT_EQ(invoke("plugin:app|set_dock_visibility", "{visible:false}"), ok("null"));
        EXPECT_EQ(invoke("plugin:app|set_dock_visibility"),
                  error("invalid args `visible` for command `set_dock_visibility`: command set_dock_visibility "
                        "missing required key visible"));
        EXPECT_EQ(invoke("plugin:app|fetch_data_store_identifiers"), ok("[]"));
        EXPECT_EQ(invoke("plugin:app|remove_data_store", "{uuid: Array(16).fill(7)}"),
                  error("no web view data store has this identifier: web views on this platform keep their data "
                        "in the engine's data folder, which has no identifier"));
        EXPECT_EQ(invoke("plugin:app|remove_data_store", "{uuid: [1, 2]}"),
                  error("invalid args `uuid` for command `remove_data_store`: invalid length 2, expected an "
                        "array of length 16"));
        // The page still shows and works after all of it.
        EXPECT_EQ(invoke("plugin:app|name"), ok("\"Orvendale Music\""));
    });
}

// The path rules of this platform from a page, and the base folders.
TEST_F(CoreCommands, PathCommandsFollowThePlatformsRules) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        EXPECT_EQ(evaluate("JSON.stringify(window.__FENRA_INTERNALS__.plugins.path)"),
                  json_string(R"({"sep":"/","delimiter":":"})"));
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        const std::string here = cwd;
        const std::string exe_dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
        const struct {
            const char* command;
            std::string payload;
            std::string reply;
        } cases[] = {
            {"join", "{paths:['a','b/','','c']}", ok("\"a/b/c\"")},
            {"join", "{paths:['','']}", ok("\".\"")},
            {"normalize", "{path:'a/./b/../c/'}", ok("\"a/c/\"")},
            {"normalize", "{path:'..'}", ok("\"..\"")},
            {"normalize", "{path:''}", ok("\"\"")},
            {"basename", "{path:'/dir/file.txt', ext:'.txt'}", ok("\"file\"")},
            {"basename", "{path:'/dir/file.txt', ext:'.md'}", ok("\"file.txt\"")},
            {"basename", "{path:'/'}", error("path does not have a basename")},
            {"dirname", "{path:'/dir/file.txt'}", ok("\"/dir\"")},
            {"dirname", "{path:'/'}", error("path does not have a parent")},
            {"extname", "{path:'/dir/file.tar.gz'}", ok("\"gz\"")},
            {"extname", "{path:'/dir/.profile'}", error("path does not have an extension")},
            {"is_absolute", "{path:'/x'}", ok("true")},
            {"is_absolute", "{path:'x/y'}", ok("false")},
            {"resolve", "{paths:['a','../b','./c']}", ok(json_string(here + "/b/c"))},
            {"resolve", "{paths:['a','/etc','x']}", ok("\"/etc/x\"")},
            {"resolve_directory", "{directory:11, path:'../x'}", ok(json_string(exe_dir + "/_up_/x"))},
            {"resolve_directory", "{directory:11, path:'/abs/./y'}", ok(json_string(exe_dir + "/_root_/abs/y"))},
            {"resolve_directory", "{directory:19}", error("unknown path")},
            {"resolve_directory", "{directory:20}", error("unknown path")},
            {"resolve_directory", "{directory:22}", error("unknown path")},
            {"resolve_directory", "{directory:24}",
             error("invalid args `directory` for command `resolve_directory`: invalid value: 24, expected one of: "
                   "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23")},
            {"resolve_directory", "{directory:15}",
             ok(json_string(data_home.string() + "/" + context.config.identifier))},
            {"resolve_directory", "{directory:17, path:'today.log'}",
             ok(json_string(data_home.string() + "/" + context.config.identifier + "/logs/today.log"))},
            {"join", "{paths:'a'}",
             error("invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence")},
        };
        for (const auto& c : cases)
            EXPECT_EQ(invoke(std::string("plugin:path|") + c.command, c.payload), c.reply)
                << c.command << " " << c.payload;
    });
}

// A current directory that was removed under the shell: resolve says why it cannot answer.
TEST_F(CoreCommands, ResolveReportsACurrentDirectoryThatIsGone) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_main());
        // Only once the engine runs: it keeps the directory it started in.
        const std::filesystem::path gone = data_home / "gone";
        std::filesystem::create_directory(gone);
        char previous[4096];
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(gone.c_str()), 0);
        std::filesystem::remove(gone);
        const std::string reply = invoke("plugin:path|resolve", "{paths:['x']}");
        ASSERT_EQ(chdir(previous), 0);
        EXPECT_EQ(reply, error("failed to read current dir: No such file or directory (os error 2)"));
        EXPECT_EQ(invoke("plugin:path|resolve", "{paths:['x']}"), ok(json_string(std::string(previous) + "/x")));
    });
}

} // namespace
} // namespace orv::testing
