#include "support/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace orv {
namespace {

thread_local std::string thread_name = "main";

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

} // namespace

void set_current_thread_name(std::string_view name) {
    thread_name = std::string(name);
    // The kernel keeps at most 15 characters of a thread's name.
    std::string short_name(name.substr(0, 15));
    pthread_setname_np(pthread_self(), short_name.c_str());
}

std::string_view current_thread_name() { return thread_name; }

void write_fatal_report(std::string_view message, std::source_location where) {
    std::string report = "thread '";
    report += thread_name;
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
    write_all(report);
    void* frames[64];
    int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

void fatal(std::string_view message, std::source_location where) {
    write_fatal_report(message, where);
    std::_Exit(fatal_exit_code);
}

} // namespace orv
