#include "api/workspace_ppocr.h"

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/cloud_api/analysis_request.h"
#include "infra/cloud_api/media_mime.h"
#include "infra/config/app_config.h"
#include "infra/config/app_paths.h"

namespace velmora::api::workspace_ppocr {

using core::AppResult;
namespace cloud = infra::cloud_api;

nlohmann::ordered_json RunWorkspacePpocrResponse::to_json() const
{
    nlohmann::ordered_json out {{"texts", texts}};
    if (regions.empty())
        return out;
    auto list = nlohmann::ordered_json::array();
    for (auto const& region : regions) {
        auto quad = nlohmann::ordered_json::array();
        for (auto const& [x, y] : region.quad)
            quad.push_back({x, y});
        list.push_back({{"quad", std::move(quad)}});
    }
    out["regions"] = std::move(list);
    return out;
}

Quad normalize_quad_points(std::vector<std::vector<double>> const& points)
{
    std::vector<QuadPoint> found;
    for (std::size_t i = 0; i < points.size() && i < 4; ++i)
        if (points[i].size() >= 2)
            found.push_back({points[i][0], points[i][1]});
    Quad quad {};
    for (std::size_t i = 0; i < quad.size(); ++i)
        quad[i] = found.empty() ? QuadPoint {0, 0} : found[std::min(i, found.size() - 1)];
    return quad;
}

RunWorkspacePpocrResponse cloud_response_to_local(WorkspacePpocrCloudResponse const& response)
{
    RunWorkspacePpocrResponse local {.texts = response.texts, .regions = {}};
    for (auto const& region : response.regions) {
        if (local.regions.size() == response.texts.size())
            break;
        local.regions.push_back({normalize_quad_points(region.quad)});
    }
    while (local.regions.size() < response.texts.size())
        local.regions.push_back(local.regions.empty() ? WorkspaceOcrRegion {} : local.regions.back());
    return local;
}

AppResult<nlohmann::ordered_json> run_workspace_ppocr_cloud(RunWorkspacePpocrCloudPayload const& payload)
{
    return run_workspace_ppocr_cloud_at(infra::config::default_database_path(), payload);
}

AppResult<nlohmann::ordered_json> run_workspace_ppocr_cloud_at(
    std::filesystem::path const& database_path, RunWorkspacePpocrCloudPayload const& payload)
{
    auto const config = TRY(infra::config::AppConfig::load_for_database_path(database_path));
    auto const image_path = std::string(core::trim_unicode(payload.image_path));
    auto const token = core::trim_unicode(payload.access_token);
    if (token.empty())
        return core::app_error(std::string(kCloudOcrNeedsSignIn));
    if (!cloud::names_regular_file(image_path))
        return core::app_error(std::string(kOcrSourceMissing));
    infra::http::MultipartForm form;
    TRY_VOID(cloud::add_file_part(form, "image", image_path, {"image.png", cloud::guess_image_mime, "failed to read image file: {}"}));
    auto const reply = TRY(cloud::post_analysis_form<WorkspacePpocrCloudResponse>(
        cloud::analysis_endpoints::kWorkspaceOcr, config.cloud_api_base_url, token, std::move(form)));
    return cloud_response_to_local(reply).to_json();
}

} // namespace velmora::api::workspace_ppocr
