#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/dispatcher.h"
#include "core/base/error.h"

struct _GtkWindow;

namespace velmora::shell {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// The argument object of the shell's open-dialog call.
struct OpenDialogOptions {
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> title;
    std::vector<DialogFilter> filters;
    std::optional<std::string> default_path;
};

[[nodiscard]] core::AppResult<OpenDialogOptions> parse_open_dialog_options(std::string_view body);

// The glob GTK matches for a filter extension, without regard to letter case
// ("png" gives "*.[pP][nN][gG]"); "*" stands for every file.
std::string extension_pattern(std::string_view extension);

// Shows the native dialog without blocking the main loop. `answer` gets null
// when cancelled, otherwise one path, or a list of paths when `multiple`.
// Main thread only.
void show_open_dialog(_GtkWindow* parent, OpenDialogOptions const& options, std::function<void(api::CommandAnswer)> answer);

} // namespace velmora::shell
