#include "engine_harness.h"

#include <cstdlib>
#include <simdjson.h>
#include <thread>

#include "support/json_writer.h"

namespace orv::testing {

namespace {

constexpr std::string_view probe_script = R"JS(
addEventListener('DOMContentLoaded', () => {
  const internals = window.__FENRA_INTERNALS__ || {};
  window.ipc.postMessage(JSON.stringify({
    probe: 'loaded',
    href: location.href,
    top: window === window.top,
    bridge: typeof window.ipc.postMessage,
    frozen: Object.isFrozen(window.ipc),
    transport: typeof internals.postMessage,
  }));
});
)JS";

std::filesystem::path make_temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orv-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

} // namespace

std::string json_at(const std::string& json, const std::string& pointer) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    simdjson::dom::element value;
    if (parser.parse(json).get(root) || root.at_pointer(pointer).get(value))
        return "<missing>";
    std::string_view text;
    if (!value.get_string().get(text))
        return std::string(text);
    return simdjson::to_string(value);
}

EngineHarness::EngineHarness()
    : data_home(make_temp_folder()), context(*build_compiled_app_context()), builder(*ShellBuilder::create()) {
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    unsetenv("FENRA_WEBVIEW_AUTOMATION");
    auto made = platform::make_web_engine(system);
    if (made)
        engine = std::move(*made);
    webviews = std::make_unique<WebviewHost>(system, engine.get(), context, builder);
    scripts_.emplace_back(probe_script);
    webviews->set_extra_scripts(scripts_);
    bridge = std::make_unique<ShellBridge>(*webviews, builder, context);
    webviews->set_page_message_handler(
        [this](const std::string& label, const std::string& source, const std::string& text) {
            if (json_at(text, "/probe") == "<missing>") {
                bridge->message_route().handle(label, source, text);
                return;
            }
            std::lock_guard lock(mutex_);
            messages_.push_back({label, source, text});
            arrived_.notify_all();
        });
    // Window happenings reach the pages, and close requests their veto, as in the shell.
    windows = std::make_unique<WindowHost>(system, context.default_window_icon, [this](const LoopEvent& event) {
        if (windows && bridge)
            bridge->on_loop_event(event, *windows);
    });
    windows->set_content(webviews.get());
}

EngineHarness::~EngineHarness() {
    // The web views (and with the last of them the engine) end before the window system.
    windows.reset();
    bridge.reset();
    webviews.reset();
    engine.reset();
    std::error_code ignored;
    if (!data_home.empty())
        std::filesystem::remove_all(data_home, ignored);
}

void EngineHarness::add_initialization_script(std::string script) {
    scripts_.push_back(std::move(script));
    webviews->set_extra_scripts(scripts_);
}

void EngineHarness::run(const std::function<void()>& scenario) {
    ASSERT_TRUE(engine) << "no engine for this platform";
    std::thread driver;
    system.run([&] {
        driver = std::thread([&] {
            scenario();
            system.quit();
        });
    });
    driver.join();
}

std::optional<std::string> EngineHarness::open_window(const WindowSettings& settings) {
    return on_loop([&]() -> std::optional<std::string> {
        auto created = windows->create_window(settings);
        if (!created)
            return created.error().message;
        return std::nullopt;
    });
}

WindowSettings EngineHarness::main_settings(std::optional<std::string> url) const {
    WindowSettings settings = context.config.windows.front();
    if (url)
        settings.url = WindowUrl{WindowUrl::Kind::External, *url};
    return settings;
}

std::optional<PageMessage> EngineHarness::wait_message(const std::function<bool(const PageMessage&)>& accept,
                                                       std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<PageMessage> found;
    arrived_.wait_for(lock, timeout, [&] {
        for (const auto& message : messages_) {
            if (accept(message)) {
                found = message;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<PageMessage> EngineHarness::wait_loaded(const std::string& href, std::chrono::milliseconds timeout) {
    return wait_message(
        [&](const PageMessage& message) {
            return json_at(message.text, "/probe") == "loaded" && json_at(message.text, "/href") == href;
        },
        timeout);
}

std::string EngineHarness::evaluate(const std::string& expression, const std::string& label) {
    const int id = next_evaluation_++;
    const std::string script = "(async () => (" + expression + "))().then(" +
                               "value => window.ipc.postMessage(JSON.stringify({probe: 'eval', id: " +
                               std::to_string(id) + ", value: value === undefined ? null : value})), " +
                               "error => window.ipc.postMessage(JSON.stringify({probe: 'eval', id: " +
                               std::to_string(id) + ", error: String(error)})));";
    on_loop([&] { webviews->run_script(label, script); });
    auto answer = wait_message([&](const PageMessage& message) {
        return message.label == label && json_at(message.text, "/probe") == "eval" &&
               json_at(message.text, "/id") == std::to_string(id);
    });
    if (!answer)
        return "timeout";
    if (const std::string error = json_at(answer->text, "/error"); error != "<missing>")
        return "error: " + error;
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    simdjson::dom::element value;
    if (parser.parse(answer->text).get(root) || root["value"].get(value))
        return "<missing>";
    return simdjson::to_string(value);
}

std::vector<PageMessage> EngineHarness::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::filesystem::path EngineHarness::data_folder() const { return data_home / context.config.identifier; }

} // namespace orv::testing
