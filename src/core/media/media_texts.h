/*
 * Keeps the wording of the media commands apart from the code that fails with it. A text with
 * braces is a format pattern: the number, order and types of the arguments where it is used must
 * fit its placeholders, so a change here means a look at its callers. A text without braces is
 * used as it stands.
 */
#pragma once

#include <string_view>

// The fixed texts of the media room: what its video probes, cuts, posters
// and frame strips answer.
namespace velmora::core::media {

// The source of a video command is not a regular file.
inline constexpr std::string_view kSourceVideoMissing = "源视频不存在或不可读取。";
// The probes hand this to ToolFailure::worded for both of its arguments, so the two wordings are
// the same.
inline constexpr std::string_view kFfprobeCannotRun = "无法运行 ffprobe: {}";
// Stands for a failed probe run as well as for a duration that is zero, negative, infinite or nan.
inline constexpr std::string_view kDurationUnreadable = "无法读取视频时长，请确认文件有效。";
inline constexpr std::string_view kDurationUnparsable = "无法解析视频时长: {}";
inline constexpr std::string_view kAudioUnreadable = "无法检测视频音轨，请确认文件有效。";
inline constexpr std::string_view kSizeUnreadable = "无法读取视频分辨率，请确认文件有效。";
inline constexpr std::string_view kSizeUnparsable = "无法解析视频分辨率: {}";
inline constexpr std::string_view kWidthUnparsable = "无法解析视频宽度: {}";
inline constexpr std::string_view kHeightUnparsable = "无法解析视频高度: {}";

// Filled with 1, 0, 15, "clip" and "mp4" this reads "分段1_0至15秒_clip.mp4".
inline constexpr std::string_view kDefaultSegmentNameTemplate = "分段{index}_{start}至{end}秒_{stem}.{ext}";
inline constexpr std::string_view kSegmentPathsEmpty = "视频路径或输出目录不能为空。";
inline constexpr std::string_view kSegmentFolderUnavailable = "商品目录不存在或不可写入。";
// The limits are part of the words, unlike in kStripDurationOutOfRange, so a change of the range
// must be made here too.
inline constexpr std::string_view kSegmentDurationOutOfRange = "仅支持15秒至3分钟的视频";
inline constexpr std::string_view kSegmentTemplateInvalid = "分段文件名模板无效。";
inline constexpr std::string_view kFfmpegCannotStart = "无法启动 ffmpeg（{}）: {}";
inline constexpr std::string_view kSegmentEncodeFailed = "视频分段编码失败（编码器 {}，输出 {}）: {}";
inline constexpr std::string_view kSegmentFailed = "第 {} 段（{}–{} 秒）: {}";
inline constexpr std::string_view kSegmentNotWritten = "分段输出文件未生成（第 {} 段）。";
// Both numbers are rounded for display: 15.256 and 15.0 show as 15.26 and 15.
inline constexpr std::string_view kSegmentTooLong = "第 {} 段时长约 {:.2f} 秒，超过允许的 {:.0f} 秒上限。";
inline constexpr std::string_view kNoSegments = "未生成任何分段视频。";
// What a part or a poster is named after in place of a stem or an
// extension of the video's that it cannot use.
inline constexpr std::string_view kFallbackVideoStem = "video";
// Has no dot of its own, as the segment name template writes one before {ext}.
inline constexpr std::string_view kFallbackVideoExtension = "mp4";

inline constexpr std::string_view kVideoMissing = "视频文件不存在。";
inline constexpr std::string_view kVideoFolderUnknown = "无法解析视频所在目录。";
inline constexpr std::string_view kExtractFrameFailed = "ffmpeg 在 t={:.3f}s 抽帧失败（{}）。";
inline constexpr std::string_view kPosterMissing = "生成视频封面失败。";
inline constexpr std::string_view kTargetVideoPoster = "velmora_ai_lib::api::video_poster";
inline constexpr std::string_view kWarnFrameFailed = "video poster of {} not made: {}";

inline constexpr std::string_view kStripVideoPathEmpty = "视频路径不能为空。";
inline constexpr std::string_view kStripDurationOutOfRange = "视频时长须在 {}～{} 秒之间（当前约 {:.2f} 秒），任务未创建。";
inline constexpr std::string_view kStripOutputFolderFailed = "创建逐帧输出目录失败: {}";
inline constexpr std::string_view kStripFrameFolderFailed = "创建抽帧临时目录失败: {}";
inline constexpr std::string_view kStripFrameMissing = "ffmpeg 未生成抽帧文件（t={:.3f}s）：{}";
inline constexpr std::string_view kStripLastFrameMissing = "ffmpeg 未生成最后一帧图片（{}）。";
inline constexpr std::string_view kStripNoFrames = "没有可拼合的抽帧图片。";
// Passed on unformatted to the image library's fit_strip_cells, so its two placeholders must suit
// that call.
inline constexpr std::string_view kStripFrameUnreadable = "读取抽帧图片失败 {}: {}";
inline constexpr std::string_view kStripSaveFailed = "保存逐帧拼合图失败: {}";
// {:g} drops needless zeros: 90.0 shows as 90 and 2.5 as 2.5.
inline constexpr std::string_view kStripTimeLimitReached = "抽帧拼合超过 {:g} 秒仍未完成，已停止。";

} // namespace velmora::core::media
