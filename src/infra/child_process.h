#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace velmora::infra {

struct ChildExit {
    // The exit status; -1 when the child died by a signal.
    int exit_code = -1;
    // Standard output when it was captured.
    std::string output;

    bool succeeded() const { return exit_code == 0; }
};

enum class ChildOutput { Discard, Capture };

// Runs `program` with `arguments` (no shell) to completion, standard input
// and error on /dev/null. The error is the system's text when it cannot start.
[[nodiscard]] core::AppResult<ChildExit> run_child(
    std::filesystem::path const& program, std::vector<std::string> const& arguments, ChildOutput output);

} // namespace velmora::infra
