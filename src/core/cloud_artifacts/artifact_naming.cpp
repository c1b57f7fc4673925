/*
 * Chooses names, extensions and free paths for the files a task's results are saved as. A name
 * starts from a custom label or from the stem of an input file, has separators replaced and is cut
 * to the length limit, then gets its position and extension. Extensions come either from the input
 * image or from what the artifact says about itself. The numbering used for free paths is exposed
 * separately, so that a writer can claim names one by one.
 */
#include "core/cloud_artifacts/artifact_naming.h"

#include <array>

#include <fmt/format.h>

#include "core/base/folder_name.h"
#include "core/base/replace_all.h"
#include "core/base/text.h"

namespace velmora::core::cloud_artifacts {

namespace {

// Tried in this order, the first key that yields a stem wins.
constexpr std::array kStemSourceKeys {"product_image", "replacement_image", "model_display_image", "source_image", "image"};
// Leaves out "image", which materialize_primary_file_path tries only after the task's own file
// path.
constexpr std::array kPrimaryFileKeys {"product_image", "replacement_image", "model_display_image", "source_image"};

// The view points into the task's JSON, so it is valid only while the task lives and its input is
// unchanged.
std::optional<std::string_view> input_text(Task const& task, std::string_view key)
{
    if (!task.input.is_object())
        return std::nullopt;
    auto found = task.input.find(key);
    if (found == task.input.end() || !found->is_string())
        return std::nullopt;
    return std::string_view(found->get_ref<std::string const&>());
}

std::string base_name(Task const& task, std::optional<products::OutputPolicy> const& policy)
{
    // A custom name that survives sanitising is final: the product's template is not applied to
    // it.
    if (auto custom = input_text(task, "custom_base_name")) {
        // One file name inside the output folder, whatever the label held.
        if (auto name = sanitize_folder_name(*custom); !name.empty())
            return name;
    }

    // The task's file path goes first; input keys are read only when it yields no stem.
    auto stem = file_stem_from_path(task.file_path);
    for (auto const* key : kStemSourceKeys) {
        if (stem)
            break;
        if (auto text = input_text(task, key))
            stem = file_stem_from_path(*text);
    }
    auto const resolved = stem.value_or(std::string(kDefaultBaseName));
    // A blank template counts as none. Otherwise "{baseName}_new" over the stem "shoe" gives
    // "shoe_new".
    if (policy && policy->file_name_template && !trim_unicode(*policy->file_name_template).empty())
        return replace_all(*policy->file_name_template, kBaseNamePlaceholder, resolved);
    return resolved;
}

// The final component of `path`, ignoring trailing separators.
std::filesystem::path final_component(std::string_view path)
{
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    auto name = std::filesystem::path(path).filename();
    // "." and ".." name folders, not files, and so must not become a stem.
    return name == ".." || name == "." ? std::filesystem::path() : name;
}

} // namespace

std::string build_output_stem(
    Task const& task, std::optional<products::OutputPolicy> const& policy, std::uint64_t position, std::string_view extension)
{
    // A template can bring in separators of its own, so they are replaced after it is applied; the
    // result stays a single path component.
    auto base = replace_all(replace_all(base_name(task, policy), "/", "_"), "\\", "_");
    auto const suffix = position == 0 ? fmt::format(".{}", extension) : fmt::format("_{}.{}", position, extension);
    if (base.size() + suffix.size() > kMaxFileNameBytes) {
        // For ".png" 251 bytes are left for the base. The index below is in range because the base
        // is longer than `keep` whenever this branch runs.
        auto keep = kMaxFileNameBytes > suffix.size() ? kMaxFileNameBytes - suffix.size() : 0;
        // Steps back while the first byte to be dropped is a UTF-8 continuation byte, so that no
        // character is cut in half.
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
            --keep;
        base.resize(keep);
    }
    return base + suffix;
}

std::optional<std::string> file_stem_from_path(std::string_view path)
{
    auto const trimmed = trim_unicode(path);
    if (trimmed.empty())
        return std::nullopt;
    // Only the last extension goes: "/a/shot.v2.png" gives "shot.v2".
    auto stem = to_valid_utf8(final_component(trimmed).stem().string());
    if (trim_unicode(stem).empty())
        return std::nullopt;
    return stem;
}

std::optional<std::string> extension_from_input_image(Task const& task)
{
    auto image = input_text(task, "image");
    if (!image)
        return std::nullopt;
    auto extension = final_component(*image).extension().string();
    // Drops the leading dot, so "IMG.JPEG" gives "jpeg".
    if (!extension.empty())
        extension.erase(0, 1);
    extension = ascii_lowercase(to_valid_utf8(extension));
    if (trim_unicode(extension).empty())
        return std::nullopt;
    return extension;
}

std::string extension_from_url_or_artifact(nlohmann::json const& artifact, std::string_view url)
{
    if (artifact.is_object()) {
        auto content_type = artifact.find("contentType");
        if (content_type != artifact.end() && content_type->is_string()) {
            auto const& type = content_type->get_ref<std::string const&>();
            // A substring test, so parameters after the media type do no harm; it is
            // case-sensitive.
            auto contains = [&](std::string_view part) { return type.find(part) != std::string::npos; };
            if (contains("png"))
                return "png";
            if (contains("jpeg") || contains("jpg"))
                return "jpg";
            if (contains("webp"))
                return "webp";
            if (contains("mp4"))
                return "mp4";
            if (contains("quicktime") || contains("mov"))
                return "mov";
        }
    }
    auto const without_query = url.substr(0, url.find('?'));
    auto const segment = without_query.substr(without_query.rfind('/') == std::string_view::npos ? 0 : without_query.rfind('/') + 1);
    auto extension = std::filesystem::path(segment).extension().string();
    if (extension.size() > 1 && is_valid_utf8(extension))
        return extension.substr(1);
    auto const lower = ascii_lowercase(segment);
    // std::filesystem sees no extension in a name such as ".mp4", where the only dot comes first;
    // this still finds the video type.
    for (auto const* video : {"mp4", "mov", "webm"}) {
        if (lower.ends_with(std::string(".") + video))
            return video;
    }
    return "png";
}

std::string numbered_file_name(std::string_view file_name, std::uint64_t n)
{
    if (n == 0)
        return std::string(file_name);
    // "a.png" with n = 2 becomes "a_2.png", and "a" without an extension "a_2".
    auto const name = std::filesystem::path(file_name);
    auto stem = to_valid_utf8(name.stem().string());
    if (trim_unicode(stem).empty())
        stem = kDefaultBaseName;
    auto extension = name.extension().string();
    if (extension.size() <= 1)
        return fmt::format("{}_{}", stem, n);
    return fmt::format("{}_{}.{}", stem, n, extension.substr(1));
}

std::filesystem::path resolve_non_conflicting_path(std::filesystem::path const& folder, std::string_view file_name)
{
    for (std::uint64_t n = 0;; ++n) {
        auto candidate = folder / numbered_file_name(file_name, n);
        std::error_code error;
        // The link itself is examined, so a dangling symbolic link counts as taken.
        if (std::filesystem::symlink_status(candidate, error).type() == std::filesystem::file_type::not_found)
            return candidate;
    }
}

std::optional<std::string> materialize_primary_file_path(Task const& task)
{
    // Blank text counts as absent, so the search goes on to the next source.
    auto usable = [](std::optional<std::string_view> text) -> std::optional<std::string> {
        if (!text || trim_unicode(*text).empty())
            return std::nullopt;
        return std::string(trim_unicode(*text));
    };
    for (auto const* key : kPrimaryFileKeys) {
        if (auto path = usable(input_text(task, key)))
            return path;
    }
    if (auto path = usable(task.file_path))
        return path;
    return usable(input_text(task, "image"));
}

} // namespace velmora::core::cloud_artifacts
