/*
 * Describes the JSON requests and the one structured answer of three picture commands, and
 * declares the functions that run them. Each record carries a kJson table that ties a JSON key to
 * a member and the reader that checks it, so a request is fully typed before a function sees it.
 * Requests may come as an object or as an array in field order, while answer records use the
 * object form alone. Every key is required.
 */
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/image/square_pad_meta.h"
#include "core/media/image_crop.h"
#include "infra/json/json_record.h"

// The picture commands of the workspace (core::media): cropping, stacking
// pictures into one tall image and square-padding brush-edit inputs.
namespace velmora::api::paths {

using namespace infra::json::records;

// The crop's request as the command reads it.
struct CropImageFilePayload : core::media::CropRequest {
    // The table order is part of the format: ["a.png", "b.png", 10, 20, 300, 200] reads as x 10, y
    // 20, width 300, height 200, so moving an entry changes what array callers mean. The members
    // themselves live in CropRequest and are reached through the derived type.
    static constexpr auto kJson = json_record("CropImageFilePayload", RecordLayout::ObjectOrArray,
        json_field("sourcePath", &CropImageFilePayload::source_path, infra::json::read_path, Presence::Required),
        json_field("outputPath", &CropImageFilePayload::output_path, infra::json::read_path, Presence::Required),
        json_field("x", &CropImageFilePayload::x, infra::json::read_u32, Presence::Required),
        json_field("y", &CropImageFilePayload::y, infra::json::read_u32, Presence::Required),
        json_field("width", &CropImageFilePayload::width, infra::json::read_u32, Presence::Required),
        json_field("height", &CropImageFilePayload::height, infra::json::read_u32, Presence::Required));
};

// The target_width default only holds until the record is read, since the key must be present.
struct MergeImageFilesPayload {
    std::vector<std::string> source_paths;
    std::string output_path;
    std::uint32_t target_width = 0;

    // In array form the source list is itself the first element: [["a.png", "b.png"], "out.png",
    // 800].
    static constexpr auto kJson = json_record("MergeImageFilesPayload", RecordLayout::ObjectOrArray,
        json_field("sourcePaths", &MergeImageFilesPayload::source_paths, infra::json::read_path_list, Presence::Required),
        json_field("outputPath", &MergeImageFilesPayload::output_path, infra::json::read_path, Presence::Required),
        json_field("targetWidth", &MergeImageFilesPayload::target_width, infra::json::read_u32, Presence::Required));
};

struct PrepareBrushEditSquareAssetsPayload {
    std::string source_image_path;
    std::string mask_path;
    std::string output_dir;

    // All three values are paths, so swapping two entries would still decode from an array but mix
    // up picture, mask and folder.
    static constexpr auto kJson = json_record("PrepareBrushEditSquareAssetsPayload", RecordLayout::ObjectOrArray,
        json_field("sourceImagePath", &PrepareBrushEditSquareAssetsPayload::source_image_path, infra::json::read_path, Presence::Required),
        json_field("maskPath", &PrepareBrushEditSquareAssetsPayload::mask_path, infra::json::read_path, Presence::Required),
        json_field("outputDir", &PrepareBrushEditSquareAssetsPayload::output_dir, infra::json::read_path, Presence::Required));
};

// The padding's geometry with the keys of the command's answer.
struct SquarePadRecord : core::image_square_pad::SquarePadMeta {
    // Adds keys but no data members, so a record can be built from a SquarePadMeta alone. Decoding
    // errors name it SquarePadMeta, not SquarePadRecord.
    static constexpr auto kJson = json_record("SquarePadMeta", RecordLayout::Object,
        json_field("originalWidth", &SquarePadRecord::original_width, infra::json::read_u32, Presence::Required),
        json_field("originalHeight", &SquarePadRecord::original_height, infra::json::read_u32, Presence::Required),
        json_field("padX", &SquarePadRecord::pad_x, infra::json::read_u32, Presence::Required),
        json_field("padY", &SquarePadRecord::pad_y, infra::json::read_u32, Presence::Required),
        json_field("squareSize", &SquarePadRecord::square_size, infra::json::read_u32, Presence::Required),
        json_field("applied", &SquarePadRecord::applied, infra::json::read_bool, Presence::Required));
};

struct PrepareBrushEditSquareAssetsResult {
    std::string padded_image_path;
    std::string padded_mask_path;
    SquarePadRecord square_pad;

    // The padding geometry becomes a nested object under squarePad, described by its own table.
    static constexpr auto kJson = json_record("PrepareBrushEditSquareAssetsResult", RecordLayout::Object,
        json_field("paddedImagePath", &PrepareBrushEditSquareAssetsResult::padded_image_path, infra::json::read_string, Presence::Required),
        json_field("paddedMaskPath", &PrepareBrushEditSquareAssetsResult::padded_mask_path, infra::json::read_string, Presence::Required),
        json_field(
            "squarePad", &PrepareBrushEditSquareAssetsResult::square_pad, infra::json::read_record<SquarePadRecord>, Presence::Required));
};

[[nodiscard]] core::AppResult<void> crop_image_file(CropImageFilePayload const& payload);
// Taking the stop token by value is enough for cancelling, because copies of a std::stop_token
// share one stop state.
[[nodiscard]] core::AppResult<std::string> merge_image_files_vertical_impl(std::stop_token stop, MergeImageFilesPayload const& payload);
[[nodiscard]] core::AppResult<PrepareBrushEditSquareAssetsResult> prepare_brush_edit_square_assets(
    PrepareBrushEditSquareAssetsPayload const& payload);

} // namespace velmora::api::paths
