/*
 * Builds the JSON output a task carries while the cloud works on it, and reads paths, labels and
 * flags back out of a task's JSON. The readers look keys up through member and take text through
 * trimmed_text, so a missing key, a value of the wrong type and blank text all come out as
 * nothing. No state is kept between calls, and only delete_composite_staging_path_if_present
 * touches the disk.
 */
#include "core/tasks/task_snapshot.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "core/base/text.h"

namespace velmora::core {

namespace {

// The web UI's names of the viral-replica feature, one per UI language (Spanish
// and Portuguese share theirs), and the traditional-Chinese spelling matched before.
constexpr std::array<std::string_view, 7> kViralReplicaCanvasLabels = {
    "Viral video replica", // en
    "爆款视频复刻", // zh-CN
    "爆款影片複刻", // zh-TW
    "Réplica de vídeo viral", // es, pt
    "バズ動画の再現", // ja-JP
    "Réplique de vidéo virale", // fr
    "爆款影片復刻",
};

std::optional<std::string> trimmed_text(nlohmann::json const& value)
{
    if (!value.is_string())
        return std::nullopt;
    auto const trimmed = trim_unicode(value.get_ref<std::string const&>());
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

// The pointer refers into object and lasts only as long as it does. A key that holds JSON null
// still gives a pointer, so callers check the type themselves.
nlohmann::json const* member(nlohmann::json const& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto const found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

// Nested keys are kept: {"__a": 1, "b": {"__c": 2}} becomes {"b": {"__c": 2}}. Input that is not
// an object comes back unchanged.
nlohmann::json sanitized_cloud_input(nlohmann::json const& input)
{
    if (!input.is_object())
        return input;
    auto copy = nlohmann::json::object();
    for (auto const& [key, value] : input.items()) {
        if (!key.starts_with("__"))
            copy[key] = value;
    }
    return copy;
}

// The reply's echo is passed on as it is; without one the task's input stands in, less its
// double-underscore keys such as the staging path.
nlohmann::json build_cloud_task_snapshot(Task const& task, infra::cloud_api::CloudTaskResponse const& reply)
{
    auto const* output = reply.output && reply.output->is_object() ? &*reply.output : nullptr;
    auto const* message = output ? member(*output, "message") : nullptr;
    auto const* echo = output ? member(*output, "echo") : nullptr;
    // Each inner pair starts with a string, which is what makes nlohmann build an object here and
    // not an array of arrays.
    return {
        {"primaryAsset", nullptr},
        {"assets", nlohmann::json::array()},
        {"assetCount", 0},
        {"message", message && message->is_string() ? *message : nlohmann::json(kSubmittedMessage)},
        {"resultText", reply.result_text ? nlohmann::json(*reply.result_text) : nlohmann::json(nullptr)},
        {"productType", task.product_type},
        {"cloudTaskId", reply.id},
        {"provider", reply.provider},
        {"providerTaskId", reply.provider_task_id},
        {"echo", echo ? *echo : sanitized_cloud_input(task.input)},
    };
}

std::string normalize_path_for_match(std::string_view path)
{
    std::string normalized(path);
    std::ranges::replace(normalized, '\\', '/');
    while (!normalized.empty() && normalized.back() == '/')
        normalized.pop_back();
    return normalized;
}

// Trailing slashes are not stripped first, so "out/clips/" has an empty last component and gives
// "output.png", while "out/a.mp4" gives "a.mp4".
std::string file_name_from_path(std::string_view path)
{
    std::string normalized(path);
    std::ranges::replace(normalized, '\\', '/');
    auto const slash = normalized.rfind('/');
    auto name = slash == std::string::npos ? normalized : normalized.substr(slash + 1);
    return name.empty() ? std::string("output.png") : name;
}

bool workspace_output_is_video_path(std::string_view path)
{
    auto const lower = ascii_lowercase(path);
    return lower.ends_with(".mp4") || lower.ends_with(".mov") || lower.ends_with(".webm") || lower.ends_with(".m4v");
}

std::optional<std::string> resolve_task_output_primary_path(Task const& task)
{
    if (!task.output)
        return std::nullopt;
    if (auto const* primary = member(*task.output, "primaryPath")) {
        if (auto path = trimmed_text(*primary))
            return path;
    }
    // Only the first entry counts: if it is blank or not text the result is empty, even when later
    // entries hold a path.
    auto const* saved = member(*task.output, "savedPaths");
    if (saved && saved->is_array() && !saved->empty())
        return trimmed_text(saved->front());
    return std::nullopt;
}

bool viral_replica_canvas_label_matches(Task const& task)
{
    auto const* name = member(task.input, "custom_base_name");
    auto const label = name ? trimmed_text(*name) : std::nullopt;
    return label && std::ranges::find(kViralReplicaCanvasLabels, *label) != kViralReplicaCanvasLabels.end();
}

// The keep flag is not looked at here; a caller that wants it honoured asks
// should_keep_composite_staging_after_pre_analysis_success first.
void delete_composite_staging_path_if_present(Task const& task)
{
    if (task.product_type != kPreAnalysisProduct && task.product_type != kPreciseAnalysisProduct)
        return;
    auto const* staging = member(task.input, kCompositeStagingPathKey);
    auto const path = staging ? trimmed_text(*staging) : std::nullopt;
    if (!path)
        return;
    std::error_code error;
    if (std::filesystem::is_regular_file(*path, error))
        std::filesystem::remove(*path, error);
}

// The flag must be the JSON boolean true. The text "true" or the number 1 counts as false, and a
// precise analysis gives false whatever the flag says.
bool should_keep_composite_staging_after_pre_analysis_success(Task const& task)
{
    auto const* keep = member(task.input, kKeepCompositeStagingKey);
    return task.product_type == kPreAnalysisProduct && keep && keep->is_boolean() && keep->get<bool>();
}

} // namespace velmora::core
