#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "infra/app_log.h"

namespace velmora::shell {

struct PagePoint {
    double x = 0;
    double y = 0;
};

// A script that dispatches `CustomEvent(name, {detail})` on the page's window.
// Both go in as JSON, so no text from outside can break out of its string;
// invalid UTF-8 becomes U+FFFD.
std::string page_event_script(std::string_view name, nlohmann::json const& detail);

// The local paths of the `file:` URIs among `uris`; other URIs are skipped.
std::vector<std::string> file_paths_from_uris(std::span<std::string const> uris);

nlohmann::json drag_position_detail(PagePoint position);
nlohmann::json drag_drop_detail(std::span<std::string const> paths, PagePoint position);
nlohmann::json log_record_detail(infra::app_log::Level level, std::string_view target, std::string_view message);

} // namespace velmora::shell
