#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The fixed texts and limits of the picture commands: crop, vertical merge
// and the brush's square assets.
namespace velmora::core::media {

inline constexpr std::string_view kImagePathEmpty = "图片路径不能为空。";
inline constexpr std::string_view kSourceImageUnavailable = "源图片不存在或不可读取。";
inline constexpr std::string_view kCropSizeInvalid = "裁剪尺寸无效。";
inline constexpr std::string_view kReadSourceImageFailed = "读取源图片失败: {}";
inline constexpr std::string_view kCropStartOutside = "裁剪起点超出图片范围。";
inline constexpr std::string_view kOutputPathWithoutParent = "输出路径无效，缺少父目录。";
inline constexpr std::string_view kCreateDirectoryFailed = "创建目录失败: {}";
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

} // namespace velmora::core::media
