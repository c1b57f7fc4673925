#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/image/image_square_pad.h"
#include "infra/json/json_record.h"

// The image commands of the workspace: cropping, stacking pictures into one
// tall image and square-padding brush-edit inputs. Images are decoded with
// the decoder their extension names and written in the format of the output
// path's extension; paths are trimmed of white space first.
namespace velmora::api::paths {

using namespace infra::json::records;

inline constexpr std::string_view kImagePathEmpty = "图片路径不能为空。";
inline constexpr std::string_view kSourceImageUnavailable = "源图片不存在或不可读取。";
inline constexpr std::string_view kCropSizeInvalid = "裁剪尺寸无效。";
inline constexpr std::string_view kReadSourceImageFailed = "读取源图片失败: {}";
inline constexpr std::string_view kCropStartOutside = "裁剪起点超出图片范围。";
inline constexpr std::string_view kOutputPathWithoutParent = "输出路径无效，缺少父目录。";
inline constexpr std::string_view kSaveCropFailed = "保存裁剪图片失败: {}";

inline constexpr std::string_view kMergeWithoutSource = "至少需要一张图片进行拼合。";
inline constexpr std::string_view kMergeWidthZero = "拼合宽度必须大于 0。";
inline constexpr std::string_view kOutputPathEmpty = "输出路径不能为空。";
inline constexpr std::string_view kMergeSourceUnavailable = "源图片不存在或不可读取：{}";
inline constexpr std::string_view kMergeSourceSizeInvalid = "图片尺寸无效：{}";
inline constexpr std::string_view kMergeTooLarge = "拼合图片过高，超出支持范围。";
inline constexpr std::string_view kMergeTooManySources = "一次最多拼合 {} 张图片。";
inline constexpr std::string_view kSaveMergeFailed = "保存拼合图片失败: {}";
// The merged image is refused beyond this many pixels, known from the
// sources' headers before anything is scaled.
inline constexpr std::uint64_t kMaxMergePixels = 100'000'000;
// More sources are refused before any is read.
inline constexpr std::size_t kMaxMergeSources = 1000;

inline constexpr std::string_view kBrushPathEmpty = "图片或 mask 路径不能为空。";
inline constexpr std::string_view kMaskUnavailable = "mask 图片不存在或不可读取。";
inline constexpr std::string_view kCreateOutputDirectoryFailed = "创建输出目录失败: {}";
inline constexpr std::string_view kReadMaskFailed = "读取 mask 失败: {}";
inline constexpr std::string_view kCreateTemporaryDirectoryFailed = "创建临时目录失败: {}";
inline constexpr std::string_view kSavePaddedImageFailed = "保存补边原图失败: {}";
inline constexpr std::string_view kSavePaddedMaskFailed = "保存补边 mask 失败: {}";
inline constexpr std::string_view kBrushTemporaryFolder = ".tmp";
inline constexpr std::string_view kBrushImagePrefix = "brush_sq_image";
inline constexpr std::string_view kBrushMaskPrefix = "brush_sq_mask";
inline constexpr std::string_view kBrushMaskExtension = "jpg";
inline constexpr std::string_view kBrushDefaultExtension = "png";

struct CropImageFilePayload {
    std::string source_path;
    std::string output_path;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    static constexpr auto kJson = json_record("CropImageFilePayload", RecordLayout::ObjectOrArray,
        json_field("sourcePath", &CropImageFilePayload::source_path, infra::json::read_path, Presence::Required),
        json_field("outputPath", &CropImageFilePayload::output_path, infra::json::read_path, Presence::Required),
        json_field("x", &CropImageFilePayload::x, infra::json::read_u32, Presence::Required),
        json_field("y", &CropImageFilePayload::y, infra::json::read_u32, Presence::Required),
        json_field("width", &CropImageFilePayload::width, infra::json::read_u32, Presence::Required),
        json_field("height", &CropImageFilePayload::height, infra::json::read_u32, Presence::Required));
};

struct MergeImageFilesPayload {
    std::vector<std::string> source_paths;
    std::string output_path;
    std::uint32_t target_width = 0;

    static constexpr auto kJson = json_record("MergeImageFilesPayload", RecordLayout::ObjectOrArray,
        json_field("sourcePaths", &MergeImageFilesPayload::source_paths, infra::json::read_path_list, Presence::Required),
        json_field("outputPath", &MergeImageFilesPayload::output_path, infra::json::read_path, Presence::Required),
        json_field("targetWidth", &MergeImageFilesPayload::target_width, infra::json::read_u32, Presence::Required));
};

struct PrepareBrushEditSquareAssetsPayload {
    std::string source_image_path;
    std::string mask_path;
    std::string output_dir;

    static constexpr auto kJson = json_record("PrepareBrushEditSquareAssetsPayload", RecordLayout::ObjectOrArray,
        json_field("sourceImagePath", &PrepareBrushEditSquareAssetsPayload::source_image_path, infra::json::read_path, Presence::Required),
        json_field("maskPath", &PrepareBrushEditSquareAssetsPayload::mask_path, infra::json::read_path, Presence::Required),
        json_field("outputDir", &PrepareBrushEditSquareAssetsPayload::output_dir, infra::json::read_path, Presence::Required));
};

// The padding's geometry with the keys of the command's answer.
struct SquarePadRecord : core::image_square_pad::SquarePadMeta {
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

    static constexpr auto kJson = json_record("PrepareBrushEditSquareAssetsResult", RecordLayout::Object,
        json_field("paddedImagePath", &PrepareBrushEditSquareAssetsResult::padded_image_path, infra::json::read_string, Presence::Required),
        json_field("paddedMaskPath", &PrepareBrushEditSquareAssetsResult::padded_mask_path, infra::json::read_string, Presence::Required),
        json_field(
            "squarePad", &PrepareBrushEditSquareAssetsResult::square_pad, infra::json::read_record<SquarePadRecord>, Presence::Required));
};

// Cuts the rectangle, clamped at the right and bottom edges, out of the
// source and writes it as it was decoded (alpha kept); an existing output
// file is replaced.
[[nodiscard]] core::AppResult<void> crop_image_file(CropImageFilePayload const& payload);

// Scales every source to the target width (Lanczos3, aspect kept), stacks
// them top first on a transparent canvas and writes the result under the
// first free numbered form of the output path, which it returns. A name
// taken while writing moves on to the next free one, so concurrent merges
// never overwrite each other. Ends with the stop's text at a stop request,
// checked between sources and before the file is written.
[[nodiscard]] core::AppResult<std::string> merge_image_files_vertical_impl(std::stop_token stop, MergeImageFilesPayload const& payload);

// The height of a w x h image scaled to `target_width`: rounded half away
// from zero, at least 1.
std::uint32_t merged_height(std::uint32_t width, std::uint32_t height, std::uint32_t target_width);

// A non-square source goes centred onto a white square and its mask onto a
// black one, both written new into `.tmp` of the output folder; a square
// source is answered with its own files.
[[nodiscard]] core::AppResult<PrepareBrushEditSquareAssetsResult> prepare_brush_edit_square_assets(
    PrepareBrushEditSquareAssetsPayload const& payload);

// `folder` / "{prefix}_{milliseconds since the epoch}.{extension}".
std::filesystem::path brush_edit_square_tmp_path(std::filesystem::path const& folder, std::string_view prefix, std::string_view extension);

} // namespace velmora::api::paths
