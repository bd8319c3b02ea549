// Drives the real start-up sequence with a host and a context builder chosen by the first argument, so the
// fatal paths can be observed from a separate process.
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "app/startup.h"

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

orv::Result<orv::AppContext> unparsable_start_url() {
    return orv::build_app_context(orv::compiled_asset_table(), {.start_url = "music service", .version = "0.1.0"});
}

orv::Result<orv::AppContext> unparsable_version() {
    return orv::build_app_context(orv::compiled_asset_table(),
                                  {.start_url = "https://music.orvendale.com/music/", .version = "0.1"});
}

orv::Result<orv::AppContext> throwing_builder() { throw std::runtime_error("out of room"); }

} // namespace

int main(int argc, char** argv) {
    std::string_view mode = argc > 1 ? argv[1] : "";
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
    std::fprintf(stderr, "unknown mode\n");
    return 2;
}
