/*
 * Runs the two text recognition commands. Each finds the default database path, passes it with the
 * picture to core::ocr, and turns the reading into JSON; a failed reading returns its error before
 * to_json is reached.
 */
#include "api/workspace_ppocr.h"

#include "core/ocr/cloud_reading.h"
#include "core/ocr/local_reading.h"
#include "infra/config/app_paths.h"

namespace velmora::api::workspace_ppocr {

using core::AppResult;

AppResult<nlohmann::ordered_json> run_workspace_ppocr(std::stop_token stop, RunWorkspacePpocrPayload const& payload)
{
    auto const database = infra::config::default_database_path();
    // Only the local reading is given a time limit here; the cloud one gets the access token
    // instead.
    return TRY(core::ocr::read_text_locally(database, payload.image_path, core::ocr::kLocalOcrTimeLimit, std::move(stop))).to_json();
}

AppResult<nlohmann::ordered_json> run_workspace_ppocr_cloud(std::stop_token stop, RunWorkspacePpocrCloudPayload const& payload)
{
    auto const database = infra::config::default_database_path();
    return TRY(core::ocr::read_text_in_cloud(database, payload.access_token, payload.image_path, std::move(stop))).to_json();
}

} // namespace velmora::api::workspace_ppocr
