#pragma once

#include <string>
#include <vector>

namespace orv::testing {

struct ProcessResult {
    int exit_code = -1; // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs `argv` to completion with `extra_env` ("NAME=value") added to this process's environment,
// capturing standard output and standard error. Unless `extra_env` names XDG_DATA_HOME, the process gets a
// new, empty data home of its own (removed afterwards): a shell takes its data folder's single-instance
// guard, and tests that run at the same time must not meet in the user's folder.
ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});

} // namespace orv::testing
