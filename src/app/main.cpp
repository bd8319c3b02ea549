#ifdef ORV_NO_WINDOW_HOST
#include "app/startup.h"

namespace {

// Stands in for the window host in a build without one: start-up runs up to the hand-over and ends as a
// host error does.
class UnavailableHost final : public orv::HostEntry {
public:
    orv::Result<void> run(orv::ShellBuilder, orv::AppContext) override {
        return orv::fail("the window host is not part of this build");
    }
};

} // namespace

int main() {
    UnavailableHost host;
    return orv::run_startup(orv::build_compiled_app_context, host);
}

#else
#include "app/startup.h"
#include "host/shell_host.h"

// Command-line arguments are ignored: all configuration is compiled in. The window system is the one this
// executable was linked with (GTK on X11, or headless).
int main() {
    orv::ShellHost host(orv::platform::make_window_system);
    return orv::run_startup(orv::build_compiled_app_context, host);
}
#endif
