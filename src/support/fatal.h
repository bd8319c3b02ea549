#pragma once

#include <source_location>
#include <string_view>

namespace orv {

// The exit status of every fatal path of start-up.
inline constexpr int fatal_exit_code = 101;

// Environment variable that adds a back-trace to fatal reports when set to "1".
inline constexpr std::string_view backtrace_variable = "ORVENDALE_BACKTRACE";

// Names the calling thread in fatal reports (and, shortened to the system's limit, for debuggers).
void set_current_thread_name(std::string_view name);
std::string_view current_thread_name();

// Writes a fatal report to standard error: a line naming the thread and the failing statement's source
// location, the message line, and a hint line (or the back-trace, when the variable above asks for it).
void write_fatal_report(std::string_view message, std::source_location where);

// Writes the report and ends the process with `fatal_exit_code`.
[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

} // namespace orv
