#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/task.h"
#include "infra/cloud_api/task_client.h"

// What a cloud task sends: its files chosen by product type, and its input
// with local paths replaced by the remote addresses the service expects.
namespace velmora::core::executor {

inline constexpr std::string_view kErrorReplacementMissing = "replacement image does not exist: {}";
inline constexpr std::string_view kErrorBaseDimensions = "failed to read base image dimensions {}: {}";
inline constexpr std::string_view kErrorDecodeReplacement = "failed to decode replacement image {}: {}";
inline constexpr std::string_view kErrorWriteDefaultReference = "failed to write default reference image to temp: {}";

// The member `key` of an object; null for a missing key or a non-object.
nlohmann::json const* member_of(nlohmann::json const& object, std::string_view key);
bool is_file_at(std::string const& path);
bool anything_at(std::filesystem::path const& path);

// The trimmed, non-empty texts of a text or an array of texts.
std::vector<std::string> extract_paths(nlohmann::json const* value);
// Those candidates that name existing regular files, in order.
std::vector<std::string> resolve_optional_image_paths(nlohmann::json const* value);
std::optional<std::string> resolve_optional_single_path(nlohmann::json const* value);
// The trimmed `video_url`, else `image`, when it is an http(s) address.
std::optional<std::string> resolve_remote_source_video_url_from_input(nlohmann::json const& input);

// Moves remote addresses out of the file keys into their URL keys, keeping
// at most `limit` distinct reference and extra addresses each.
void migrate_remote_media_urls_in_cloud_input(nlohmann::json& input, std::size_t limit);

// The address limit of a product type's multipart input.
std::size_t remote_address_limit(std::string_view product_type);

// The sanitized input of a multipart submission: remote addresses migrated,
// local file keys removed.
nlohmann::json prepare_multipart_input(std::string_view product_type, nlohmann::json input);

// The file parts of a multipart submission; `main_file` is step 7's choice.
// `scratch` is a private folder for files made for this submission.
[[nodiscard]] AppResult<infra::cloud_api::MultipartFiles> select_multipart_files(Task const& task,
    std::optional<std::string> const& reference_image, std::optional<std::string> const& main_file, std::filesystem::path const& scratch);

// For content replacement: the replacement scaled into the base image's size
// on a transparent canvas, written into `scratch`; other types and a
// replacement of the base's size are sent as given.
[[nodiscard]] AppResult<std::filesystem::path> maybe_normalize_replacement_image_for_content_replace(
    Task const& task, std::filesystem::path const& base, std::filesystem::path const& replacement, std::filesystem::path const& scratch);

// Writes the 240 x 240 white reference image into `folder`.
[[nodiscard]] AppResult<std::filesystem::path> write_default_reference_image(std::filesystem::path const& folder);

} // namespace velmora::core::executor
