#include "app/startup.h"

namespace {

// Stands in for the window host until the shell can open windows: start-up runs up to the hand-over and
// ends as a host error does.
class UnavailableHost final : public orv::HostEntry {
public:
    orv::Result<void> run(orv::ShellBuilder, orv::AppContext) override {
        return orv::fail("the window host is not part of this build yet");
    }
};

} // namespace

// Command-line arguments are ignored: all configuration is compiled in.
int main() {
    UnavailableHost host;
    return orv::run_startup(orv::build_compiled_app_context, host);
}
