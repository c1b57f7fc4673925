/*
 * Sends one picture to the workspace OCR endpoint as a multipart form and turns the decoded reply
 * into the TextReading that a local run also gives. The configuration, the token and the picture's
 * path are checked in that order, and the first failure ends the call before a form is built. The
 * reply's regions are then fitted to its texts by position, so an index means the same line in
 * both lists.
 */
#include "core/ocr/cloud_reading.h"

#include "core/base/text.h"
#include "infra/cloud_api/analysis_request.h"
#include "infra/cloud_api/media_mime.h"
#include "infra/config/app_config.h"

namespace velmora::core::ocr {

namespace cloud = infra::cloud_api;

TextReading cloud_response_to_local(WorkspacePpocrCloudResponse const& response)
{
    TextReading local {.texts = response.texts, .regions = {}};
    for (auto const& region : response.regions) {
        // Tested before the push, so a reply without texts keeps no region; 2 texts with 3 regions
        // keep the first 2.
        if (local.regions.size() == response.texts.size())
            break;
        local.regions.push_back({normalize_quad_points(region.quad)});
    }
    // With 3 texts and 1 region, that region ends up in the list three times.
    while (local.regions.size() < response.texts.size())
        local.regions.push_back(local.regions.empty() ? TextRegion {} : local.regions.back());
    return local;
}

AppResult<TextReading> read_text_in_cloud(
    std::filesystem::path const& database_path, std::string_view access_token, std::string_view image_path_text, std::stop_token stop)
{
    auto const config = TRY(infra::config::AppConfig::load_for_database_path(database_path));
    auto const image_path = std::string(core::trim_unicode(image_path_text));
    auto const token = core::trim_unicode(access_token);
    if (token.empty())
        return core::app_error(std::string(kCloudOcrNeedsSignIn));
    if (!cloud::names_regular_file(image_path))
        return core::app_error(std::string(kOcrSourceMissing));
    infra::http::MultipartForm form;
    TRY_VOID(cloud::add_file_part(form, "image", image_path, {"image.png", cloud::guess_image_mime, "failed to read image file: {}"}));
    auto const reply = TRY(cloud::post_analysis_form<WorkspacePpocrCloudResponse>(
        cloud::analysis_endpoints::kWorkspaceOcr, config.cloud_api_base_url, token, std::move(form), std::move(stop)));
    return cloud_response_to_local(reply);
}

} // namespace velmora::core::ocr
