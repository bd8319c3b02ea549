#include "app/startup.h"

#include <cstring>
#include <optional>
#include <pthread.h>
#include <string>

#include "support/fatal.h"

namespace orv {
namespace {

struct ContextThreadWork {
    ContextBuilder build;
    std::optional<AppContext> context; // empty when the builder failed
};

// Runs the builder. A failure is reported here, under this thread's name, and leaves `context` empty so the
// main thread can tell that the thread ended abnormally.
void* context_thread_main(void* raw) {
    auto* work = static_cast<ContextThreadWork*>(raw);
    set_current_thread_name(context_thread_name);
    try {
        auto built = work->build();
        if (built)
            work->context.emplace(std::move(*built));
        else
            write_fatal_report(built.error().message, built.error().where);
    } catch (...) {
        write_fatal_report(describe_current_exception(), std::source_location::current());
    }
    return nullptr;
}

std::string os_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// Builds the context on a thread of its own with an 8 MiB stack; the stack is reserved address space and
// only touched pages become memory. Waits for it without a time limit.
std::optional<AppContext> build_context_on_thread(ContextBuilder build) {
    ContextThreadWork work{build, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int code = pthread_attr_setstacksize(&attributes, context_thread_stack_size);
    pthread_t thread{};
    if (code == 0)
        code = pthread_create(&thread, &attributes, context_thread_main, &work);
    pthread_attr_destroy(&attributes);
    if (code != 0)
        fatal("unable to create thread with 8MiB stack: " + os_error_text(code));
    pthread_join(thread, nullptr);
    return std::move(work.context);
}

} // namespace

int run_startup(ContextBuilder build_context, HostEntry& host) {
    // From here on an exception that nothing catches, on any thread, ends in the fatal report rather than
    // an abort.
    install_fatal_terminate_handler();
    auto builder = ShellBuilder::create();
    if (!builder)
        fatal("failed to create the shell builder: " + builder.error().message);

    auto context = build_context_on_thread(build_context);
    if (!context) {
        static constexpr std::string_view line = "the generated Fenra `Context` panicked during creation\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return fatal_exit_code;
    }

    Result<void> ran;
    try {
        ran = host.run(std::move(*builder), std::move(*context));
    } catch (...) {
        // An exception that escaped the host and its loop: the main thread's failure.
        fatal_unhandled_exception();
    }
    if (!ran)
        fatal("error while running fenra application: " + ran.error().debug_description());
    return 0;
}

Result<AppContext> build_compiled_app_context() { return build_app_context(compiled_asset_table()); }

} // namespace orv
