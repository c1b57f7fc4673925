#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/task.h"
#include "infra/cloud_api/cloud_task_response.h"

// What a cloud reply and a finished task make of the task's records.
namespace velmora::core {

inline constexpr std::string_view kSubmittedMessage = "cloud task submitted";
inline constexpr std::string_view kCompositeStagingPathKey = "__composite_staging_path";
inline constexpr std::string_view kKeepCompositeStagingKey = "__keep_composite_staging";
inline constexpr std::string_view kPreAnalysisProduct = "cloud.video_product_replace_pre_analysis";
inline constexpr std::string_view kPreciseAnalysisProduct = "cloud.video_product_replace_precise_analysis";

// The task's output while the cloud works on it; it names the remote task.
nlohmann::json build_cloud_task_snapshot(Task const& task, infra::cloud_api::CloudTaskResponse const& reply);

// A copy without the top-level keys that begin with two underscores.
nlohmann::json sanitized_cloud_input(nlohmann::json const& input);

// Backslashes made slashes, trailing slashes removed; nothing else.
std::string normalize_path_for_match(std::string_view path);
// The last component after normalising separators; "output.png" when empty.
std::string file_name_from_path(std::string_view path);
bool workspace_output_is_video_path(std::string_view path);
// The output's trimmed `primaryPath`, else its first `savedPaths` entry.
std::optional<std::string> resolve_task_output_primary_path(Task const& task);
// True when the trimmed `custom_base_name` names the viral-replica feature in
// one of the UI languages.
bool viral_replica_canvas_label_matches(Task const& task);

// Removes the staging image of the two video product replacement analyses
// when the input names an existing regular file; errors are ignored.
void delete_composite_staging_path_if_present(Task const& task);
bool should_keep_composite_staging_after_pre_analysis_success(Task const& task);

} // namespace velmora::core
