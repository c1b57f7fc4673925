#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/dispatcher.h"
#include "core/base/error.h"
#include "infra/json/json_record.h"

struct _GtkWindow;

namespace velmora::shell {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;

    static constexpr auto kJson = infra::json::json_record("DialogFilter", infra::json::RecordLayout::Object,
        infra::json::json_field("name", &DialogFilter::name, infra::json::read_string, infra::json::Presence::Required),
        infra::json::json_field("extensions", &DialogFilter::extensions, infra::json::read_string_list, infra::json::Presence::Required));
};

// The argument object of the shell's open-dialog call.
struct OpenDialogOptions {
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> title;
    std::vector<DialogFilter> filters;
    std::optional<std::string> default_path;

    // A list of filters; null reads as none.
    static core::AppResult<std::vector<DialogFilter>> read_filters(infra::json::Value const& value);

    static constexpr auto kJson = infra::json::json_record("OpenDialogOptions", infra::json::RecordLayout::Object,
        infra::json::json_field("directory", &OpenDialogOptions::directory, infra::json::read_bool),
        infra::json::json_field("multiple", &OpenDialogOptions::multiple, infra::json::read_bool),
        infra::json::json_field("title", &OpenDialogOptions::title, infra::json::read_optional_string),
        infra::json::json_field("filters", &OpenDialogOptions::filters, read_filters),
        infra::json::json_field("defaultPath", &OpenDialogOptions::default_path, infra::json::read_optional_string));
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
