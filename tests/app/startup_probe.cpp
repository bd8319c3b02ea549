// Drives the real start-up sequence with a host and a context builder chosen by the first argument, so the
// fatal paths can be observed from a separate process. The loop paths run the window host on the build's
// window system (this file is built once for the headless system and, where GTK is, once for it).
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "app/startup.h"
#include "host/shell_host.h"
#include "host/window_host.h"
#include "support/fatal.h"
#include "support/worker_pool.h"

namespace {

class ScriptedHost final : public orv::HostEntry {
public:
    explicit ScriptedHost(bool fails) : fails_(fails) {}
    orv::Result<void> run(orv::ShellBuilder builder, orv::AppContext context) override {
        if (fails_)
            return orv::fail("window host refused: \"main\"");
        // Proves on standard output that the host got a complete context and a rendered script.
        std::printf("host ran: %s %zu window(s), script %zu bytes\n", context.config.identifier.c_str(),
                    context.config.windows.size(), builder.ipc_bootstrap_script.size());
        return {};
    }

private:
    bool fails_;
};

// A host that runs `work` in place of building the shell.
class CustomHost final : public orv::HostEntry {
public:
    explicit CustomHost(std::function<orv::Result<void>(orv::AppContext&)> work) : work_(std::move(work)) {}
    orv::Result<void> run(orv::ShellBuilder, orv::AppContext context) override { return work_(context); }

private:
    std::function<orv::Result<void>(orv::AppContext&)> work_;
};

// What fills the windows of the loop paths: nothing, or a failure (a value or an exception).
class ProbeContent final : public orv::WindowContent {
public:
    enum class Attach { Succeeds, Fails, Throws };
    explicit ProbeContent(Attach attach) : attach_(attach) {}
    orv::Result<void> attach_now(const orv::WindowSettings&, orv::HostWindow&) override {
        if (attach_ == Attach::Fails)
            return orv::fail("failed to create webview: the engine crashed");
        if (attach_ == Attach::Throws)
            throw std::runtime_error("no room for the web view");
        return {};
    }
    void on_window_event(const orv::HostWindow&, const orv::platform::WindowEvent&) override {}
    void release(const orv::HostWindow&) override {}

private:
    Attach attach_;
};

// The window host on the build's window system with the context's windows; `react` is the application
// callback.
orv::Result<void> run_loop(orv::AppContext& context, ProbeContent::Attach attach,
                           std::function<void(orv::platform::WindowSystem&, orv::WindowHost&, const orv::LoopEvent&)> react) {
    auto system = orv::platform::make_window_system();
    if (!system)
        return std::unexpected(system.error());
    ProbeContent content(attach);
    orv::WindowHost* host_ref = nullptr;
    orv::WindowHost host(**system, context.default_window_icon, [&](const orv::LoopEvent& event) {
        react(**system, *host_ref, event);
    });
    host_ref = &host;
    host.set_content(&content);
    host.run(context.config.windows);
    std::printf("loop ended\n");
    return {};
}

bool is_ready(const orv::LoopEvent& event) { return std::holds_alternative<orv::loop::Ready>(event); }

orv::Result<orv::AppContext> unparsable_start_url() {
    return orv::build_app_context(orv::compiled_asset_table(), {.start_url = "music service", .version = "0.1.0"});
}

orv::Result<orv::AppContext> unparsable_version() {
    return orv::build_app_context(orv::compiled_asset_table(),
                                  {.start_url = "https://music.orvendale.com/music/", .version = "0.1"});
}

orv::Result<orv::AppContext> throwing_builder() { throw std::runtime_error("out of room"); }

// Leaves the process only a little more address space than it uses, so that no 8 MiB stack fits.
void limit_address_space() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const rlim_t in_use = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{in_use + 4 * 1024 * 1024, in_use + 4 * 1024 * 1024};
    setrlimit(RLIMIT_AS, &limit);
}

int run_mode(std::string_view mode) {
    ScriptedHost ok_host(false);
    ScriptedHost failing_host(true);
    if (mode == "host-ok")
        return orv::run_startup(orv::build_compiled_app_context, ok_host);
    if (mode == "host-error")
        return orv::run_startup(orv::build_compiled_app_context, failing_host);
    if (mode == "bad-start-url")
        return orv::run_startup(unparsable_start_url, ok_host);
    if (mode == "bad-version")
        return orv::run_startup(unparsable_version, ok_host);
    if (mode == "builder-throws")
        return orv::run_startup(throwing_builder, ok_host);
    if (mode == "no-stack-for-context") {
        limit_address_space();
        return orv::run_startup(orv::build_compiled_app_context, ok_host);
    }
    if (mode == "host-throws") {
        CustomHost host([](orv::AppContext&) -> orv::Result<void> { throw std::runtime_error("lost the loop"); });
        return orv::run_startup(orv::build_compiled_app_context, host);
    }
    if (mode == "task-throws") {
        CustomHost host([](orv::AppContext& context) {
            return run_loop(context, ProbeContent::Attach::Succeeds, [](auto& system, auto&, const orv::LoopEvent& event) {
                if (is_ready(event))
                    system.post([] { throw std::runtime_error("posted task failed"); });
            });
        });
        return orv::run_startup(orv::build_compiled_app_context, host);
    }
    if (mode == "handler-throws") {
        CustomHost host([](orv::AppContext& context) {
            return run_loop(context, ProbeContent::Attach::Succeeds, [](auto& system, auto& host, const orv::LoopEvent& event) {
                // A native close request, delivered by the window system's own event path.
                if (is_ready(event))
                    system.report_close_request(host.find("main")->native);
                if (std::holds_alternative<orv::loop::WindowEvent>(event))
                    throw std::logic_error("close handler failed");
            });
        });
        return orv::run_startup(orv::build_compiled_app_context, host);
    }
    if (mode == "main-window-fails" || mode == "main-window-throws") {
        const auto attach = mode == "main-window-fails" ? ProbeContent::Attach::Fails : ProbeContent::Attach::Throws;
        CustomHost host([attach](orv::AppContext& context) {
            return run_loop(context, attach, [](auto&, auto&, const orv::LoopEvent&) {});
        });
        return orv::run_startup(orv::build_compiled_app_context, host);
    }
    if (mode == "worker-throws") {
        CustomHost host([](orv::AppContext&) -> orv::Result<void> {
            orv::WorkerPool pool(1);
            pool.submit([] { throw std::runtime_error("job failed"); });
            std::this_thread::sleep_for(std::chrono::seconds(30)); // the job's failure ends the process first
            return {};
        });
        return orv::run_startup(orv::build_compiled_app_context, host);
    }
    if (mode == "unnamed-thread-throws") {
        CustomHost host([](orv::AppContext&) -> orv::Result<void> {
            std::thread([] { throw std::runtime_error("nobody caught this"); }).join();
            return {};
        });
        return orv::run_startup(orv::build_compiled_app_context, host);
    }
    if (mode == "loop-off-main-thread") {
        // The whole start-up on a second thread: the window system refuses to be made there.
        int status = 0;
        std::thread([&] {
            orv::ShellHost host(orv::platform::make_window_system);
            status = orv::run_startup(orv::build_compiled_app_context, host);
        }).join();
        return status;
    }
    std::fprintf(stderr, "unknown mode\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) { return run_mode(argc > 1 ? argv[1] : ""); }
