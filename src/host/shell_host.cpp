#include "host/shell_host.h"

#include "host/exit_signals.h"
#include "host/shell_bridge.h"
#include "host/single_instance.h"
#include "host/webview_options.h"
#include "host/webview_host.h"
#include "host/window_host.h"
#include "platform/webview_engine.h"

#include <cstdio>
#include <filesystem>

namespace orv {

std::unique_ptr<platform::EarlyEngine> start_first_engine(const AppContext& app) {
    for (const WindowSettings& settings : app.config.windows) {
        if (!settings.create)
            continue;
        if (auto url = resolve_start_url(settings.url, settings.use_https_scheme); !url)
            return nullptr;
        auto folder = engine_data_folder(settings.data_directory, app.config.identifier, local_app_data_folder());
        if (folder) {
            std::error_code error;
            std::filesystem::create_directories(*folder, error);
            if (error)
                return nullptr;
        }
        auto environment = engine_environment(settings, folder, automation_requested());
        if (!environment)
            return nullptr;
        return platform::start_engine_early(*environment, engine_settings(settings));
    }
    return nullptr;
}

Result<void> ShellHost::run(ShellBuilder builder, AppContext context) {
    // The host owns both for the rest of the process.
    const ShellBuilder shell = std::move(builder);
    const AppContext app = std::move(context);

    // Made after the guard below, but declared first so that it outlives what watches through it.
    std::unique_ptr<platform::WindowSystem> system;

    // One shell per engine data folder: a later start brings the running shell's window to the front and
    // ends, rather than start a second engine on the same profile. A folder that cannot be used leaves the
    // shell unguarded; the engine then reports its own trouble with it.
    const std::optional<std::string> data_directory =
        app.config.windows.empty() ? std::nullopt : app.config.windows.front().data_directory;
    std::unique_ptr<SingleInstance> instance;
    if (auto folder = engine_data_folder(data_directory, app.config.identifier, local_app_data_folder())) {
        if (auto claimed = SingleInstance::claim(*folder)) {
            if ((*claimed)->role() == SingleInstance::Role::Secondary) {
                if (auto asked = (*claimed)->activate_running(); !asked)
                    return std::unexpected(std::move(asked.error()));
                std::printf("%s is already running; its window was brought to the front.\n",
                            app.package_identity.name.c_str());
                std::fflush(stdout);
                return {};
            }
            instance = std::move(*claimed);
        }
    }

    // The guard comes first: a later start must not start a second engine on the running one's folder.
    auto early_engine = start_first_engine(app);
    auto made_system = make_system_();
    if (!made_system)
        return std::unexpected(std::move(made_system.error()));
    system = std::move(*made_system);

    // An engine that cannot even be set up counts as a missing one: the web view host then shows the
    // missing-engine dialog when the first web view is made.
    std::unique_ptr<platform::WebEngine> engine;
    if (auto made = platform::make_web_engine(*system, std::move(early_engine)))
        engine = std::move(*made);
    WebviewHost webviews(*system, engine.get(), app, shell);

    ShellBridge bridge(*system, webviews, shell, app);

    // The application itself vetoes nothing; pages veto a close by listening for it on their window.
    // Closing the last window ends the process.
    WindowHost* windows = nullptr;
    auto on_event = [&bridge, &windows](const LoopEvent& event) {
        if (windows != nullptr)
            bridge.on_loop_event(event, *windows);
    };
    WindowHost host(*system, app.default_window_icon, on_event);
    windows = &host;
    bridge.set_windows(&host);
    host.set_content(&webviews);
    if (instance) {
        const std::string front = app.config.windows.empty() ? std::string("main") : app.config.windows.front().label;
        auto listening = instance->listen(*system, [&host, &system, front] {
            const HostWindow* window = host.find(front);
            if (window == nullptr)
                return;
            using Action = platform::change::Action;
            for (Action action : {Action::Unminimize, Action::Show, Action::Focus})
                (void)system->change_window(window->native, platform::change::Do{action});
        });
        // Without the socket later starts cannot reach this one; the shell itself works on.
        if (!listening)
            std::fprintf(stderr, "%s\n", listening.error().message.c_str());
    }
    // A termination or interrupt signal ends the shell as its last window closing would (pages cannot veto
    // it: a logout does not wait for them).
    auto signals = ExitSignals::watch(*system, [&host] { host.request_exit(0); });
    if (!signals)
        std::fprintf(stderr, "%s\n", signals.error().message.c_str());
    host.run(app.config.windows);
    return {};
}

} // namespace orv
