/*
 * Points the items of a workspace snapshot at the new places of renamed files. Paths are compared
 * in a common form, and the document is written out again only when at least one item changed;
 * otherwise the caller gets nothing.
 */
#include "core/library/workspace_snapshot_paths.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/base/text.h"
#include "infra/json/strict_json_parser.h"

namespace velmora::core {

namespace {

// Trims and turns backslashes into slashes, so "a\b.png" and "a/b.png" meet. Letter case still
// counts.
std::string comparable_path(std::string_view path)
{
    std::string text(trim_unicode(path));
    for (char& c : text) {
        if (c == '\\')
            c = '/';
    }
    return text;
}

} // namespace

std::optional<std::string> rewrite_snapshot_paths(std::string_view snapshot_json, RenameMap const& renames)
{
    if (renames.empty())
        return std::nullopt;
    nlohmann::json document;
    if (infra::json::parse_nlohmann_within_limit(snapshot_json, document) != infra::json::ParseOutcome::Parsed)
        return std::nullopt;
    if (!document.is_object() || !document.contains("items") || !document["items"].is_array())
        return std::nullopt;

    std::map<std::string, std::string> lookup;
    // If two old paths become equal in the common form, emplace keeps the first in map order.
    for (auto const& [old_path, new_path] : renames)
        lookup.emplace(comparable_path(old_path), new_path);

    bool changed = false;
    for (auto& item : document["items"]) {
        if (!item.is_object())
            continue;
        auto const path
            = item.contains("assetPath") && item["assetPath"].is_string() ? item["assetPath"].get<std::string>() : std::string();
        auto const found = lookup.find(comparable_path(path));
        if (found == lookup.end())
            continue;
        item["assetPath"] = found->second;
        auto const name = std::filesystem::path(found->second).filename().string();
        // A new name that is not valid UTF-8 is not put in, and the item keeps the name it had.
        if (!name.empty() && is_valid_utf8(name))
            item["assetName"] = name;
        item.erase("cropDataUrl");
        item.erase("coverDataUrl");
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    // The replace handler substitutes invalid UTF-8, where the default one would throw; the new
    // path was stored without a check.
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace velmora::core
