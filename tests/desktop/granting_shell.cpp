// The desktop shell with one difference: local pages of every window may call every command of the
// catalogue, so desktop tests can drive the commands the compiled grant keeps from pages (creating windows,
// for one) on the real window system.
#include "app/startup.h"
#include "common/catalogue_grant.h"
#include "host/shell_host.h"

#include <memory>

namespace {

orv::Result<orv::AppContext> build_granting_context() {
    auto context = orv::build_compiled_app_context();
    if (!context)
        return context;
    // The grant's storage must outlive the context, which lives until the process ends.
    static std::unique_ptr<orv::testing::CatalogueGrant> grant;
    grant = std::make_unique<orv::testing::CatalogueGrant>(context->access_table);
    context->access_table = *grant->table;
    return context;
}

} // namespace

int main() {
    orv::ShellHost host(orv::platform::make_window_system);
    return orv::run_startup(build_granting_context, host);
}
