#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The artifacts list of a cloud reply, kept as remote addresses.
namespace velmora::core::cloud_artifacts {

inline constexpr std::string_view kRemoteResultsMessage = "云端已完成；已同步远程结果（若未写入本地目录可从链接查看）。";

// The address cut at its query: signed addresses carry their credentials
// there, so logs and error texts show only this part.
std::string_view url_without_query(std::string_view url);

// Begins with "http://" or "https://", letter case as written.
bool is_http_url(std::string_view text);

// Drops later artifacts whose http(s) URL, cut at "?", repeats an earlier one;
// artifacts without such a URL all stay. Order is kept.
std::vector<nlohmann::json> dedupe_artifacts_by_http_url(std::vector<nlohmann::json> artifacts);

// Records the reply's de-duplicated `output.artifacts` as remote assets.
void merge_remote_artifact_urls_from_response(nlohmann::json& output, nlohmann::json const& reply);

// Sets `primaryAsset`, `assets`, `assetCount` and `message` from the http(s)
// artifacts; nothing changes without one or when `output` is no object.
void merge_remote_http_artifacts_into_snapshot(nlohmann::json& output, std::vector<nlohmann::json> const& artifacts);

} // namespace velmora::core::cloud_artifacts
