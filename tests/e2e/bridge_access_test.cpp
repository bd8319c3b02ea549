// Routing and access checks as pages in real headless Chromium meet them: which pages count as local, what
// the compiled table grants, the refusal texts, the invoke key check, and where a call's origin comes from.

#include "bridge/channel_queue.h"
#include "bridge/routing.h"
#include "bridge_e2e_fixture.h"
#include "common/catalogue_grant.h"
#include "loopback_server.h"
#include "host/webview_options.h"
#include "support/json_writer.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orv::testing {
namespace {

constexpr std::string_view local_page = "http://fenra.localhost/";
constexpr std::string_view plain_page = "<!doctype html><title>remote</title><p>remote page</p>";

std::string js_text(std::string_view text) {
    return json_string(text);
}

std::string refused(std::string_view command) {
    return "{\"error\":" + js_text("Command " + std::string(command) + " not allowed by ACL") + "}";
}

// An HTTPS server on loopback for the host names given (tls_page_server.py), answering every GET with
// `body`: its port (0 when it did not start) and the hash by which the engine is told to take its
// certificate. It ends when this goes.
class TlsPageServer {
  public:
    TlsPageServer(std::string_view body, const std::vector<std::string>& names) {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> args = {"python3", ORV_TLS_PAGE_SERVER, std::string(body)};
        args.insert(args.end(), names.begin(), names.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const bool spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        if (!spawned) {
            pid_ = -1;
            close(out[0]);
            return;
        }
        // One line once it listens: "<port> <hash>".
        std::string line;
        pollfd ready{out[0], POLLIN, 0};
        char c = 0;
        while (line.find('\n') == std::string::npos && poll(&ready, 1, 20000) == 1 && read(out[0], &c, 1) == 1)
            line += c;
        close(out[0]);
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos || line.back() != '\n')
            return;
        port = static_cast<std::uint16_t>(std::atoi(line.substr(0, blank).c_str()));
        spki = line.substr(blank + 1, line.size() - blank - 2);
    }
    ~TlsPageServer() {
        if (input_ >= 0)
            close(input_);
        if (pid_ > 0) {
            // It ends once its input closes; a server that does not is ended.
            for (int i = 0; i < 50; ++i) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    TlsPageServer(const TlsPageServer&) = delete;
    TlsPageServer& operator=(const TlsPageServer&) = delete;

    std::uint16_t port = 0;
    std::string spki;

  private:
    pid_t pid_ = -1;
    int input_ = -1;
};

class BridgeAccess : public BridgeEngineTest {
  protected:
    BridgeAccess() {
        server.serve("/page", {.body = std::string(plain_page)});
        server.serve("/frame", {.body = "<!doctype html><title>frame</title><p>frame</p>"});
    }

    // Adds a frame at `url` to the top document; the frame calls each [command, payload] of `calls` (a JSON
    // array), one after the other, once its DOM is there. The outcomes, as a JSON array; when `wait` is
    // false, only waits until the frame's document has loaded.
    std::string frame_calls(const std::string& url, std::string_view calls, const std::string& label = "main",
                            bool wait = true) {
        const std::size_t before = page_messages().size();
        evaluate("(() => { const f = document.createElement('iframe'); f.name = 'bridge-test:' + " +
                     js_text(calls) + "; f.src = " + js_text(url) +
                     "; document.body.appendChild(f); return 0; })()",
                 label);
        auto posted = wait_message(
            [&](const PageMessage& message) {
                return json_at(message.text, "/probe") == (wait ? "frame" : "loaded") &&
                       json_at(message.text, "/href") == url;
            },
            20s, before);
        if (!posted)
            return "no answer from " + url;
        return wait ? json_at(posted->text, "/results") : std::string();
    }

    // The local host is local only in the scheme its web view is served under. A document the engine loads
    // under the local name in the other scheme, from a server on loopback, is a remote page: refused every
    // command, the application's commands included. `spki`: the one certificate the engine is to take.
    void expect_other_scheme_is_remote(bool https_scheme, const std::string& page, const std::string& spki) {
        WindowSettings settings = local_settings("main", https_scheme);
        if (!spki.empty())
            settings.additional_browser_args =
                std::string(default_browser_arguments) + " --ignore-certificate-errors-spki-list=" + spki;
        const std::string local = https_scheme ? "https://fenra.localhost/" : std::string(local_page);
        ASSERT_NO_FATAL_FAILURE(open_at(settings, local));
        EXPECT_EQ(invoke("plugin:app|version"), R"({"ok":"0.1.0"})") << "the page the web view serves is local";

        ASSERT_NO_FATAL_FAILURE(navigate(page));
        EXPECT_EQ(evaluate("document.title + ' ' + location.origin"),
                  js_text("remote " + page.substr(0, page.size() - 5)))
            << "the loopback server's document";
        EXPECT_EQ(invoke("plugin:app|version"), refused("plugin:app|version"));
        EXPECT_EQ(invoke("plugin:window|title"), refused("plugin:window|title"));
        EXPECT_EQ(invoke("hello"), refused("hello"));
    }

    LoopbackServer server;
};

TEST_F(BridgeAccess, ARemotePageIsRefusedEveryCommandButTheChannelFetch) {
    run([&] {
        const std::string page = server.origin() + "/page";
        ASSERT_NO_FATAL_FAILURE(open_at(main_settings(page), page));

        for (const char* command : {"plugin:app|version", "plugin:window|title", "plugin:tray|new",
                                    "plugin:window|internal_toggle_maximize", "hello", "plugin:window"}) {
            EXPECT_EQ(invoke(command), refused(command)) << command;
        }

        // Data parked for this page's own calls is handed to it, once.
        const std::uint64_t document = on_loop([&] { return webviews->document_id("main").value_or(0); });
        const std::uint32_t id = bridge->channel_data().park(InvokePayload::from_json(R"({"parked":[1,2]})"),
                                                             DataOwner{"main", server.origin(), document});
        const std::string fetch = "plugin:__FENRA_CHANNEL__|fetch";
        auto with_id = [](const std::string& value) {
            return "{headers: {'Fenra-Channel-Id': " + js_text(value) + "}}";
        };
        EXPECT_EQ(invoke(fetch, "null", with_id("+" + std::to_string(id))), R"({"ok":{"parked":[1,2]}})");
        EXPECT_EQ(invoke(fetch, "null", with_id(std::to_string(id))), R"({"error":"data not found"})");
        EXPECT_EQ(invoke(fetch, "null"), R"({"error":"missing channel id header"})");
        for (const char* bad : {"-5", "5a", ""})
            EXPECT_EQ(invoke(fetch, "null", with_id(bad)), R"({"error":"missing channel id header"})") << bad;

        // The browser's preflights for this other origin were answered: nothing fell back to messages.
        EXPECT_TRUE(console_lines().empty());
    });
}

// Every command of the compiled catalogue, from a remote page and from a frame of another site inside the local
// page of window `main`: each is refused with the access text, whatever the module.
TEST_F(BridgeAccess, EveryCatalogueCommandIsRefusedToARemotePageAndToAForeignFrameOfTheLocalPage) {
    run([&] {
        const CatalogueGrant catalogue(context.access_table);
        ASSERT_GE(catalogue.names.size(), 160u) << "the catalogue as compiled";
        const std::vector<std::string> commands(catalogue.names.begin(), catalogue.names.end());

        // The local page of window `main`, which the table grants the core set to.
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        EXPECT_TRUE(invoke("plugin:app|version").starts_with("{\"ok\":")) << "the local page of window main";
        // A frame of another site calls one command after the other, a few dozen per frame to keep each frame
        // well within its wait. The engine keeps pages it did not get from the network from framing loopback
        // servers, so the other site is one the shell serves too.
        constexpr std::size_t per_frame = 30;
        for (std::size_t first = 0; first < commands.size(); first += per_frame) {
            std::string calls = "[";
            std::string expected = "[";
            for (std::size_t i = first; i < std::min(commands.size(), first + per_frame); ++i) {
                if (i > first) {
                    calls += ',';
                    expected += ',';
                }
                calls += "[" + js_text(commands[i]) + ",{}]";
                expected += refused(commands[i]);
            }
            calls += "]";
            expected += "]";
            EXPECT_EQ(frame_calls("http://fenra.other/frame", calls), expected)
                << "a frame of another site inside the local page, from " << commands[first];
        }

        // The same web view at a remote page.
        const std::string page = server.origin() + "/page";
        ASSERT_NO_FATAL_FAILURE(navigate(page));
        for (const std::string& command : commands)
            EXPECT_EQ(invoke(command, "{}"), refused(command)) << "remote page: " << command;
    });
}

// Headers a page may put on its IPC request change nothing about who is calling. The browser sets Origin
// (and Referer) itself, dropping the page's own, and the web view comes from the engine, not from a header:
// with the process's own key and forged Origin, callback and label headers, every catalogue command is still
// refused to a remote page, by a raw request as by invoke's own options; the same raw request from the local
// page is answered. Parked data shows which origin the call had: the remote page's, not the forged one.
TEST_F(BridgeAccess, ForgedRequestHeadersLeaveEveryCatalogueCommandRefusedToARemotePage) {
    run([&] {
        const CatalogueGrant catalogue(context.access_table);
        ASSERT_GE(catalogue.names.size(), 160u) << "the catalogue as compiled";
        const std::vector<std::string> commands(catalogue.names.begin(), catalogue.names.end());
        const std::string forged =
            "{Origin: 'http://fenra.localhost', 'Fenra-Origin': 'http://fenra.localhost', Referer: "
            "'http://fenra.localhost/', 'Fenra-Callback': '7', 'Fenra-Error': '8', 'Fenra-Webview': 'main', "
            "'Fenra-Window': 'main', 'Fenra-Webview-Label': 'main', 'Fenra-Window-Label': 'main'}";
        // window.__forge(command[, headers]): a raw call of the IPC scheme with the key and the forged headers.
        auto install_forge = [&] {
            evaluate("(Object.defineProperty(window, '__forge', {value: ((key) => (command, more) => "
                     "__bridgeTest.raw('http://ipc.localhost/' + encodeURIComponent(command), {method: 'POST', "
                     "body: '{}', headers: Object.assign({'Content-Type': 'application/json', 'Fenra-Invoke-Key': "
                     "key}, " +
                     forged + ", more || {})}))(" + key_literal() + ")}), 0)");
        };
        auto raw_reply = [](std::string_view response, const std::string& json) {
            return "{\"status\":200,\"type\":\"application/json\",\"response\":\"" + std::string(response) +
                   "\",\"body\":" + js_text(json) + "}";
        };

        // The local page: the forged request is well formed and answered.
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        install_forge();
        EXPECT_EQ(evaluate("window.__forge('plugin:app|version')"), raw_reply("ok", "\"0.1.0\""));

        const std::string page = server.origin() + "/page";
        ASSERT_NO_FATAL_FAILURE(navigate(page));
        install_forge();
        constexpr std::size_t batch = 40;
        for (std::size_t first = 0; first < commands.size(); first += batch) {
            std::string list = "[";
            std::string raw_expected = "[";
            std::string invoke_expected = "[";
            for (std::size_t i = first; i < std::min(commands.size(), first + batch); ++i) {
                const char* comma = i > first ? "," : "";
                list += comma + js_text(commands[i]);
                raw_expected += comma + raw_reply("error", js_text("Command " + commands[i] + " not allowed by ACL"));
                invoke_expected += comma + refused(commands[i]);
            }
            list += "]";
            raw_expected += "]";
            invoke_expected += "]";
            EXPECT_EQ(evaluate("Promise.all(" + list + ".map((c) => window.__forge(c)))"), raw_expected)
                << "raw requests from " << commands[first];
            EXPECT_EQ(evaluate("Promise.all(" + list + ".map((c) => __bridgeTest.outcome("
                               "window.__FENRA_INTERNALS__.invoke(c, {}, {headers: " + forged + "}))))"),
                      invoke_expected)
                << "invoke with forged headers from " << commands[first];
        }

        // The channel fetch passes the gate; what it may read is decided by the browser's Origin. Data parked
        // for the local origin in this very document stays where it is; data of the page's own origin is
        // handed over by the same forged request.
        const std::uint64_t document = on_loop([&] { return webviews->document_id("main").value_or(0); });
        ChannelDataQueue& queue = bridge->channel_data();
        const std::uint32_t local_data =
            queue.park(InvokePayload::from_json(R"({"local":1})"), DataOwner{"main", "http://fenra.localhost", document});
        const std::uint32_t own_data =
            queue.park(InvokePayload::from_json(R"({"own":1})"), DataOwner{"main", server.origin(), document});
        const std::string fetch = js_text("plugin:__FENRA_CHANNEL__|fetch");
        auto forged_fetch = [&](std::uint32_t id) {
            return evaluate("window.__forge(" + fetch + ", {'Fenra-Channel-Id': '" + std::to_string(id) + "'})");
        };
        EXPECT_EQ(forged_fetch(local_data), raw_reply("error", "\"data not found\""));
        EXPECT_EQ(forged_fetch(own_data), raw_reply("ok", R"({"own":1})"));
        EXPECT_EQ(queue.size(), 1u) << "the local origin's entry stays parked";
        EXPECT_TRUE(console_lines().empty());
    });
}

// A remote page that does not send the process's invoke key, or sends another, is not answered at all: not
// even with the access refusal (by interception the engine ends the request as a network failure, so that
// it does not stay paused). Without a key the scheme tells it the request is malformed, and the message
// route says so on the console; a wrong key is dropped with one line on standard error. Its own parked data
// stays unread.
TEST_F(BridgeAccess, FromARemotePageAWrongOrAbsentInvokeKeyGetsNoAnswer) {
    run([&] {
        const std::string page = server.origin() + "/page";
        ASSERT_NO_FATAL_FAILURE(open_at(main_settings(page), page));
        const std::uint64_t document = on_loop([&] { return webviews->document_id("main").value_or(0); });
        ChannelDataQueue& queue = bridge->channel_data();
        const std::uint32_t own_data =
            queue.park(InvokePayload::from_json(R"({"own":1})"), DataOwner{"main", server.origin(), document});
        const std::string_view key = builder.invoke_key.reveal_for_script();
        std::string wrong(key);
        wrong.back() = wrong.back() == '0' ? '1' : '0';

        auto scheme_call = [&](const std::string& name, const std::string& command,
                               const std::optional<std::string>& key) {
            std::string headers = "{'Content-Type': 'application/json', 'Fenra-Callback': '1', 'Fenra-Error': '2', "
                                  "'Fenra-Channel-Id': '" + std::to_string(own_data) + "'";
            if (key)
                headers += ", 'Fenra-Invoke-Key': " + *key;
            headers += "}";
            evaluate("__bridgeTest.start('" + name + "', __bridgeTest.raw('http://ipc.localhost/' + "
                     "encodeURIComponent(" + js_text(command) + "), {method: 'POST', body: '{}', headers: " +
                     headers + "})), 0");
        };
        auto message_call = [&](const std::string& name, const std::string& command,
                                const std::optional<std::string>& key) {
            evaluate("(() => { const ids = __bridgeTest.expect('" + name + "'); __bridgeTest.post({cmd: " +
                     js_text(command) + ", callback: ids.callback, error: ids.error, payload: {}, options: "
                     "{headers: {'Fenra-Channel-Id': '" + std::to_string(own_data) + "'}}" +
                     (key ? ", __FENRA_INVOKE_KEY__: " + *key : std::string()) + "}); return 0; })()");
        };

        StderrCapture captured;
        scheme_call("absent-scheme", "plugin:app|version", std::nullopt);
        EXPECT_EQ(evaluate("__bridgeTest.settled('absent-scheme')"),
                  R"({"ok":{"status":500,"type":"text/plain","response":null,"body":"missing Fenra-Invoke-Key header"}})");
        message_call("absent-message", "plugin:app|version", std::nullopt);
        EXPECT_TRUE(wait_console([](const ConsoleLine& line) {
            return line.args == std::vector<std::string>{"JSON error: missing field `__FENRA_INVOKE_KEY__`"};
        }));
        EXPECT_EQ(evaluate("__bridgeTest.state('absent-message')"), R"({"pending":true})");
        EXPECT_TRUE(captured.lines().empty());

        struct Case {
            const char* name;
            std::function<void(const std::string&, const std::string&, const std::optional<std::string>&)> send;
            const char* command;
            std::string key;
        };
        const Case cases[] = {
            {"wrong-scheme-version", scheme_call, "plugin:app|version", js_text(wrong)},
            {"empty-scheme-version", scheme_call, "plugin:app|version", "''"},
            {"wrong-scheme-fetch", scheme_call, "plugin:__FENRA_CHANNEL__|fetch", js_text(wrong)},
            {"wrong-message-version", message_call, "plugin:app|version", js_text(wrong)},
            {"empty-message-fetch", message_call, "plugin:__FENRA_CHANNEL__|fetch", "''"},
        };
        std::size_t lines = 0;
        for (const Case& c : cases) {
            c.send(c.name, c.command, c.key);
            ++lines;
            EXPECT_TRUE(wait_until([&] { return captured.lines().size() >= lines; })) << c.name;
            EXPECT_EQ(captured.lines().size(), lines) << c.name << ": one line per dropped call";
            // A call made after it with the page's own key is answered (refused); the dropped one never is. By
            // interception it ends as a failure of the network, nothing of the shell's (no status, no text),
            // so that the engine does not hold it paused; by message nothing comes back at all.
            EXPECT_EQ(invoke("plugin:app|version"), refused("plugin:app|version")) << c.name;
            const bool by_scheme = std::string_view(c.name).find("scheme") != std::string_view::npos;
            const std::string state = "__bridgeTest.state('" + std::string(c.name) + "')";
            if (by_scheme) {
                EXPECT_TRUE(wait_until([&] { return evaluate(state) != R"({"pending":true})"; })) << c.name;
            }
            EXPECT_EQ(evaluate(state), by_scheme ? R"({"ok":{"failed":"TypeError: Failed to fetch"}})"
                                                 : R"({"pending":true})")
                << c.name;
        }
        EXPECT_EQ(queue.size(), 1u) << "the page's own data was handed out without the key";
        EXPECT_TRUE(captured.text().find(wrong.substr(0, wrong.size() - 1)) == std::string::npos)
            << "a key was written to standard error";
    });
}

// A frame of the local origin inside a remote page calls as the local page of its window: routing goes by
// the call's own origin, which the browser sets to the frame's. It reaches what the compiled table grants
// local pages of window main, and nothing more, while the remote page around it is refused; its parked data
// (kept for the web view's top document and the local origin) is served to it and not to the remote page.
// In another window the same frame gets what local pages of that window get.
TEST_F(BridgeAccess, ALocalFrameInsideARemotePageCallsAsTheLocalPageOfItsWindow) {
    run([&] {
        const CatalogueGrant catalogue(context.access_table);
        const AccessResolver resolver(context.access_table);
        std::vector<std::string> not_granted;
        for (const std::string& command : catalogue.names) {
            if (!resolver.resolve(command, "main", "main", CallOrigin::local_page()))
                not_granted.push_back(command);
        }
        ASSERT_TRUE(resolver.resolve("plugin:app|version", "main", "main", CallOrigin::local_page()));
        ASSERT_LT(not_granted.size(), catalogue.names.size());
        ASSERT_FALSE(not_granted.empty());

        const std::string page = server.origin() + "/page";
        ASSERT_NO_FATAL_FAILURE(open_at(main_settings(page), page));
        EXPECT_EQ(invoke("plugin:app|version"), refused("plugin:app|version")) << "the remote page itself";

        // Granted commands without effects, and an application command (not gated for local pages).
        const std::string granted = frame_calls(
            std::string(local_page),
            R"([["plugin:app|version", {}], ["plugin:app|identifier", {}], ["hello", {}]])");
        EXPECT_EQ(granted, R"([{"ok":"0.1.0"},{"ok":"com.orvendale.music"},{"error":"Command hello not found"}])");

        // Everything else in the catalogue is refused to it, as to the local page of window main.
        constexpr std::size_t per_frame = 30;
        for (std::size_t first = 0; first < not_granted.size(); first += per_frame) {
            std::string calls = "[";
            std::string expected = "[";
            for (std::size_t i = first; i < std::min(not_granted.size(), first + per_frame); ++i) {
                const char* comma = i > first ? "," : "";
                calls += comma + ("[" + js_text(not_granted[i]) + ",{}]");
                expected += comma + refused(not_granted[i]);
            }
            EXPECT_EQ(frame_calls(std::string(local_page), calls + "]"), expected + "]")
                << "the local frame, from " << not_granted[first];
        }

        // Parked data of the local origin in this web view's document: the remote page asks first and is
        // told there is none; the local frame gets it.
        const std::uint64_t document = on_loop([&] { return webviews->document_id("main").value_or(0); });
        const std::uint32_t id = bridge->channel_data().park(InvokePayload::from_json(R"({"local":1})"),
                                                             DataOwner{"main", "http://fenra.localhost", document});
        const std::string fetch = "plugin:__FENRA_CHANNEL__|fetch";
        const std::string with_id = "{headers: {'Fenra-Channel-Id': '" + std::to_string(id) + "'}}";
        EXPECT_EQ(invoke(fetch, "null", with_id), R"({"error":"data not found"})");
        EXPECT_EQ(frame_calls(std::string(local_page), "[[" + js_text(fetch) + ", null, {\"headers\": "
                                                           "{\"Fenra-Channel-Id\": \"" + std::to_string(id) + "\"}}]]"),
                  R"([{"ok":{"local":1}}])");

        // Window side: the compiled table grants local pages there nothing of the app module.
        WindowSettings side = main_settings(page);
        side.label = "side";
        ASSERT_NO_FATAL_FAILURE(open_at(side, page));
        EXPECT_EQ(frame_calls(std::string(local_page), R"([["plugin:app|version", {}], ["hello", {}]])", "side"),
                  "[" + refused("plugin:app|version") + R"(,{"error":"Command hello not found"}])");
        EXPECT_TRUE(console_lines().empty());
    });
}

TEST_F(BridgeAccess, ALocalPageOfWindowMainMeetsTheCompiledTable) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        struct Case {
            const char* command;
            std::string outcome;
        };
        const Case cases[] = {
            {"plugin:app|version", R"({"ok":"0.1.0"})"},
            {"plugin:app|identifier", R"({"ok":"com.orvendale.music"})"},
            // Granted, but no module of that name is registered.
            {"plugin:tray|new", R"({"error":"plugin tray not found"})"},
            // Granted module, command not granted.
            {"plugin:window|start_dragging", refused("plugin:window|start_dragging")},
            {"plugin:app|app_hide", refused("plugin:app|app_hide")},
            // Without "|" the name is no table key.
            {"plugin:window", refused("plugin:window")},
            {"plugin:app|version|extra", refused("plugin:app|version|extra")},
            // An application command is not gated for local pages; nothing handles one.
            {"hello", R"({"error":"Command hello not found"})"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(invoke(c.command), c.outcome) << c.command;

        // The double click's command passes the gate, whatever becomes of it after.
        EXPECT_NE(invoke("plugin:window|internal_toggle_maximize"),
                  refused("plugin:window|internal_toggle_maximize"));

        // A press on a drag region sends start_dragging, which the table refuses; the page's script leaves
        // the refusal unhandled.
        evaluate(
            "(() => { const d = document.createElement('div'); d.setAttribute('data-fenra-drag-region', '');"
            " document.body.appendChild(d); d.dispatchEvent(new MouseEvent('mousedown', {button: 0, detail: "
            "1,"
            " bubbles: true, composed: true})); return 0; })()");
        auto rejection =
            wait_console([](const ConsoleLine& line) { return line.level == "unhandledrejection"; });
        ASSERT_TRUE(rejection);
        EXPECT_EQ(rejection->args,
                  std::vector<std::string>{"Command plugin:window|start_dragging not allowed by ACL"});
    });
}

// Any page may call the channel fetch command, and data ids are easy to guess; parked data is served only
// to the document and origin it was parked for.
TEST_F(BridgeAccess, ParkedDataIsServedOnlyToTheDocumentAndOriginItWasParkedFor) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        const std::uint64_t document = on_loop([&] { return webviews->document_id("main").value_or(0); });
        // What the shell parks for the local page's own large replies and channel messages.
        const DataOwner local_document{"main", "http://fenra.localhost", document};
        ChannelDataQueue& queue = bridge->channel_data();
        const std::uint32_t first = queue.park(InvokePayload::from_json(R"({"mine":1})"), local_document);
        const std::uint32_t second = queue.park(InvokePayload::from_json(R"({"mine":2})"), local_document);
        const std::string fetch = "plugin:__FENRA_CHANNEL__|fetch";
        auto fetch_call = [&](std::uint32_t id) {
            return "[" + js_text(fetch) + ", null, {\"headers\": {\"Fenra-Channel-Id\": \"" + std::to_string(id) +
                   "\"}}]";
        };

