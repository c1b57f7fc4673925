/*
 * Decodes reply text into one task record or a list of them, both through the same record reader,
 * so single and batch replies follow the same field rules.
 */
#include "infra/cloud_api/cloud_task_response.h"

namespace velmora::infra::cloud_api {

core::AppResult<CloudTaskResponse> read_cloud_task_response(std::string_view text)
{
    return json::decode_text(text, json::read_record<CloudTaskResponse>);
}

core::AppResult<std::vector<CloudTaskResponse>> read_cloud_task_responses(std::string_view text)
{
    return json::decode_text(text, json::list_of(json::read_record<CloudTaskResponse>));
}

} // namespace velmora::infra::cloud_api
