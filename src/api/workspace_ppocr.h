#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/field_readers.h"
#include "infra/json/json_record.h"

// Reading the text lines of a workspace picture. Both the local run and the
// cloud service answer `RunWorkspacePpocrResponse`.
namespace velmora::api::workspace_ppocr {

using namespace infra::json::records;
namespace json = infra::json;

inline constexpr std::string_view kCloudOcrNeedsSignIn = "请先登录后再使用云端文字识别。";
inline constexpr std::string_view kOcrSourceMissing = "源图片不存在或不可读取。";
inline constexpr std::string_view kOcrImagePathEmpty = "图片路径不能为空。";
inline constexpr std::string_view kOcrPythonMissing = "未找到运行时 Python：{}。请确认本地运行时已安装。";
inline constexpr std::string_view kOcrModelsMissing = "未找到 PP-OCRv4 模型目录（{}）。请先在首页完成「图片翻译」相关本地环境准备。";
inline constexpr std::string_view kOcrScriptNotWritten = "写入 OCR 脚本失败：{}";
inline constexpr std::string_view kOcrCannotStart = "执行 OCR 失败：{}";
inline constexpr std::string_view kOcrFailed = "文字识别失败：{}";
inline constexpr std::string_view kOcrEndedWithoutOutput = "文字识别失败（进程异常退出）。";
inline constexpr std::string_view kOcrOutputUnreadable = "解析 OCR 输出失败：{}";

// The script of a local run, in a private folder of the system's temporary
// folder made for that run.
inline constexpr std::string_view kOcrScriptName = "ppocr_scan.py";
// Under the runtime folder; the script checks the other model files itself.
inline constexpr std::string_view kOcrModelSubfolder = "comfyui/models/ocr/ppocrv4";
inline constexpr std::string_view kOcrDetectionModel = "ch_PP-OCRv4_det_infer.onnx";
// A local run still going then is taken as hung and killed.
inline constexpr std::chrono::milliseconds kLocalOcrTimeLimit = std::chrono::seconds(300);

using QuadPoint = std::array<double, 2>;
using Quad = std::array<QuadPoint, 4>;

struct WorkspaceOcrRegion {
    Quad quad {};

    bool operator==(WorkspaceOcrRegion const&) const = default;
};

struct RunWorkspacePpocrResponse {
    std::vector<std::string> texts;
    std::vector<WorkspaceOcrRegion> regions;

    // {"texts", "regions"}, the regions left out when there are none.
    nlohmann::ordered_json to_json() const;
};

// The first four entries with at least two numbers, as points; fewer points
// are padded with the last one, none with (0, 0).
Quad normalize_quad_points(std::vector<std::vector<double>> const& points);

// What the local OCR script prints. An item without `text` makes the whole
// document unreadable.
struct ScanScriptItem {
    std::string text;
    std::vector<std::vector<double>> quad;

    static constexpr auto kJson = json_record("ScanScriptItem", RecordLayout::ObjectOrArray,
        json_field("text", &ScanScriptItem::text, json::read_string, Presence::Required),
        json_field("quad", &ScanScriptItem::quad, list_of(list_of(json::read_f64))));
};

struct ScanScriptJson {
    std::optional<std::string> error;
    std::vector<std::string> texts;
    std::vector<ScanScriptItem> items;

    static constexpr auto kJson = json_record("ScanScriptJson", RecordLayout::ObjectOrArray,
        json_field("error", &ScanScriptJson::error, json::read_optional_string),
        json_field("texts", &ScanScriptJson::texts, json::read_string_list),
        json_field("items", &ScanScriptJson::items, list_of(json::read_record<ScanScriptItem>)));
};

// The local OCR script's source, compiled in at build time.
std::string_view scan_script();

struct RunWorkspacePpocrPayload {
    std::string image_path;

    static constexpr auto kJson = json_record("RunWorkspacePpocrPayload", RecordLayout::ObjectOrArray,
        json_field("imagePath", &RunWorkspacePpocrPayload::image_path, json::read_string, Presence::Required));
};

// Reads the picture's text on this machine: the configuration is loaded
// afresh, the script is written to a private folder made for the run in the
// temporary folder (removed afterwards) and run with the runtime's Python,
// isolated and in UTF-8 mode, killed after `kLocalOcrTimeLimit` or at
// the stop.
core::AppResult<nlohmann::ordered_json> run_workspace_ppocr(std::stop_token stop, RunWorkspacePpocrPayload const& payload);
// As above, with the configuration beside `database_path` and the given limit.
core::AppResult<nlohmann::ordered_json> run_workspace_ppocr_at(std::filesystem::path const& database_path,
    RunWorkspacePpocrPayload const& payload, std::chrono::milliseconds time_limit = kLocalOcrTimeLimit, std::stop_token stop = {});

struct WorkspacePpocrCloudRegion {
    std::vector<std::vector<double>> quad;

    static constexpr auto kJson = json_record("WorkspacePpocrCloudRegion", RecordLayout::ObjectOrArray,
        json_field("quad", &WorkspacePpocrCloudRegion::quad, list_of(list_of(json::read_f64)), Presence::Required));
};

struct WorkspacePpocrCloudResponse {
    std::vector<std::string> texts;
    std::vector<WorkspacePpocrCloudRegion> regions;

    static constexpr auto kJson = json_record("WorkspacePpocrCloudResponse", RecordLayout::ObjectOrShortArray,
        json_field("texts", &WorkspacePpocrCloudResponse::texts, json::read_string_list, Presence::Required),
        json_field("regions", &WorkspacePpocrCloudResponse::regions, list_of(json::read_record<WorkspacePpocrCloudRegion>)));
};

// One region per text: quads normalised, a short list padded with copies of
// its last region (or of a zero quad), a long one cut.
RunWorkspacePpocrResponse cloud_response_to_local(WorkspacePpocrCloudResponse const& response);

struct RunWorkspacePpocrCloudPayload {
    std::string access_token;
    std::string image_path;

    static constexpr auto kJson = json_record("RunWorkspacePpocrCloudPayload", RecordLayout::ObjectOrArray,
        json_field("accessToken", &RunWorkspacePpocrCloudPayload::access_token, json::read_string, Presence::Required),
        json_field("imagePath", &RunWorkspacePpocrCloudPayload::image_path, json::read_path, Presence::Required));
};

// Loads the configuration afresh for the service's address; the token is
// trimmed and a blank one refused before anything is read. The stop ends the
// exchange.
core::AppResult<nlohmann::ordered_json> run_workspace_ppocr_cloud(std::stop_token stop, RunWorkspacePpocrCloudPayload const& payload);
// As above, with the configuration beside `database_path`.
core::AppResult<nlohmann::ordered_json> run_workspace_ppocr_cloud_at(
    std::filesystem::path const& database_path, RunWorkspacePpocrCloudPayload const& payload, std::stop_token stop = {});

} // namespace velmora::api::workspace_ppocr