        // A frame of another site inside the local page (another host of the asset scheme) guesses the ids:
        // it is told what it would be told of ids never used, and the entries stay.
        const std::string guessed = frame_calls("http://fenra.elsewhere/", "[" + fetch_call(first) + "," +
                                                                               fetch_call(second) + "]");
        EXPECT_EQ(guessed, R"([{"error":"data not found"},{"error":"data not found"}])");
        EXPECT_EQ(queue.size(), 2u);

        // The page itself fetches what is its own, once.
        auto with_id = [](std::uint32_t id) {
            return "{headers: {'Fenra-Channel-Id': '" + std::to_string(id) + "'}}";
        };
        EXPECT_EQ(invoke(fetch, "null", with_id(first)), R"({"ok":{"mine":1}})");
        EXPECT_EQ(invoke(fetch, "null", with_id(first)), R"({"error":"data not found"})");

        // The remote page that comes next in the same web view finds nothing of the local page's data.
        const std::string page = server.origin() + "/page";
        ASSERT_NO_FATAL_FAILURE(navigate(page));
        EXPECT_EQ(invoke(fetch, "null", with_id(second)), R"({"error":"data not found"})");
    });
}

TEST_F(BridgeAccess, PagesAreLocalOnlyOnTheLocalHostWhateverThePort) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        const std::string port = std::to_string(server.port());
        struct Case {
            std::string url;
            bool local;
        };
        const Case cases[] = {
            {"http://fenra.localhost:8123/deep/page.html", true},
            // Served by the asset scheme too, but under another host.
            {"http://fenra.other/", false},
            {server.origin() + "/page", false},
            {server.other_origin() + "/page", false},
            {"http://music.localhost:" + port + "/page", false},
            {std::string(local_page), true},
        };
        for (const Case& c : cases) {
            ASSERT_NO_FATAL_FAILURE(navigate(c.url));
            EXPECT_EQ(invoke("plugin:app|version"),
                      c.local ? R"({"ok":"0.1.0"})" : refused("plugin:app|version"))
                << c.url;
            // For pages that are not local, an application command is gated as well.
            EXPECT_EQ(invoke("hello"), c.local ? R"({"error":"Command hello not found"})" : refused("hello"))
                << c.url;
        }
    });
}

