#pragma once

#include <chrono>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/base/error.h"

// The media tools ffmpeg and ffprobe: found beside the executable, else on
// PATH (the system's packages), and checked before media work.
namespace velmora::infra::ffmpeg {

inline constexpr std::string_view kToolNotFound = "未找到内置 {}。请运行 ./scripts/download-ffmpeg-binaries.sh 后重新打包应用。";
inline constexpr std::string_view kToolCannotRun = "无法运行 {}: {}";

// The first of `folders` holding `name` as a regular file.
[[nodiscard]] core::AppResult<std::filesystem::path> find_tool(std::string_view name, std::span<std::filesystem::path const> folders);

// "ffmpeg" and "ffprobe" are remembered after their first lookup, as long as
// the remembered file still exists.
[[nodiscard]] core::AppResult<std::filesystem::path> resolve_tool_path(std::string_view name);
[[nodiscard]] core::AppResult<std::filesystem::path> ffmpeg_path();
[[nodiscard]] core::AppResult<std::filesystem::path> ffprobe_path();

// A "-version" run still going after this is killed and counts as failed.
inline constexpr std::chrono::milliseconds kVersionTimeLimit = std::chrono::seconds(10);

// Runs the tool with "-version", its output discarded; `name` words the
// failure of a non-zero exit.
[[nodiscard]] core::AppResult<void> check_tool_runs(std::filesystem::path const& path, std::string_view name);
// As check_tool_runs, but a path that answered once is not run again in
// this process; a failure is checked again on the next call.
[[nodiscard]] core::AppResult<void> check_tool_runs_once(std::filesystem::path const& path, std::string_view name);
// Both tools found and answering (check_tool_runs_once), ffmpeg first.
[[nodiscard]] core::AppResult<void> ensure_tools_available();

} // namespace velmora::infra::ffmpeg
