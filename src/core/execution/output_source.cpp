/*
 * Turns what ComfyUI reports about a file (storage type, subfolder, name) into paths on disk. For
 * an output, the type selects the roots, and each root is probed in turn until an existing file
 * inside it is found. For an upload, the possible places are listed without checking that they
 * exist. Both paths join the reported parts through join_contained, because the reply must not
 * choose a place outside the given folder.
 */
#include "core/execution/output_source.h"

#include <algorithm>

#include "core/base/text.h"
#include "core/execution/contained_path.h"
#include "infra/config/app_paths.h"

namespace velmora::core::executor {

namespace {

std::filesystem::path data_root(infra::config::AppConfig const& config)
{
    return infra::config::resolve_app_relative_path(config.runtime.data_root);
}

std::filesystem::path runtime_root(infra::config::AppConfig const& config)
{
    return infra::config::resolve_app_relative_path(config.runtime.runtime_root);
}

std::string_view trim_slashes(std::string_view text)
{
    // "/a/b/" becomes "a/b" and "///" becomes empty. A leading slash would otherwise make the
    // subfolder an absolute path.
    while (text.starts_with('/'))
        text.remove_prefix(1);
    while (text.ends_with('/'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::vector<std::filesystem::path> output_search_roots(infra::config::AppConfig const& config, std::string_view type)
{
    // Any other name would open our own folders (cache, logs) to the reply.
    if (std::ranges::find(kComfyUiStorageTypes, type) == kComfyUiStorageTypes.end())
        return {};
    // The order decides which file wins when several exist. For "temp" it is temp in the data
    // folder, then comfyui/temp and temp in the runtime folder.
    return {data_root(config) / type, runtime_root(config) / "comfyui" / type, runtime_root(config) / type};
}

std::optional<std::filesystem::path> resolve_output_source_path(
    std::vector<std::filesystem::path> const& roots, std::string_view subfolder, std::string_view file_name)
{
    // "a/b.png" gives "b.png". A name that ends in a slash gives an empty component, which is
    // skipped below because it names no file.
    auto const last_component = std::filesystem::path(file_name).filename().string();
    for (auto const& root : roots) {
        // For the subfolder "x" and the name "a/b.png" the order is x/a/b.png, x/b.png, a/b.png,
        // b.png. All four are tried in one root before the next root.
        std::vector<std::optional<std::filesystem::path>> candidates;
        if (!subfolder.empty()) {
            candidates.push_back(join_contained(root, {subfolder, file_name}));
            if (!last_component.empty())
                candidates.push_back(join_contained(root, {subfolder, last_component}));
        }
        candidates.push_back(join_contained(root, {file_name}));
        if (!last_component.empty())
            candidates.push_back(join_contained(root, {last_component}));
        for (auto const& candidate : candidates) {
            // Nothing is read from a name that tried to leave its root.
            if (!candidate)
                return std::nullopt;
            std::error_code error;
            // exists follows symbolic links, so a link inside the root may lead out of it. Such a
            // candidate is passed over and the search goes on, unlike a refused join, which ends
            // it.
            if (std::filesystem::exists(*candidate, error) && resolves_inside(root, *candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_output_file(
    infra::config::AppConfig const& config, infra::comfyui::WorkflowOutputImage const& image)
{
    return resolve_output_source_path(output_search_roots(config, image.type), image.subfolder, image.filename);
}

std::vector<std::filesystem::path> input_artifact_candidates(
    infra::config::AppConfig const& config, infra::comfyui::UploadImageResponse const& upload)
{
    auto const subfolder = trim_slashes(upload.subfolder);
    std::vector<std::filesystem::path> candidates;
    for (auto const& base : {runtime_root(config), data_root(config)}) {
        auto const input_folder = base / "comfyui" / "input";
        auto candidate = trim_unicode(subfolder).empty() ? join_contained(input_folder, {upload.name})
                                                         : join_contained(input_folder, {subfolder, upload.name});
        // An empty name would leave the input folder itself as a candidate, and callers delete
        // what this list names.
        if (candidate && !upload.name.empty())
            candidates.push_back(std::move(*candidate));
    }
    return candidates;
}

} // namespace velmora::core::executor