TEST_F(BridgeAccess, TheLocalHostUnderHttpsIsLocalToo) {
    run([&] {
        const std::string page = "https://fenra.localhost/";
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings("main", true), page));
        EXPECT_EQ(evaluate("window.__FENRA_INTERNALS__.convertFileSrc('plugin:app|version', 'ipc')"),
                  R"("https://ipc.localhost/plugin%3Aapp%7Cversion")");
        EXPECT_EQ(invoke("plugin:app|version"), R"({"ok":"0.1.0"})");
        ASSERT_NO_FATAL_FAILURE(navigate("https://fenra.localhost:4443/x"));
        EXPECT_EQ(invoke("plugin:app|version"), R"({"ok":"0.1.0"})");
        EXPECT_TRUE(console_lines().empty());
    });
}

TEST_F(BridgeAccess, TheLocalNameUnderHttpsIsARemotePageInAWebViewOfTheHttpScheme) {
    TlsPageServer tls(plain_page, {"fenra.localhost"});
    ASSERT_NE(tls.port, 0) << "the HTTPS server did not start";
    run([&] {
        expect_other_scheme_is_remote(false, "https://fenra.localhost:" + std::to_string(tls.port) + "/page",
                                      tls.spki);
    });
}

TEST_F(BridgeAccess, TheLocalNameUnderHttpIsARemotePageInAWebViewOfTheHttpsScheme) {
    run([&] {
        expect_other_scheme_is_remote(true, "http://fenra.localhost:" + std::to_string(server.port()) + "/page",
                                      "");
    });
}

