#include "api/image_commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "api/paths.h"
#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/image/image_save.h"
#include "core/image/raster.h"
#include "infra/atomic_file.h"
#include "infra/background/job_group.h"

namespace velmora::api::paths {

namespace fs = std::filesystem;
namespace image = core::image;
using core::AppResult;
using infra::atomic_file::PendingFile;

namespace {

fs::path trimmed(std::string_view text) { return fs::path(std::string(core::trim_unicode(text))); }

bool is_existing_file(fs::path const& path)
{
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

std::string path_text(fs::path const& path) { return core::to_valid_utf8(path.native()); }

// The folder an output file goes to, created with its parents; none for a
// path that names a root.
AppResult<fs::path> ensure_output_folder(fs::path const& output)
{
    if (output.has_root_path() && output.relative_path().empty())
        return core::app_error(std::string(kOutputPathWithoutParent));
    auto const parent = output.parent_path();
    if (parent.empty())
        return fs::path(".");
    std::error_code error;
    fs::create_directories(parent, error);
    if (error)
        return core::format_error(kCreateDirectoryFailed, error.message());
    return parent;
}

// Writes `bytes` as a new file in `folder` under the first name that
// `next_name` (attempt 1, 2, ...) offers while nothing is there; a name taken
// meanwhile asks for the next one. Gives up when no new name comes.
template <class NextName>
AppResult<fs::path> place_new_file(fs::path const& folder, std::string_view bytes, NextName next_name)
{
    auto pending = TRY(PendingFile::create_in(folder));
    TRY_VOID(pending.write(bytes));
    fs::path taken;
    for (int attempt = 1; attempt <= kLastNumberedSuffix; ++attempt) {
        auto target = TRY(next_name(attempt));
        if (target == taken)
            break;
        if (TRY(pending.place_if_free(target)) == PendingFile::Placement::Placed)
            return target;
        taken = std::move(target);
    }
    return core::format_error(kNoFreeNumberedName, path_text(taken));
}

// The n-th brush file name: the plain one first, then "_2", "_3", ... after
// the time stamp.
fs::path brush_file_path(fs::path const& base, int attempt)
{
    if (attempt == 1)
        return base;
    return base.parent_path() / fmt::format("{}_{}{}", base.stem().string(), attempt, base.extension().string());
}

// The brush image keeps the source's format; its extension in lower case.
std::string brush_image_extension(fs::path const& source)
{
    auto const extension = source.extension().string();
    if (extension.size() <= 1 || !core::is_valid_utf8(extension))
        return std::string(kBrushDefaultExtension);
    return core::ascii_lowercase(std::string_view(extension).substr(1));
}

// Writes a padded image new in `folder`; errors read "failed to save output
// to {path}: {reason}".
AppResult<fs::path> write_padded(
    AppResult<image::Image> const& padded, fs::path const& folder, std::string_view prefix, std::string_view extension)
{
    auto const base = brush_edit_square_tmp_path(folder, prefix, extension);
    if (!padded)
        return core::format_error(core::image_save::kErrorSaveOutput, path_text(base), padded.error().message);
    auto const bytes = TRY(core::image_save::encode_for_path(*padded, base));
    auto placed = place_new_file(folder, bytes, [&](int attempt) -> AppResult<fs::path> { return brush_file_path(base, attempt); });
    if (!placed)
        return core::format_error(core::image_save::kErrorSaveOutput, path_text(base), placed.error().message);
    return placed;
}

struct MergeSource {
    fs::path path;
    std::uint32_t scaled_height = 0;
};

// The sources checked in order from their headers, with their scaled heights.
AppResult<std::vector<MergeSource>> read_merge_sources(std::vector<std::string> const& paths, std::uint32_t target_width)
{
    std::vector<MergeSource> sources;
    sources.reserve(paths.size());
    for (auto const& text : paths) {
        auto const path = trimmed(text);
        if (!is_existing_file(path))
            return core::format_error(kMergeSourceUnavailable, path_text(path));
        auto const size = image::read_dimensions_as_named(path);
        if (!size)
            return core::format_error(kReadSourceImageFailed, size.error().message);
        auto const [width, height] = *size;
        if (width <= 0 || height <= 0)
            return core::format_error(kMergeSourceSizeInvalid, path_text(path));
        sources.push_back({path, merged_height(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), target_width)});
    }
    return sources;
}

// A decoded source scaled to the target width and made 8-bit RGBA; its
// fully transparent pixels are (0, 0, 0, 0), as drawing onto the transparent
// canvas leaves them.
AppResult<image::Image> scaled_rgba(image::Image const& decoded, std::uint32_t target_width, std::uint32_t scaled_height)
{
    auto const resized = TRY(image::resize_lanczos3(decoded, static_cast<int>(target_width), static_cast<int>(scaled_height)));
    auto const rgba = TRY(image::to_rgb8(resized, 4));
    try {
        return (rgba[3] > 0).ifthenelse(rgba, 0.0).cast(VIPS_FORMAT_UCHAR).copy_memory();
    } catch (vips::VError const& error) {
        return core::app_error(image::failure_text(error));
    }
}

AppResult<image::Image> cut_out(image::Image const& source, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    try {
        return source.extract_area(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height));
    } catch (vips::VError const& error) {
        return core::app_error(image::failure_text(error));
    }
}

} // namespace

