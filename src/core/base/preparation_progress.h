#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/json_table.h"

// The progress record of a product's preparation run, as the web UI polls it
// and as the two preparation tables keep it.
namespace velmora::core::preparation {

using namespace json_table::records;

enum class PreparationPhase { Idle, Workflow, PythonPackages, Models, CustomNodes, RestartRuntime, Completed, Canceled, Failed };

std::string_view phase_text(PreparationPhase phase);
// Exact texts only; anything else is "unknown preparation phase: {}".
[[nodiscard]] AppResult<PreparationPhase> parse_phase(std::string_view text);

inline constexpr std::string_view kUnknownPhase = "unknown preparation phase: {}";

// Message keys of the run's status line and log (the web UI translates them).
inline constexpr std::string_view kMessageQueuedWaiting = "queuedWaiting";
inline constexpr std::string_view kMessagePluginInstalled = "pluginInstalled";
inline constexpr std::string_view kMessageCancelRequested = "cancelRequested";
inline constexpr std::string_view kMessageCancelRequestedShort = "cancelRequestedShort";
inline constexpr std::string_view kMessageCanceled = "canceled";
inline constexpr std::string_view kMessagePreparationCanceledLog = "preparationCanceledLog";
inline constexpr std::string_view kMessageFailed = "failed";
inline constexpr std::string_view kMessagePreparationFailedLog = "preparationFailedLog:{}";
// The one signal of a canceled run.
inline constexpr std::string_view kPreparationCanceled = "preparation canceled";
// Never stored: a run stopped for the shutdown writes nothing more.
inline constexpr std::string_view kRunStopped = "preparation stopped: the application is shutting down";

struct ProductPreparationProgress {
    std::string run_id;
    std::string product_type;
    bool running = false;
    PreparationPhase phase = PreparationPhase::Idle;
    std::optional<std::string> current_item;
    std::uint32_t completed_steps = 0;
    std::uint32_t total_steps = 1;
    std::uint64_t downloaded_bytes = 0;
    std::optional<std::uint64_t> total_bytes;
    bool cancellable = false;
    std::string message;
    std::vector<std::string> logs;
    std::optional<std::string> error;
    std::uint64_t updated_at = 0;

    using Self = ProductPreparationProgress;
    static constexpr auto kJson = json_record("ProductPreparationProgress", RecordLayout::Object, json_field("runId", &Self::run_id),
        json_field("productType", &Self::product_type), json_field("running", &Self::running),
        json_field("phase", &Self::phase).written_by(phase_text), json_field("currentItem", &Self::current_item),
        json_field("completedSteps", &Self::completed_steps), json_field("totalSteps", &Self::total_steps),
        json_field("downloadedBytes", &Self::downloaded_bytes), json_field("totalBytes", &Self::total_bytes),
        json_field("cancellable", &Self::cancellable), json_field("message", &Self::message), json_field("logs", &Self::logs),
        json_field("error", &Self::error), json_field("updatedAt", &Self::updated_at));
    bool operator==(ProductPreparationProgress const&) const = default;
};

// One run as the history keeps it: no current item, not cancellable.
struct ProductPreparationHistoryItem {
    std::string run_id;
    std::string product_type;
    bool running = false;
    PreparationPhase phase = PreparationPhase::Idle;
    std::string message;
    std::vector<std::string> logs;
    std::optional<std::string> error;
    std::uint32_t completed_steps = 0;
    std::uint32_t total_steps = 0;
    std::uint64_t downloaded_bytes = 0;
    std::optional<std::uint64_t> total_bytes;
    std::uint64_t updated_at = 0;

    using Self = ProductPreparationHistoryItem;
    static constexpr auto kJson = json_record("ProductPreparationHistoryItem", RecordLayout::Object, json_field("runId", &Self::run_id),
        json_field("productType", &Self::product_type), json_field("running", &Self::running),
        json_field("phase", &Self::phase).written_by(phase_text), json_field("message", &Self::message), json_field("logs", &Self::logs),
        json_field("error", &Self::error), json_field("completedSteps", &Self::completed_steps),
        json_field("totalSteps", &Self::total_steps), json_field("downloadedBytes", &Self::downloaded_bytes),
        json_field("totalBytes", &Self::total_bytes), json_field("updatedAt", &Self::updated_at));
    bool operator==(ProductPreparationHistoryItem const&) const = default;
};

// "prep-" + the type with every "." made "-" + "-" + milliseconds.
std::string new_preparation_run_id(std::string_view product_type);

// Milliseconds since the epoch; 0 before it.
std::uint64_t preparation_now_ms();

} // namespace velmora::core::preparation