TEST_F(BridgeAccess, TheSameLocalPageInAnotherWindowIsRefused) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings("main"), std::string(local_page)));
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings("side"), std::string(local_page)));
        const std::string metadata = "(() => { const m = window.__FENRA_INTERNALS__.metadata;"
                                     " return [m.currentWindow.label, m.currentWebview.label]; })()";
        EXPECT_EQ(evaluate(metadata, "main"), R"(["main","main"])");
        EXPECT_EQ(evaluate(metadata, "side"), R"(["side","side"])");
        EXPECT_EQ(invoke("plugin:app|version", "undefined", "undefined", "main"), R"({"ok":"0.1.0"})");
        EXPECT_EQ(invoke("plugin:app|version", "undefined", "undefined", "side"),
                  refused("plugin:app|version"));
        EXPECT_EQ(invoke("hello", "undefined", "undefined", "side"),
                  R"({"error":"Command hello not found"})");
    });
}

class BridgeTestAccess : public BridgeAccess {
  protected:
    void SetUp() override { use_test_routing(); }
};

TEST_F(BridgeTestAccess, AMissingOrMistypedArgumentNamesTheCommandAndTheKey) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        const std::string missing =
            R"({"error":"invalid args `name` for command `greet`: command greet missing required key name"})";
        EXPECT_EQ(invoke("plugin:test|greet"), missing);
        EXPECT_EQ(invoke("plugin:test|greet", "{nome: 'Ada'}"), missing);
        EXPECT_EQ(invoke("plugin:test|greet", "null"), missing);
        EXPECT_EQ(invoke("plugin:test|greet", "'Ada'"), missing);
        const std::string mistyped = invoke("plugin:test|greet", "{name: 5}");
        EXPECT_TRUE(mistyped.starts_with(R"({"error":"invalid args `name` for command `greet`: )"))
            << mistyped;
        EXPECT_EQ(invoke("plugin:test|greet", "{name: 'Ada'}"), R"({"ok":"Hello, Ada"})");
    });
}

