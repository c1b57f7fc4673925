#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/cloud_api/cloud_task_response.h"
#include "infra/config/app_config.h"

// The cloud service's task endpoints. Every call is one blocking exchange on
// the calling thread; the access token goes only into the Authorization header.
namespace velmora::infra::cloud_api {

// The base address without its trailing slashes.
std::string_view endpoint_base(std::string_view cloud_api_base_url);
// Bearer credential header value.
std::string bearer(std::string_view access_token);

[[nodiscard]] core::AppResult<CloudTaskResponse> create_task(config::AppConfig const& config, std::string_view access_token,
    std::string_view product_type, std::string_view client_task_id, nlohmann::json const& input);

struct MultipartFiles {
    std::optional<std::filesystem::path> image {};
    std::optional<std::filesystem::path> reference_image {};
    std::optional<std::filesystem::path> reference_video {};
    std::vector<std::filesystem::path> extra_product_images {};
};

// A failed exchange whose failure looks like a lost reply is answered by the
// record the service keeps under the client task id, when it has one.
[[nodiscard]] core::AppResult<CloudTaskResponse> create_task_multipart(config::AppConfig const& config, std::string_view access_token,
    std::string_view product_type, std::string_view client_task_id, nlohmann::json const& input, MultipartFiles const& files);

// `failure` is the submission's error text; `cause` the transport's own
// description, searched but never returned.
[[nodiscard]] core::AppResult<CloudTaskResponse> try_recover_after_multipart_transport_error(std::string_view base_url,
    std::string_view access_token, std::string_view client_task_id, std::string const& failure, std::string_view cause = {});

[[nodiscard]] core::AppResult<CloudTaskResponse> get_task(
    config::AppConfig const& config, std::string_view access_token, std::string_view remote_task_id);

// The records in the reply's order, which may hold fewer or other ids.
[[nodiscard]] core::AppResult<std::vector<CloudTaskResponse>> query_tasks(
    config::AppConfig const& config, std::string_view access_token, std::vector<std::string> const& remote_task_ids);

} // namespace velmora::infra::cloud_api
