#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/task.h"
#include "core/tasks/task_service.h"
#include "infra/cloud_api/cloud_task_response.h"
#include "products/product_manager.h"

// Turns the artifacts of a finished cloud task into local files in the folder
// the task asked for, and records them in its output record.
namespace velmora::core::cloud_artifacts {

inline constexpr std::string_view kDownloadUserAgent = "velmora-ai/1.0 (cloud-artifact-download)";
inline constexpr std::string_view kErrorProductNotFound = "product not found: {}";
inline constexpr std::string_view kErrorNoPrimaryInput = "output_dir 模式需要有效的输入图片路径（product_image / image）。";
inline constexpr std::string_view kErrorNoInputFolder = "无法解析输入图片所在目录。";
inline constexpr std::string_view kErrorCreateFolder = "failed to create output directory {}: {}";
inline constexpr std::string_view kErrorDownloadClient = "failed to build download client: {}";
inline constexpr std::string_view kErrorDecodeStitch = "failed to decode cloud image for stitch: {}";
inline constexpr std::string_view kErrorArtifactDownload = "cloud artifact download failed for task {} url {}: {}";
inline constexpr std::string_view kErrorWriteVideo = "failed to write cloud video artifact to {}: {}";
inline constexpr std::string_view kErrorDecodeImage = "failed to decode downloaded cloud image for {}: {}";
inline constexpr std::string_view kWarnAspectMismatch
    = "skip resize_exact for task {} due to aspect mismatch: actual={}x{}, expected={}x{}";
inline constexpr std::string_view kWarnRemuxFailed = "mux reference audio into precise replace output failed for task {}: {}";

inline constexpr std::string_view kErrorReferenceVideoMissing = "原参考视频不存在: {}";
inline constexpr std::string_view kErrorFfprobeCannotRun = "无法运行 ffprobe: {}";
inline constexpr std::string_view kErrorAudioProbe = "无法检测参考视频音轨。";
inline constexpr std::string_view kErrorMuxCannotStart = "混音失败: {}";
inline constexpr std::string_view kErrorMuxFailed = "将原参考视频音轨混入成片失败。";
inline constexpr std::string_view kErrorMuxReplace = "替换混音后视频失败 {}: {}";

// Converts each task's results once: calls for one task are serialised, and a
// later call for the same task and remote task copies the earlier result.
// On failure the output record is unchanged; files already written stay.
[[nodiscard]] AppResult<void> materialize_cloud_artifacts_if_needed(TaskService const& tasks, products::ProductManager const& catalog,
    Task const& task, infra::cloud_api::CloudTaskResponse const& reply, nlohmann::json& output);

// Muxes the audio of input `source_reference_video_path` into `video`; a
// source without audio leaves it as written.
[[nodiscard]] AppResult<void> mux_source_reference_audio_into_generated_video(Task const& task, std::filesystem::path const& video);

} // namespace velmora::core::cloud_artifacts