TEST_F(BridgeTestAccess, ARemoteGrantFollowsTheUrlPatternOfThePagesAddress) {
    run([&] {
        // The table grants call_info to pages of 127.0.0.1 on any port; the same server under "localhost" is
        // another origin.
        const std::string page = server.origin() + "/page";
        ASSERT_NO_FATAL_FAILURE(open_at(main_settings(page), page));
        const std::string info = invoke("plugin:test|call_info");
        EXPECT_EQ(json_at(info, "/ok/origin"), server.origin() + "/") << info;
        EXPECT_EQ(json_at(info, "/ok/window"), "main") << info;
        EXPECT_EQ(invoke("plugin:test|echo", "{a: 1}"), refused("plugin:test|echo"));

        // The browser asked first whether this origin may send the call's headers, and was told so.
        int preflights = 0;
        for (const SchemeExchange& exchange : scheme_exchanges()) {
            const std::string* origin = exchange.header("Origin");
            if (exchange.method != "OPTIONS" || !origin || *origin != server.origin())
                continue;
            ++preflights;
            ASSERT_TRUE(exchange.response);
            EXPECT_EQ(exchange.response->status, 200);
            const std::string* allow_headers = exchange.response_header("Access-Control-Allow-Headers");
            const std::string* allow_origin = exchange.response_header("Access-Control-Allow-Origin");
            EXPECT_TRUE(allow_headers && *allow_headers == "*");
            EXPECT_TRUE(allow_origin && *allow_origin == "*");
            EXPECT_TRUE(exchange.response->body.empty());
        }
        EXPECT_GE(preflights, 1);

        ASSERT_NO_FATAL_FAILURE(navigate(server.other_origin() + "/page"));
        EXPECT_EQ(invoke("plugin:test|call_info"), refused("plugin:test|call_info"));
    });
}

