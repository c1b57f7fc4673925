/*
 * Thin adapters from the picture payloads to core::media, which does the work and whose errors are
 * passed back.
 */
#include "api/image_commands.h"

#include "core/media/brush_square_assets.h"
#include "core/media/image_merge.h"

namespace velmora::api::paths {

using core::AppResult;

// The payload derives from CropRequest, so it goes on without copying fields.
AppResult<void> crop_image_file(CropImageFilePayload const& payload) { return core::media::crop_image_file(payload); }

AppResult<std::string> merge_image_files_vertical_impl(std::stop_token stop, MergeImageFilesPayload const& payload)
{
    // The braces fill the request by position, so sources, output and width must stay in this
    // order.
    return core::media::merge_image_files_vertical(std::move(stop), {payload.source_paths, payload.output_path, payload.target_width});
}

AppResult<PrepareBrushEditSquareAssetsResult> prepare_brush_edit_square_assets(PrepareBrushEditSquareAssetsPayload const& payload)
{
    auto const assets
        = TRY(core::media::prepare_brush_edit_square_assets({payload.source_image_path, payload.mask_path, payload.output_dir}));
    // The inner braces build a SquarePadRecord around its SquarePadMeta base.
    return PrepareBrushEditSquareAssetsResult {assets.padded_image_path, assets.padded_mask_path, {assets.square_pad}};
}

} // namespace velmora::api::paths
