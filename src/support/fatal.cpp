/*
 * Reports failures that end the process: the report goes to standard error, then the process exits
 * with a fixed status. Direct calls to fatal, catch-all blocks and the std::terminate handler all
 * pass through write_fatal_report, which adds the calling thread's name. That name is kept per
 * thread, so each thread has to set its own.
 */
#include "support/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <execinfo.h>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace orv {
namespace {

// Empty until the thread is named. A default of "main" would also name every worker "main".
thread_local std::optional<std::string> thread_name;

// One write may take only part of the text, so the loop drops what was written and goes on. A
// failed write ends it silently.
void write_all(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool backtrace_requested() {
    const char* value = std::getenv(std::string(backtrace_variable).c_str());
    return value != nullptr && std::string_view(value) == "1";
}

[[noreturn]] void on_terminate() {
    // Terminate is also reached with no exception at all (a thread left joinable, a direct call).
    if (std::current_exception())
        write_fatal_report(describe_current_exception(), std::source_location::current());
    else
        write_fatal_report("terminate called without an active exception", std::source_location::current());
    // _Exit skips static destructors and atexit handlers, which could otherwise run while other
    // threads still use their objects.
    std::_Exit(fatal_exit_code);
}

} // namespace

void set_current_thread_name(std::string_view name) {
    thread_name = std::string(name);
    // The kernel keeps at most 15 characters of a thread's name.
    std::string short_name(name.substr(0, 15));
    // Only the kernel's copy is shortened; reports use the full name stored above.
    pthread_setname_np(pthread_self(), short_name.c_str());
}

bool is_main_thread() {
    // The main thread's id is the process id.
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

std::string current_thread_name() {
    if (thread_name)
        return *thread_name;
    return is_main_thread() ? std::string("main") : std::string(unnamed_thread_name);
}

void write_fatal_report(std::string_view message, std::source_location where) {
    std::string report = "thread '";
    report += current_thread_name();
    report += "' failed at ";
    report += where.file_name();
    report += ':';
    report += std::to_string(where.line());
    report += ':';
    report += std::to_string(where.column());
    report += ":\n";
    report += message;
    report += '\n';
    if (!backtrace_requested()) {
        report += "note: run with `";
        report += backtrace_variable;
        report += "=1` environment variable to display a back-trace\n";
        write_all(report);
        return;
    }
    report += "stack back-trace:\n";
    // The message goes out before the stack is walked, so it is already written if that step
    // fails.
    write_all(report);
    void* frames[64];
    int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

void fatal(std::string_view message, std::source_location where) {
    write_fatal_report(message, where);
    std::_Exit(fatal_exit_code);
}

std::string describe_current_exception() {
    try {
        // Rethrowing is how the handler learns the exception's type. With no exception being
        // handled this would call std::terminate, which is why on_terminate tests for one first.
        throw;
    } catch (const std::exception& e) {
        return std::string("unexpected exception: ") + e.what();
    } catch (...) {
        return "unexpected exception";
    }
}

void fatal_unhandled_exception(std::source_location where) { fatal(describe_current_exception(), where); }

void install_fatal_terminate_handler() { std::set_terminate(on_terminate); }

} // namespace orv