TEST_F(BridgeTestAccess, AWrongOrEmptyInvokeKeyGetsNoReplyAndOneStderrLineNamingNeitherKey) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        // Keys that differ from the process's key in the last character only, lack it, or add one.
        const std::string_view key = builder.invoke_key.reveal_for_script();
        std::string wrong(key);
        wrong.back() = wrong.back() == '0' ? '1' : '0';
        const std::string shorter(key.substr(0, key.size() - 1));
        const std::string longer = std::string(key) + "0";

        // Both routes, each with a key given by an expression (null: no key at all).
        auto scheme_call = [&](const std::string& name, const std::optional<std::string>& key) {
            std::string headers =
                "{'Content-Type': 'application/json', 'Fenra-Callback': '1', 'Fenra-Error': '2'";
            if (key)
                headers += ", 'Fenra-Invoke-Key': " + *key;
            headers += "}";
            evaluate("__bridgeTest.start('" + name +
                     "', fetch('http://ipc.localhost/plugin%3Atest%7Cecho', {method: 'POST', body: '{}', "
                     "headers: " +
                     headers + "}).then(r => r.text())), 0");
        };
        auto message_call = [&](const std::string& name, const std::optional<std::string>& key) {
            evaluate(
                "(() => { const ids = __bridgeTest.expect('" + name +
                "'); __bridgeTest.post({cmd: 'plugin:test|echo', callback: ids.callback, error: ids.error, "
                "payload: {}" +
                (key ? ", __FENRA_INVOKE_KEY__: " + *key : std::string()) + "}); return 0; })()");
        };

        StderrCapture captured;
        // Without a key a call is a malformed request, answered as such, and no key is compared.
        scheme_call("absent-scheme", std::nullopt);
        EXPECT_EQ(evaluate("__bridgeTest.settled('absent-scheme')"),
                  R"({"ok":"missing Fenra-Invoke-Key header"})");
        message_call("absent-message", std::nullopt);
        ASSERT_TRUE(wait_console([](const ConsoleLine& line) {
            return line.args == std::vector<std::string>{"JSON error: missing field `__FENRA_INVOKE_KEY__`"};
        }));
        EXPECT_EQ(evaluate("__bridgeTest.state('absent-message')"), R"({"pending":true})");
        EXPECT_TRUE(captured.lines().empty());

        struct Case {
            const char* name;
            std::function<void(const std::string&, const std::optional<std::string>&)> send;
            std::string key;
        };
        const Case cases[] = {
            {"wrong-scheme", scheme_call, js_text(wrong)},
            {"shorter-scheme", scheme_call, js_text(shorter)},
            {"longer-scheme", scheme_call, js_text(longer)},
            {"empty-scheme", scheme_call, "''"},
            {"wrong-message", message_call, js_text(wrong)},
            {"empty-message", message_call, "''"},
        };
        // One line per dropped call for a burst of five; calls beyond it in the same moment may go without
        // one, and the next line written counts them.
        constexpr std::size_t burst = 5;
        std::size_t lines = 0;
        std::size_t sent = 0;
        for (const Case& c : cases) {
            c.send(c.name, c.key);
            ++sent;
            if (sent <= burst) {
                ++lines;
                EXPECT_TRUE(wait_until([&] { return captured.lines().size() >= lines; })) << c.name;
                EXPECT_EQ(captured.lines().size(), lines) << c.name << ": one line per dropped call";
            }
            // A call with the right key made after it is answered; the dropped one never is (by interception
            // the engine ends it as a failure of the network, with nothing of the shell's).
            EXPECT_EQ(invoke("plugin:test|greet", "{name: 'Ada'}"), R"({"ok":"Hello, Ada"})") << c.name;
            const bool by_scheme = std::string_view(c.name).find("scheme") != std::string_view::npos;
            const std::string state = "__bridgeTest.state('" + std::string(c.name) + "')";
            if (by_scheme) {
                EXPECT_TRUE(wait_until([&] { return evaluate(state) != R"({"pending":true})"; })) << c.name;
            }
            EXPECT_EQ(evaluate(state), by_scheme ? R"({"error":{}})" : R"({"pending":true})") << c.name;
        }
        // After a pause a dropped call has its line again, counting those dropped without one.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const std::size_t before = captured.lines().size();
        scheme_call("after-pause", js_text(wrong));
        EXPECT_TRUE(wait_until([&] { return captured.lines().size() == before + 1; }));
        const std::size_t left_out = sent - before;
        const std::string last = captured.lines().back();
        if (left_out > 0) {
            EXPECT_NE(last.find("(" + std::to_string(left_out) + " more such calls dropped since the last line)"),
                      std::string::npos)
                << last;
        }
        EXPECT_TRUE(wait_until([&] { return evaluate("__bridgeTest.state('after-pause')") == R"({"error":{}})"; }));
        // Every key sent begins with the first 19 characters of the process's key.
        EXPECT_TRUE(captured.text().find(shorter) == std::string::npos)
            << "a key was written to standard error";
    });
}

