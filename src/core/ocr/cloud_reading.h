#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/ocr/ocr_texts.h"
#include "core/ocr/text_reading.h"
#include "infra/json/field_readers.h"
#include "infra/json/json_record.h"

// Reading a picture's text through the cloud service, answered in the form
// of a local reading.
namespace velmora::core::ocr {

using namespace infra::json::records;

struct WorkspacePpocrCloudRegion {
    std::vector<std::vector<double>> quad;

    static constexpr auto kJson = json_record("WorkspacePpocrCloudRegion", RecordLayout::ObjectOrArray,
        json_field("quad", &WorkspacePpocrCloudRegion::quad, list_of(list_of(infra::json::read_f64)), Presence::Required));
};

struct WorkspacePpocrCloudResponse {
    std::vector<std::string> texts;
    std::vector<WorkspacePpocrCloudRegion> regions;

    static constexpr auto kJson = json_record("WorkspacePpocrCloudResponse", RecordLayout::ObjectOrShortArray,
        json_field("texts", &WorkspacePpocrCloudResponse::texts, infra::json::read_string_list, Presence::Required),
        json_field("regions", &WorkspacePpocrCloudResponse::regions, list_of(infra::json::read_record<WorkspacePpocrCloudRegion>)));
};

// One region per text: quads normalised, a short list padded with copies of
// its last region (or of a zero quad), a long one cut.
TextReading cloud_response_to_local(WorkspacePpocrCloudResponse const& response);

// Loads the configuration beside `database_path` afresh for the service's
// address; the token and the path are trimmed and a blank token refused
// before anything is read. The stop ends the exchange.
[[nodiscard]] AppResult<TextReading> read_text_in_cloud(
    std::filesystem::path const& database_path, std::string_view access_token, std::string_view image_path, std::stop_token stop = {});

} // namespace velmora::core::ocr
