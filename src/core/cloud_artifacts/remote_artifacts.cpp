/*
 * Reduces the artifact list of a cloud reply to entries with an http(s) URL and writes them into a
 * task's output as asset records. The reply-level merge checks the shape of the reply, removes
 * repeats and hands the rest to the snapshot merge. Both steps take URLs from the same helper, so
 * they agree on which artifacts count as remote.
 */
#include "core/cloud_artifacts/remote_artifacts.h"

#include <set>

#include "core/base/text.h"

namespace velmora::core::cloud_artifacts {

namespace {

// The trimmed `url` of an artifact when it is an http(s) URL.
std::optional<std::string> http_url_of(nlohmann::json const& artifact)
{
    if (!artifact.is_object())
        return std::nullopt;
    auto const url = artifact.find("url");
    if (url == artifact.end() || !url->is_string())
        return std::nullopt;
    auto const trimmed = trim_unicode(url->get_ref<std::string const&>());
    if (!is_http_url(trimmed))
        return std::nullopt;
    return std::string(trimmed);
}

} // namespace

std::string_view url_without_query(std::string_view url) { return url.substr(0, url.find('?')); }

bool is_http_url(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

std::vector<nlohmann::json> dedupe_artifacts_by_http_url(std::vector<nlohmann::json> artifacts)
{
    std::vector<nlohmann::json> kept;
    std::set<std::string> seen;
    for (auto& artifact : artifacts) {
        if (auto const url = http_url_of(artifact)) {
            // The key leaves out the query, so URLs ending in "a.png?s=1" and "a.png?s=2" share
            // one key and the second is dropped, while the kept artifact retains its full URL.
            auto const key = std::string(trim_unicode(url_without_query(*url)));
            if (!seen.insert(key).second)
                continue;
        }
        kept.push_back(std::move(artifact));
    }
    return kept;
}

void merge_remote_artifact_urls_from_response(nlohmann::json& output, nlohmann::json const& reply)
{
    // The presence check has to come first, since indexing a const json object with a missing key
    // is undefined.
    if (!reply.is_object() || !reply.contains("output") || !reply["output"].is_object())
        return;
    auto const& reply_output = reply["output"];
    auto const artifacts = reply_output.find("artifacts");
    if (artifacts == reply_output.end() || !artifacts->is_array() || artifacts->empty())
        return;
    merge_remote_http_artifacts_into_snapshot(output, dedupe_artifacts_by_http_url(artifacts->get<std::vector<nlohmann::json>>()));
}

void merge_remote_http_artifacts_into_snapshot(nlohmann::json& output, std::vector<nlohmann::json> const& artifacts)
{
    std::vector<nlohmann::json> assets;
    for (size_t position = 0; position < artifacts.size(); ++position) {
        auto const url = http_url_of(artifacts[position]);
        if (!url)
            continue;
        auto const kind = artifacts[position].find("kind");
        // A missing or non-string kind counts as an image; " Video " counts as a video.
        bool const video = kind != artifacts[position].end() && kind->is_string()
            && equals_ignoring_ascii_case(trim_unicode(kind->get_ref<std::string const&>()), "video");
        assets.push_back(
            {{"type", video ? "video" : "image"}, {"url", *url}, {"role", position == 0 ? "primary" : "additional"}, {"sourceUrl", *url}});
    }
    if (assets.empty() || !output.is_object())
        return;
    // The first asset and the count are read before the list is moved away below.
    output["primaryAsset"] = assets.front();
    output["assetCount"] = assets.size();
    output["assets"] = std::move(assets);
    output["message"] = kRemoteResultsMessage;
}

} // namespace velmora::core::cloud_artifacts