TEST_F(BridgeTestAccess, BySchemeEveryFrameCallsWithTheOriginTheBrowserSends) {
    run([&] {
        const std::string page = server.origin() + "/page";
        ASSERT_NO_FATAL_FAILURE(open_at(main_settings(page), page));
        // The page cannot set the Origin header; the browser does.
        const std::string top =
            invoke("plugin:test|call_info", "{}", "{headers: {Origin: 'http://fenra.localhost'}}");
        EXPECT_EQ(json_at(top, "/ok/origin"), server.origin() + "/") << top;
        EXPECT_EQ(invoke("plugin:test|echo", "{a: 1}", "{headers: {Origin: 'http://fenra.localhost'}}"),
                  refused("plugin:test|echo"));

        const std::string info = R"([["plugin:test|call_info", {}]])";
        const std::string same = frame_calls(server.origin() + "/frame", info);
        EXPECT_EQ(json_at(same, "/0/ok/origin"), server.origin() + "/") << same;
        EXPECT_EQ(json_at(same, "/0/ok/window"), "main") << same;
        // Another origin of the same server: its own address, which the remote grant does not name.
        EXPECT_EQ(frame_calls(server.other_origin() + "/frame", info),
                  "[" + refused("plugin:test|call_info") + "]");
        // The local page framed by the remote one is local.
        const std::string local = frame_calls(
            std::string(local_page), R"([["plugin:test|echo", {"a": 1}], ["plugin:test|call_info", {}]])");
        EXPECT_EQ(json_at(local, "/0"), R"({"ok":{"a":1}})") << local;
        EXPECT_EQ(json_at(local, "/1/ok/origin"), local_page) << local;
        EXPECT_TRUE(console_lines().empty()) << "every frame kept to the scheme route";
    });
}

