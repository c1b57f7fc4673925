/*
 * Stacks pictures into one tall picture of a given width. Sizes are read from the headers first,
 * so an oversized merge is refused before a folder is made or a picture opened for stacking. The
 * heights worked out then are the ones used for stacking. Stop requests are checked between the
 * steps and end the merge before anything is written.
 */
#include "core/media/image_merge.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "core/base/error_format.h"
#include "core/image/pictures.h"
#include "core/media/image_output.h"
#include "core/media/image_texts.h"
#include "infra/background/job_group.h"
#include "infra/numbered_path.h"

namespace velmora::core::media {

namespace fs = std::filesystem;
namespace image = core::image;

namespace {

// One checked source with its height after scaling to the target width, in the order it will be
// stacked.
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
        auto const path = trimmed_path(text);
        if (!is_existing_file(path))
            return format_error(kMergeSourceUnavailable, path_text(path));
        auto const size = image::pictures().read_dimensions_as_named(path);
        if (!size)
            return format_error(kReadSourceImageFailed, size.error().message);
        auto const [width, height] = *size;
        // This check must precede merged_height, which divides by the width, and the casts to
        // unsigned, which would turn a negative size into a huge one.
        if (width <= 0 || height <= 0)
            return format_error(kMergeSourceSizeInvalid, path_text(path));
        sources.push_back({path, merged_height(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), target_width)});
    }
    return sources;
}

} // namespace

std::uint32_t merged_height(std::uint32_t width, std::uint32_t height, std::uint32_t target_width)
{
    // The aspect ratio is kept: 800 by 600 at target width 400 gives 300.
    auto const scaled = std::round(static_cast<double>(height) * static_cast<double>(target_width) / static_cast<double>(width));
    // Converting a double beyond the range of the integer type is undefined, so the value is
    // limited first.
    auto const limited = std::clamp(scaled, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    // A very flat picture still gets a row: 1000 by 1 at width 100 gives 0.1, which rounds to 0
    // and is raised to 1.
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(limited), 1);
}

AppResult<std::string> merge_image_files_vertical(std::stop_token stop, MergeRequest const& request)
{
    if (request.source_paths.empty())
        return app_error(std::string(kMergeWithoutSource));
    if (request.source_paths.size() > kMaxMergeSources)
        return format_error(kMergeTooManySources, kMaxMergeSources);
    if (request.target_width == 0)
        return app_error(std::string(kMergeWidthZero));
    auto const output = trimmed_path(request.output_path);
    if (output.empty())
        return app_error(std::string(kOutputPathEmpty));
    auto const sources = TRY(read_merge_sources(request.source_paths, request.target_width));
    // The sum is 64 bits wide, because several heights near the 32-bit limit would overflow a
    // narrower one.
    std::uint64_t total_height = 0;
    for (auto const& source : sources)
        total_height += source.scaled_height;
    // Dividing the limit avoids a product that could overflow. With a limit of 100 pixels and
    // width 30, 3 rows are allowed, and 4 rows (120 pixels) are refused.
    if (total_height > kMaxMergePixels / request.target_width)
        return app_error(std::string(kMergeTooLarge));
    auto const folder = TRY(ensure_output_folder(output));

    auto const& library = image::pictures();
    std::vector<image::PictureRow> rows;
    rows.reserve(sources.size());
    for (auto const& source : sources) {
        TRY_VOID(infra::background::check_stop(stop));
        auto opened = library.open_file_as_named_sequential(source.path);
        if (!opened)
            return format_error(kReadSourceImageFailed, opened.error().message);
        // The opened picture is moved into its row, and the rows stay alive until the encoder has
        // read through them.
        rows.push_back({std::move(*opened), source.scaled_height});
    }
    auto const merged = library.stack_vertically(rows, request.target_width);
    if (!merged)
        return format_error(kSaveMergeFailed, merged.error().message);
    TRY_VOID(infra::background::check_stop(stop));
    // One pass: the sources are decoded, scaled and stacked as the encoder
    // reads them, and a stop request ends it there.
    auto const bytes = library.encode_by_extension(*merged, output, stop);
    // Nothing is written once the application stops.
    TRY_VOID(infra::background::check_stop(stop));
    // The encode result is looked at only after the stop check, so an encode ended by a stop
    // request is not reported as a failed save.
    if (!bytes)
        return format_error(kSaveMergeFailed, bytes.error().message);
    // The attempt number is ignored, as each call asks again for a free path next to the wanted
    // one. The path returned can therefore differ from the one requested, and callers must use it.
    auto const placed = place_new_file(folder, *bytes, [&](int) { return infra::numbered_path::first_free_path(output); });
    if (!placed)
        return format_error(kSaveMergeFailed, placed.error().message);
    return path_text(*placed);
}

} // namespace velmora::core::media