AppResult<void> crop_image_file(CropImageFilePayload const& payload)
{
    auto const source = trimmed(payload.source_path);
    auto const output = trimmed(payload.output_path);
    if (source.empty() || output.empty())
        return core::app_error(std::string(kImagePathEmpty));
    if (!is_existing_file(source))
        return core::app_error(std::string(kSourceImageUnavailable));
    if (payload.width == 0 || payload.height == 0)
        return core::app_error(std::string(kCropSizeInvalid));
    auto const decoded = image::open_file_as_named_sequential(source);
    if (!decoded)
        return core::format_error(kReadSourceImageFailed, decoded.error().message);
    auto const image_width = static_cast<std::uint32_t>(decoded->width());
    auto const image_height = static_cast<std::uint32_t>(decoded->height());
    if (payload.x >= image_width || payload.y >= image_height)
        return core::app_error(std::string(kCropStartOutside));
    auto const width = std::min(payload.width, image_width - payload.x);
    auto const height = std::min(payload.height, image_height - payload.y);
    TRY(ensure_output_folder(output));

    auto const cut = cut_out(*decoded, payload.x, payload.y, width, height);
    if (!cut)
        return core::format_error(kSaveCropFailed, cut.error().message);
    auto const bytes = core::image_save::encode_by_extension(*cut, output);
    if (!bytes)
        return core::format_error(kSaveCropFailed, bytes.error().message);
    if (auto written = infra::atomic_file::write_file(output, *bytes); !written)
        return core::format_error(kSaveCropFailed, written.error().message);
    return {};
}

std::uint32_t merged_height(std::uint32_t width, std::uint32_t height, std::uint32_t target_width)
{
    auto const scaled = std::round(static_cast<double>(height) * static_cast<double>(target_width) / static_cast<double>(width));
    auto const limited = std::clamp(scaled, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(limited), 1);
}

