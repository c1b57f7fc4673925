#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmora::testing {

struct ProcessResult {
    int exit_status = -1;
    std::string standard_output;
    std::string standard_error;
};

// Runs `argv` to completion with exactly `environment` in `working_dir`,
// capturing both output streams. Throws if the process cannot be started.
ProcessResult run_process(
    std::vector<std::string> const& argv, std::map<std::string, std::string> const& environment, std::filesystem::path const& working_dir);

} // namespace velmora::testing
