#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/ocr/ocr_texts.h"
#include "core/ocr/text_reading.h"
#include "infra/json/field_readers.h"
#include "infra/json/json_record.h"

// Reading a picture's text on this machine: the room's script run with the
// managed runtime's Python over the PP-OCRv4 models.
namespace velmora::core::ocr {

using namespace infra::json::records;

// The script of a local run, in a private folder of the system's temporary
// folder made for that run.
inline constexpr std::string_view kOcrScriptName = "ppocr_scan.py";
// Under the runtime folder; the script checks the other model files itself.
inline constexpr std::string_view kOcrModelSubfolder = "comfyui/models/ocr/ppocrv4";
inline constexpr std::string_view kOcrDetectionModel = "ch_PP-OCRv4_det_infer.onnx";
// A local run still going then is taken as hung and killed.
inline constexpr std::chrono::milliseconds kLocalOcrTimeLimit = std::chrono::seconds(300);

// What the local OCR script prints. An item without `text` makes the whole
// document unreadable.
struct ScanScriptItem {
    std::string text;
    std::vector<std::vector<double>> quad;

    static constexpr auto kJson = json_record("ScanScriptItem", RecordLayout::ObjectOrArray,
        json_field("text", &ScanScriptItem::text, infra::json::read_string, Presence::Required),
        json_field("quad", &ScanScriptItem::quad, list_of(list_of(infra::json::read_f64))));
};

struct ScanScriptJson {
    std::optional<std::string> error;
    std::vector<std::string> texts;
    std::vector<ScanScriptItem> items;

    static constexpr auto kJson = json_record("ScanScriptJson", RecordLayout::ObjectOrArray,
        json_field("error", &ScanScriptJson::error, infra::json::read_optional_string),
        json_field("texts", &ScanScriptJson::texts, infra::json::read_string_list),
        json_field("items", &ScanScriptJson::items, list_of(infra::json::read_record<ScanScriptItem>)));
};

// The local OCR script's source, compiled in at build time.
std::string_view scan_script();

// Reads the text of the picture at `image_path` (trimmed of white space) with
// the configuration beside `database_path`, loaded afresh: the script is
// written to a private folder made for the run in the temporary folder
// (removed afterwards) and run with the runtime's Python, isolated and in
// UTF-8 mode, killed after `time_limit` or at the stop.
[[nodiscard]] AppResult<TextReading> read_text_locally(std::filesystem::path const& database_path, std::string_view image_path,
    std::chrono::milliseconds time_limit = kLocalOcrTimeLimit, std::stop_token stop = {});

} // namespace velmora::core::ocr