AppResult<std::string> merge_image_files_vertical_impl(std::stop_token stop, MergeImageFilesPayload const& payload)
{
    if (payload.source_paths.empty())
        return core::app_error(std::string(kMergeWithoutSource));
    if (payload.source_paths.size() > kMaxMergeSources)
        return core::format_error(kMergeTooManySources, kMaxMergeSources);
    if (payload.target_width == 0)
        return core::app_error(std::string(kMergeWidthZero));
    auto const output = trimmed(payload.output_path);
    if (output.empty())
        return core::app_error(std::string(kOutputPathEmpty));
    auto const sources = TRY(read_merge_sources(payload.source_paths, payload.target_width));
    std::uint64_t total_height = 0;
    for (auto const& source : sources)
        total_height += source.scaled_height;
    if (total_height > kMaxMergePixels / payload.target_width)
        return core::app_error(std::string(kMergeTooLarge));
    auto const folder = TRY(ensure_output_folder(output));

    std::vector<image::Image> parts;
    parts.reserve(sources.size());
    for (auto const& source : sources) {
        TRY_VOID(infra::background::check_stop(stop));
        auto const decoded = image::open_file_as_named_sequential(source.path);
        if (!decoded)
            return core::format_error(kReadSourceImageFailed, decoded.error().message);
        auto part = scaled_rgba(*decoded, payload.target_width, source.scaled_height);
        if (!part)
            return core::format_error(kSaveMergeFailed, part.error().message);
        parts.push_back(std::move(*part));
    }
    auto const merged = image::stack_top_down(parts);
    if (!merged)
        return core::format_error(kSaveMergeFailed, merged.error().message);
    TRY_VOID(infra::background::check_stop(stop));
    auto const bytes = core::image_save::encode_by_extension(*merged, output);
    if (!bytes)
        return core::format_error(kSaveMergeFailed, bytes.error().message);
    // Nothing is written once the application stops.
    TRY_VOID(infra::background::check_stop(stop));
    auto const placed = place_new_file(folder, *bytes, [&](int) { return resolve_incremental_file_path_inner(output); });
    if (!placed)
        return core::format_error(kSaveMergeFailed, placed.error().message);
    return path_text(*placed);
}

fs::path brush_edit_square_tmp_path(fs::path const& folder, std::string_view prefix, std::string_view extension)
{
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto const milliseconds = std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count(), 0);
    return folder / fmt::format("{}_{}.{}", prefix, milliseconds, extension);
}

AppResult<PrepareBrushEditSquareAssetsResult> prepare_brush_edit_square_assets(PrepareBrushEditSquareAssetsPayload const& payload)
{
    auto const source = trimmed(payload.source_image_path);
    auto const mask = trimmed(payload.mask_path);
    auto const output_dir = trimmed(payload.output_dir);
    if (source.empty() || mask.empty() || output_dir.empty())
        return core::app_error(std::string(kBrushPathEmpty));
    if (!is_existing_file(source))
        return core::app_error(std::string(kSourceImageUnavailable));
    if (!is_existing_file(mask))
        return core::app_error(std::string(kMaskUnavailable));
    std::error_code error;
    fs::create_directories(output_dir, error);
    if (error)
        return core::format_error(kCreateOutputDirectoryFailed, error.message());
    auto const decoded_source = image::decode_file_as_named(source);
    if (!decoded_source)
        return core::format_error(kReadSourceImageFailed, decoded_source.error().message);
    auto const decoded_mask = image::decode_file_as_named(mask);
    if (!decoded_mask)
        return core::format_error(kReadMaskFailed, decoded_mask.error().message);

    auto const layout = core::image_square_pad::SquarePadMeta::for_source(
        static_cast<std::uint32_t>(decoded_source->width()), static_cast<std::uint32_t>(decoded_source->height()));
    if (!layout.applied)
        return PrepareBrushEditSquareAssetsResult {path_text(source), path_text(mask), {layout}};

    auto const folder = output_dir / kBrushTemporaryFolder;
    fs::create_directories(folder, error);
    if (error)
        return core::format_error(kCreateTemporaryDirectoryFailed, error.message());
    auto const padded_image = write_padded(core::image_square_pad::pad_image_white_to_square(*decoded_source, layout), folder,
        kBrushImagePrefix, brush_image_extension(source));
    if (!padded_image)
        return core::format_error(kSavePaddedImageFailed, padded_image.error().message);
    auto const padded_mask = write_padded(
        core::image_square_pad::pad_mask_black_to_square(*decoded_mask, layout), folder, kBrushMaskPrefix, kBrushMaskExtension);
    if (!padded_mask)
        return core::format_error(kSavePaddedMaskFailed, padded_mask.error().message);
    return PrepareBrushEditSquareAssetsResult {path_text(*padded_image), path_text(*padded_mask), {layout}};
}

} // namespace velmora::api::paths
