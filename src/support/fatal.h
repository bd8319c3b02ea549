#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace orv {

// The exit status of every fatal path of start-up.
inline constexpr int fatal_exit_code = 101;

// Environment variable that adds a back-trace to fatal reports when set to "1".
inline constexpr std::string_view backtrace_variable = "ORVENDALE_BACKTRACE";

// What a report calls a thread that was never given a name (the process's main thread is "main").
inline constexpr std::string_view unnamed_thread_name = "<unnamed>";

// Names the calling thread in fatal reports (and, shortened to the system's limit, for debuggers).
void set_current_thread_name(std::string_view name);
// The name given with set_current_thread_name; otherwise "main" on the process's main thread and
// `unnamed_thread_name` on any other.
std::string current_thread_name();
// Whether the caller runs on the process's main thread (the one that entered main()).
bool is_main_thread();

// Writes a fatal report to standard error: a line naming the thread and the failing statement's source
// location, the message line, and a hint line (or the back-trace, when the variable above asks for it).
void write_fatal_report(std::string_view message, std::source_location where);

// Writes the report and ends the process with `fatal_exit_code`.
[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

// The exception being handled, as a report's message: "unexpected exception: " and its text. Only inside a
// catch block.
std::string describe_current_exception();

// For a catch-all where nothing may unwind any further (a loop callback, a worker's job): the fatal report
// of the exception being handled, then the end of the process. Only inside a catch block.
[[noreturn]] void fatal_unhandled_exception(std::source_location where = std::source_location::current());

// Makes std::terminate (an exception that nothing catches, one that leaves a noexcept function) end the
// process with the fatal report and `fatal_exit_code` instead of an abort. Once, early in start-up.
void install_fatal_terminate_handler();

} // namespace orv
