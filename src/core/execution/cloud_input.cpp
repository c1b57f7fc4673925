/*
 * Turns a cloud task's input into the two halves of a multipart submission, the JSON fields and
 * the files. The JSON half moves remote addresses into their URL keys first and then drops the
 * keys that hold local paths; the file half reads those same keys from the task and picks files by
 * product type. Both rest on small readers that accept a null member and give back trimmed texts
 * or existing files. Optional paths that name no file are passed over without an error, while
 * fitting a replacement image to its base can fail the whole selection.
 */
#include "core/execution/cloud_input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <set>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/image/pictures.h"
#include "core/tasks/task_snapshot.h"
#include "infra/atomic_file.h"
#include "infra/cloud_api/media_mime.h"

namespace velmora::core::executor {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// 240 x 240, white, one-bit palette.
constexpr std::array<unsigned char, 136> kDefaultReferencePng {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49,
    0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0xf0, 0x00, 0x00, 0x00, 0xf0, 0x01, 0x03, 0x00, 0x00, 0x00, 0x04, 0x9b, 0x7b, 0xd1, 0x00, 0x00,
    0x00, 0x01, 0x73, 0x52, 0x47, 0x42, 0x01, 0xd9, 0xc9, 0x2c, 0x7f, 0x00, 0x00, 0x00, 0x03, 0x50, 0x4c, 0x54, 0x45, 0xff, 0xff, 0xff,
    0xa7, 0xc4, 0x1b, 0xc8, 0x00, 0x00, 0x00, 0x09, 0x70, 0x48, 0x59, 0x73, 0x00, 0x00, 0x0b, 0x13, 0x00, 0x00, 0x0b, 0x13, 0x01, 0x00,
    0x9a, 0x9c, 0x18, 0x00, 0x00, 0x00, 0x1e, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xed, 0xc1, 0x01, 0x0d, 0x00, 0x00, 0x00, 0xc2, 0xa0,
    0xf7, 0x4f, 0x6d, 0x0f, 0x07, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0xa7, 0x01, 0x1d, 0x10, 0x00, 0x01, 0x50, 0x9b, 0xef,
    0x03, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Removed from the JSON for every product type, after remote addresses have been moved out of
// them. Keys that only some products must drop belong in product_only_keys.
constexpr std::string_view kLocalFileKeys[]
    = {"image", "reference_image", "reference_video", "reference_images", "replacement_image", "extra_product_images", "scene_image"};

// One row of keys dropped for a single product type, on top of kLocalFileKeys. The views point at
// string literals, so a row owns no text.
struct ProductKeys {
    std::string_view product_type;
    std::vector<std::string_view> keys;
};

std::vector<ProductKeys> const& product_only_keys()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static std::vector<ProductKeys> const table {
        {"cloud.video_free_generate", {"first_frame_image", "storyboard_image", "storyboard_images", "product_detail_images"}},
        {"cloud.product_image_video", {"first_frame_image"}},
        {"cloud.storyboard_to_video", {"reference_short_video"}},
        {"cloud.video_product_replace_precise_analysis",
            {"source_reference_video_path", "video_storyboard_script_path", "strip_cell_width", "strip_cell_height", "strip_grid_cols"}},
        {"cloud.video_product_replace_pre_analysis", {"strip_cell_width", "strip_cell_height", "strip_grid_cols"}},
    };
    return table;
}

std::optional<std::string> remote_text(json const* value)
{
    // The type test has to come first, because get_ref throws when the value is not a string.
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    auto const trimmed = std::string(trim_unicode(value->get_ref<std::string const&>()));
    if (!infra::cloud_api::is_http_media_url(trimmed))
        return std::nullopt;
    return trimmed;
}

void move_remote_text(json& input, std::string_view key, std::string_view url_key)
{
    // The address is a copy, so it survives both the write, which replaces any value already under
    // the URL key, and the erase. A value that is not a remote address leaves both keys as they
    // were.
    if (auto const url = remote_text(member_of(input, key))) {
        input[std::string(url_key)] = *url;
        input.erase(std::string(key));
    }
}

void migrate_list(json& input, std::string_view key, std::string_view url_key, std::size_t limit)
{
    // The set merges the addresses of both keys, drops duplicates and sorts by text, so the cut to
    // the limit follows that order and not the input's. With a limit of 3, addresses d, b, b, a, c
    // become a, b, c.
    std::set<std::string> addresses;
    for (auto const* source : {member_of(input, key), member_of(input, url_key)}) {
        for (auto const& candidate : extract_paths(source)) {
            if (infra::cloud_api::is_http_media_url(candidate))
                addresses.insert(candidate);
        }
    }
    std::vector<std::string> kept(addresses.begin(), addresses.end());
    if (kept.size() > limit)
        kept.resize(limit);
    if (kept.empty())
        input.erase(std::string(url_key));
    else
        input[std::string(url_key)] = kept;

    // The file key is rewritten to hold just its existing files, always as an array even if it
    // held a single text. An entry that is neither a remote address nor an existing file
    // disappears from the input.
    auto const files = resolve_optional_image_paths(member_of(input, key));
    if (files.empty())
        input.erase(std::string(key));
    else
        input[std::string(key)] = files;
}

std::vector<std::string> first_n(std::vector<std::string> list, std::size_t count)
{
    if (list.size() > count)
        list.resize(count);
    return list;
}

// The files of `reference_images`, else the first file of `reference_image`.
std::vector<std::string> reference_list(json const& input)
{
    // Paths that name no file are already filtered out here, so a list of nothing but missing
    // files also falls back to the single image.
    auto list = resolve_optional_image_paths(member_of(input, "reference_images"));
    if (list.empty()) {
        if (auto const single = resolve_optional_single_path(member_of(input, "reference_image")))
            list.push_back(*single);
    }
    return list;
}

// The choice that select_by_product hands to select_multipart_files. With appends_replacement set,
// the caller adds the replacement image after the extras; that step needs the base image and the
// scratch folder and can fail, so it is not done during the choice.
struct Selection {
    std::optional<std::string> reference_image;
    std::optional<std::string> reference_video;
    std::vector<std::string> extras;
    bool appends_replacement = false;
};

// Chooses files from the task's input by product type; r0 is the caller's reference image, read
// just by the storyboard branch and the fallback at the end. Except for r0, every path chosen here
// has been checked to be an existing file.
Selection select_by_product(Task const& task, std::optional<std::string> const& r0)
{
    auto const& input = task.input;
    auto const& type = task.product_type;
    auto const single = [&](std::string_view key) { return resolve_optional_single_path(member_of(input, key)); };
    auto const files = [&](std::string_view key) { return resolve_optional_image_paths(member_of(input, key)); };
    // Splits a list into the reference image and the extras: a, b, c gives reference a and extras
    // b, c. An empty list leaves both unset.
    auto const head_and_rest = [](std::vector<std::string> list) {
        Selection selection;
        if (!list.empty()) {
            selection.reference_image = list.front();
            selection.extras.assign(list.begin() + 1, list.end());
        }
        return selection;
    };

    // The limit counts the reference image too, so 3 means one reference and at most two extras.
    if (type == "cloud.image_free_edit" || type == "cloud.image_text_edit")
        return head_and_rest(first_n(reference_list(input), 3));
    if (type == kPreAnalysisProduct)
        return head_and_rest(first_n(reference_list(input), 4));
    if (type == "cloud.video_free_edit")
        return head_and_rest(first_n(reference_list(input), 9));
    if (type == "cloud.video_free_generate") {
        Selection selection;
        selection.reference_image = single("first_frame_image");
        // The storyboard goes ahead of the detail images. The single key wins over the list, of
        // which just the first existing file is used, so there are at most six extras: one
        // storyboard and five details.
        auto storyboard = single("storyboard_image");
        if (!storyboard) {
            auto const boards = files("storyboard_images");
            if (!boards.empty())
                storyboard = boards.front();
        }
        if (storyboard)
            selection.extras.push_back(*storyboard);
        for (auto const& detail : first_n(files("product_detail_images"), 5))
            selection.extras.push_back(detail);
        return selection;
    }
    if (type == kPreciseAnalysisProduct) {
        Selection selection;
        selection.reference_image = single("reference_image");
        auto extras = files("extra_product_images");
        // Without explicit extras they come from reference_images, whose first entry stands for
        // the reference image and is left out. With no reference_image, files a, b, c give
        // reference a and extras b, c. With a reference_image and no list, the reference is pushed
        // as the only entry and dropped again, so the extras stay empty.
        if (extras.empty()) {
            auto more = files("reference_images");
            if (more.empty() && selection.reference_image)
                more.push_back(*selection.reference_image);
            if (!selection.reference_image && !more.empty())
                selection.reference_image = more.front();
            if (!more.empty())
                extras.assign(more.begin() + 1, more.end());
        }
        // Here the limit covers the extras alone; the reference image comes on top of it.
        selection.extras = first_n(std::move(extras), 4);
        return selection;
    }
    if (type == "cloud.video_same_style")
        return {std::nullopt, single("reference_video"), {}, false};
    if (type == "cloud.storyboard_to_video")
        return {r0 ? r0 : single("scene_image"), std::nullopt, {}, true};

    // Remaining types prefer first_frame_image, then r0, then scene_image, and take their extras
    // without a limit.
    auto first_frame = single("first_frame_image");
    Selection selection {first_frame ? first_frame : (r0 ? r0 : single("scene_image")), std::nullopt, files("extra_product_images"), true};
    // Product replacement reverses that preference, but only for an r0 that exists on disk;
    // otherwise the first frame stands.
    if (type == "cloud.video_product_replace" && r0 && is_file_at(*r0))
        selection.reference_image = r0;
    return selection;
}

// Rounds to the nearest pixel and clamps before the cast, so the result fits the integer type and
// a very thin side never becomes 0. A side of 3 at scale 0.1 gives 0.3, rounds to 0 and is raised
// to 1.
std::uint32_t scaled_side(std::uint32_t side, double scale)
{
    auto const scaled = std::round(static_cast<double>(side) * scale);
    return static_cast<std::uint32_t>(std::clamp(scaled, 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

} // namespace

// The pointer refers into the given object and copies nothing, so it must not be used after that
// member is erased or the object is gone.
json const* member_of(json const& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto const found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool is_file_at(std::string const& path)
{
    // The error_code overload turns an unreadable path into false instead of an exception. Links
    // are followed, and a folder does not count as a file.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool anything_at(fs::path const& path)
{
    // Unlike is_file_at, this is also true for a folder.
    std::error_code error;
    return fs::exists(path, error);
}

std::vector<std::string> extract_paths(json const* value)
{
    std::vector<std::string> paths;
    // Non-text entries, including nested arrays, are skipped without an error. Order and
    // duplicates are kept.
    auto add = [&](json const& item) {
        if (!item.is_string())
            return;
        auto const trimmed = trim_unicode(item.get_ref<std::string const&>());
        if (!trimmed.empty())
            paths.emplace_back(trimmed);
    };
    if (value == nullptr)
        return paths;
    if (value->is_array()) {
        for (auto const& item : *value)
            add(item);
    } else {
        add(*value);
    }
    return paths;
}

std::vector<std::string> resolve_optional_image_paths(json const* value)
{
    auto paths = extract_paths(value);
    std::erase_if(paths, [](std::string const& path) { return !is_file_at(path); });
    return paths;
}

std::optional<std::string> resolve_optional_single_path(json const* value)
{
    auto const paths = resolve_optional_image_paths(value);
    // Gives the first path that exists, not the first one listed: a missing a.png followed by an
    // existing b.png gives b.png.
    return paths.empty() ? std::nullopt : std::optional(paths.front());
}

std::optional<std::string> resolve_remote_source_video_url_from_input(json const& input)
{
    // A video_url that is not a remote address does not end the search; image is tried next.
    if (auto const url = remote_text(member_of(input, "video_url")))
        return url;
    return remote_text(member_of(input, "image"));
}

void migrate_remote_media_urls_in_cloud_input(json& input, std::size_t limit)
{
    move_remote_text(input, "reference_image", "reference_image_url");
    move_remote_text(input, "first_frame_image", "first_frame_image_url");
    move_remote_text(input, "image", "video_url");
    migrate_list(input, "reference_images", "reference_image_urls", limit);
    migrate_list(input, "extra_product_images", "extra_product_image_urls", limit);
}

// The limit applies to each of the two address lists on its own; addresses under the single-image
// keys are not counted.
std::size_t remote_address_limit(std::string_view product_type)
{
    if (product_type == kPreAnalysisProduct || product_type == kPreciseAnalysisProduct)
        return 4;
    if (product_type == "cloud.product_image_video")
        return 8;
    return 3;
}

json prepare_multipart_input(std::string_view product_type, json input)
{
    // Erasing by key throws on anything but an object, so other values are handed back untouched.
    if (!input.is_object())
        return input;
    // This must run before the erasing below, since image and the reference keys are among those
    // erased. A remote address in image lives on as video_url, whereas a local path there is
    // dropped.
    migrate_remote_media_urls_in_cloud_input(input, remote_address_limit(product_type));
    for (auto const key : kLocalFileKeys)
        input.erase(std::string(key));
    for (auto const& row : product_only_keys()) {
        if (row.product_type != product_type)
            continue;
        for (auto const key : row.keys)
            input.erase(std::string(key));
    }
    return input;
}

AppResult<infra::cloud_api::MultipartFiles> select_multipart_files(Task const& task, std::optional<std::string> const& reference_image,
    std::optional<std::string> const& main_file, fs::path const& scratch)
{
    infra::cloud_api::MultipartFiles files;
    // Product replacement ignores main_file for the image part. It sends the input's own image
    // file, and only when no remote source address already stands for it.
    if (task.product_type == "cloud.video_product_replace") {
        if (!resolve_remote_source_video_url_from_input(task.input)) {
            if (auto const image = resolve_optional_single_path(member_of(task.input, "image")))
                files.image = *image;
        }
    } else if (main_file) {
        files.image = *main_file;
    }

    auto selection = select_by_product(task, reference_image);
    // An r0 passed through by the fallback may name no file. Product replacement drops such a
    // path, while other types send it as given.
    if (selection.reference_image && (task.product_type != "cloud.video_product_replace" || is_file_at(*selection.reference_image)))
        files.reference_image = *selection.reference_image;
    if (selection.reference_video)
        files.reference_video = *selection.reference_video;
    if (selection.appends_replacement) {
        // A replacement that is not an existing file is skipped here, so the missing-file error of
        // the next call is met only by a file that vanishes in between or by another caller.
        if (auto const replacement = resolve_optional_single_path(member_of(task.input, "replacement_image"))) {
            auto const base = main_file ? fs::path(*main_file) : fs::path();
            selection.extras.push_back(
                TRY(maybe_normalize_replacement_image_for_content_replace(task, base, *replacement, scratch)).string());
        }
    }
    files.extra_product_images.assign(selection.extras.begin(), selection.extras.end());
    return files;
}

AppResult<fs::path> maybe_normalize_replacement_image_for_content_replace(
    Task const& task, fs::path const& base, fs::path const& replacement, fs::path const& scratch)
{
    if (task.product_type != "cloud.content_replace" && task.product_type != "cloud.batch_variant_replace")
        return replacement;
    if (!anything_at(replacement))
        return format_error(kErrorReplacementMissing, replacement.string());
    auto const& library = image::pictures();
    // Only the base's dimensions are needed, so its pixels are not decoded; the replacement is
    // decoded in full because it may be scaled.
    auto const dimensions = library.read_dimensions(base);
    if (!dimensions)
        return format_error(kErrorBaseDimensions, base.string(), dimensions.error().message);
    auto const decoded = library.decode_file(replacement);
    if (!decoded)
        return format_error(kErrorDecodeReplacement, replacement.string(), decoded.error().message);
    auto const [width, height] = *dimensions;
    auto const w = decoded->width();
    auto const h = decoded->height();
    // An exact match sends the original file and writes nothing to scratch.
    if (w == width && h == height)
        return replacement;

    auto const width_scale = static_cast<double>(width) / w;
    auto const height_scale = static_cast<double>(height) / h;
    // The smaller scale fits the whole replacement inside the base: 400x400 into 800x600 gives
    // scales 2 and 1.5, so it becomes 600x600 on an 800x600 canvas. Only the width scale is tested
    // for NaN, because std::min returns its first argument when the second is NaN, but would also
    // return a NaN first argument.
    auto const scale = std::isnan(width_scale) ? height_scale : std::min(width_scale, height_scale);
    auto const new_width = scaled_side(static_cast<std::uint32_t>(w), scale);
    auto const new_height = scaled_side(static_cast<std::uint32_t>(h), scale);
    auto const placed
        = TRY(library.centre_on_transparent(*decoded, static_cast<int>(new_width), static_cast<int>(new_height), width, height));
    // The name depends on the task and the base's size, so repeating the step in the same folder
    // targets the same file. Nothing here deletes it; that is left to whoever owns the scratch
    // folder.
    auto const target = scratch / fmt::format("velmora-replacement-{}-{}x{}.png", task.id, width, height);
    TRY_VOID(library.save_dynamic_image_to_path(placed, target));
    return target;
}

AppResult<fs::path> write_default_reference_image(fs::path const& folder)
{
    auto const target = folder / "velmora-ai-reference_default.png";
    // The view gets an explicit size because the data contains zero bytes, at which a plain C
    // string would end.
    auto const written = infra::atomic_file::write_file(
        target, std::string_view(reinterpret_cast<char const*>(kDefaultReferencePng.data()), kDefaultReferencePng.size()));
    if (!written)
        return format_error(kErrorWriteDefaultReference, written.error().message);
    return target;
}

} // namespace velmora::core::executor