// A sandboxed frame keeps the URL it was loaded from, the local page's, but has an opaque origin: by message
// as by scheme, it speaks for no origin and reaches no command.
TEST_F(BridgeTestAccess, ByMessageASandboxedFrameOfTheLocalPageIsNotLocal) {
    run([&] {
        ASSERT_NO_FATAL_FAILURE(open_at(local_settings(), std::string(local_page)));
        fail_scheme_requests(SchemeFailure::UnreadableBody);
        const std::string info = R"([["plugin:test|call_info", {}]])";
        evaluate("(() => { const f = document.createElement('iframe'); f.setAttribute('sandbox', 'allow-scripts');"
                 " f.name = 'bridge-test:' + " + js_text(info) + "; f.src = " + js_text(local_page) +
                 "; document.body.appendChild(f); return 0; })()");
        const auto dropped = wait_console([](const ConsoleLine& line) {
            return !line.args.empty() && line.args[0] == "IPC message dropped: the posting document has no URL";
        });
        EXPECT_TRUE(dropped) << "the sandboxed frame's call was not dropped";
        for (const BridgeScript& script : bridge_scripts())
            EXPECT_EQ(script.script.find("\"origin\""), std::string::npos) << "the call reached a command";
    });
}

TEST_F(BridgeTestAccess, ByMessageTheOriginIsTheEnginesRecordOfThePostingDocument) {
    run([&] {
        const std::string page = server.origin() + "/page";
        ASSERT_NO_FATAL_FAILURE(open_at(main_settings(page), page));
        fail_scheme_requests(SchemeFailure::UnreadableBody);

        // The top document: its URL, whatever the message carries.
        const std::string top =
            invoke("plugin:test|call_info", "{}", "{headers: {Origin: 'http://fenra.localhost'}}");
        EXPECT_EQ(json_at(top, "/ok/origin"), page) << top;
        EXPECT_EQ(invoke("plugin:test|echo", "{a: 1}", "{headers: {Origin: 'http://fenra.localhost'}}"),
                  refused("plugin:test|echo"));
        evaluate(
            "(() => { const ids = __bridgeTest.expect('forged'); __bridgeTest.post({cmd: 'plugin:test|echo',"
            " callback: ids.callback, error: ids.error, payload: {a: 1}, origin: 'http://fenra.localhost/',"
            " source: 'http://fenra.localhost/', url: 'http://fenra.localhost/', sourceUrl: "
            "'http://fenra.localhost/', options: {headers: {Origin: 'http://fenra.localhost'}}, "
            "__FENRA_INVOKE_KEY__: " +
            key_literal() + "}); return 0; })()");
        EXPECT_EQ(evaluate("__bridgeTest.settled('forged')"), refused("plugin:test|echo"));

        // Frames: each call is classified by the frame's own document. The host runs every reply of this
        // route in the top document, so the frames never hear back; the replies show what routing saw.
        auto reply_with = [&](const std::string& text) {
            return wait_until([&] {
                for (const BridgeScript& script : bridge_scripts()) {
                    if (script.script.find(text) != std::string::npos)
                        return true;
                }
                return false;
            });
        };
        const std::string info = R"([["plugin:test|call_info", {}]])";
        const std::string frame = server.origin() + "/frame";
        frame_calls(frame, info, "main", false);
        EXPECT_TRUE(reply_with("\"origin\":" + js_text(frame))) << frame;
        frame_calls(std::string(local_page), info, "main", false);
        EXPECT_TRUE(reply_with("\"origin\":" + js_text(local_page))) << local_page;
        frame_calls(server.other_origin() + "/frame", R"([["plugin:test|greet", {"name": "x"}]])", "main",
                    false);
        EXPECT_TRUE(reply_with(js_text("Command plugin:test|greet not allowed by ACL")));
        auto unknown = [&] {
            std::size_t count = 0;
            for (const ConsoleLine& line : console_lines())
                count += line.href == page && !line.args.empty() &&
                         line.args[0].starts_with("[FENRA] Couldn't find");
            return count;
        };
        EXPECT_TRUE(wait_until([&] { return unknown() == 3; })) << unknown();
    });
}

} // namespace
} // namespace orv::testing
