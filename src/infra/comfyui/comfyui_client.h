#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/http_client.h"
#include "infra/json/json_record.h"

namespace velmora::infra::comfyui {

struct UploadImageResponse {
    std::string name {};
    std::string subfolder {};
    std::string type {};

    static constexpr auto kJson = json::json_record("UploadImageResponse", json::RecordLayout::Object,
        json::json_field("name", &UploadImageResponse::name, json::read_string, json::Presence::Required),
        json::json_field("subfolder", &UploadImageResponse::subfolder, json::read_string, json::Presence::Required),
        json::json_field("type", &UploadImageResponse::type, json::read_string, json::Presence::Required));

    // "{subfolder}/{name}", or the name alone: how a graph refers to the upload.
    std::string graph_reference() const;
    bool operator==(UploadImageResponse const&) const = default;
};

// One image of an output node in a prompt's history.
struct WorkflowOutputImage {
    std::string node_id {};
    std::string filename {};
    std::string subfolder {};
    std::string type {};
    // Position in the node's `images` list, counting unreadable elements too.
    std::uint64_t image_index = 0;

    bool operator==(WorkflowOutputImage const&) const = default;
};

// "{base}/view?filename=..&subfolder=..&type=.." with percent-encoded values.
std::string view_url(std::string_view base_url, WorkflowOutputImage const& image);

// The base address without any trailing "/".
std::string trim_trailing_slashes(std::string_view base_url);

// The blocking client of the local ComfyUI server. One thread at a time;
// keeps no state between calls and never retries.
class ComfyUiClient {
public:
    [[nodiscard]] static core::AppResult<ComfyUiClient> create(std::string_view base_url);

    std::string const& base_url() const { return m_base_url; }

    [[nodiscard]] core::AppResult<void> health_check() const;
    // Node class name -> node description.
    [[nodiscard]] core::AppResult<nlohmann::json> object_info() const;
    [[nodiscard]] core::AppResult<UploadImageResponse> upload_image(std::filesystem::path const& path) const;
    // Returns the prompt id.
    [[nodiscard]] core::AppResult<std::string> submit_prompt(nlohmann::json const& graph) const;
    // Polls the prompt's history entry until it lists images, reports an
    // error, `timeout` has passed or a stop is requested; the list is never
    // empty.
    [[nodiscard]] core::AppResult<std::vector<WorkflowOutputImage>> poll_history_for_outputs(std::string_view prompt_id,
        std::chrono::milliseconds timeout, std::chrono::milliseconds interval, std::stop_token const& stop = {}) const;
    // None for an empty list (no request) and for an error status.
    [[nodiscard]] core::AppResult<std::optional<nlohmann::json>> import_fail_info_bulk(std::vector<std::string> const& node_names) const;

private:
    ComfyUiClient(std::string base_url, http::HttpClient client)
        : m_base_url(std::move(base_url))
        , m_client(std::move(client))
    {
    }

    std::string url(std::string_view path) const { return m_base_url + std::string(path); }

    std::string m_base_url;
    http::HttpClient m_client;
};

} // namespace velmora::infra::comfyui
