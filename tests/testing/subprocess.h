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
// capturing standard output and standard error.
ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});

} // namespace orv::testing
