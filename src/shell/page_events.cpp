/*
 * Builds the scripts and JSON details that carry native events, such as drags and log records, to
 * the page. The detail functions shape the data, and page_event_script wraps it in a dispatch
 * call.
 */
#include "shell/page_events.h"

#include <glib.h>
#include <nlohmann/json.hpp>

namespace velmora::shell {

namespace {

using Json = nlohmann::json;

// Replaces invalid UTF-8, on which a plain dump would throw.
std::string to_json_text(Json const& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string_view level_name(infra::app_log::Level level)
{
    using infra::app_log::Level;
    switch (level) {
    case Level::Trace: return "trace";
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warn: return "warn";
    case Level::Error: return "error";
    }
    // Reached only by a value outside the enumerators.
    return "error";
}

} // namespace

std::string page_event_script(std::string_view name, Json const& detail)
{
    // The name "x" with the detail {"a":1} gives window.dispatchEvent(new CustomEvent("x",
    // {detail: {"a":1}}));
    return "window.dispatchEvent(new CustomEvent(" + to_json_text(Json(name)) + ", {detail: " + to_json_text(detail) + "}));";
}

std::vector<std::string> file_paths_from_uris(std::span<std::string const> uris)
{
    std::vector<std::string> paths;
    for (auto const& uri : uris) {
        // Not every URI is a local file (a link dragged from a browser); those are skipped.
        gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        if (!path)
            continue;
        // Copies the path, since the string from GLib must be freed with g_free.
        paths.emplace_back(path);
        g_free(path);
    }
    return paths;
}

Json drag_position_detail(PagePoint position) { return {{"position", {{"x", position.x}, {"y", position.y}}}}; }

Json drag_drop_detail(std::span<std::string const> paths, PagePoint position)
{
    // Extends the position object, so a drop carries the same "position" as a drag, plus "paths".
    Json detail = drag_position_detail(position);
    detail["paths"] = Json(std::vector<std::string>(paths.begin(), paths.end()));
    return detail;
}

Json log_record_detail(infra::app_log::Level level, std::string_view target, std::string_view message)
{
    return {{"level", level_name(level)}, {"target", target}, {"message", message}};
}

} // namespace velmora::shell
