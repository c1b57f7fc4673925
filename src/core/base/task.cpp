/*
 * Creates task records and turns task enumerations, progress and JSON values into text. Each
 * enumeration has one table indexed by its value, read directly for output and searched for
 * parsing. Task::create takes its times and its id from separate clock readings, and a clock error
 * from either ends it with no task. The last id number is shared by all threads through one
 * atomic.
 */
#include "core/base/task.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "core/base/error_format.h"
namespace velmora::core {

namespace {

// Same order as TaskStatus, because both directions use the position as the enum value: Success is
// 3 and "success" is at index 3.
constexpr std::array<std::string_view, 7> kStatusTexts
    = {"pending", "queued", "running", "success", "failed", "canceled", "partial_success"};
constexpr std::array<std::string_view, 3> kRoleTexts = {"executable_root", "group_root", "child"};
constexpr std::array<std::string_view, 2> kExecutorTexts = {"local", "cloud"};

template <class Enum, std::size_t N>
AppResult<Enum> parse_text(std::array<std::string_view, N> const& texts, std::string_view text, std::string_view error)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (texts[i] == text)
            return static_cast<Enum>(i);
    }
    return format_error(error, text);
}

AppResult<std::chrono::nanoseconds> since_epoch()
{
    auto const elapsed = std::chrono::system_clock::now().time_since_epoch();
    if (elapsed.count() < 0)
        return app_error(std::string(kSystemClockBeforeEpoch));
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
}

std::atomic<std::uint64_t> g_last_task_nanos {0};

} // namespace

std::string_view task_status_text(TaskStatus status) { return kStatusTexts[static_cast<std::size_t>(status)]; }
std::string_view task_role_text(TaskRole role) { return kRoleTexts[static_cast<std::size_t>(role)]; }
std::string_view executor_type_text(ExecutorType type) { return kExecutorTexts[static_cast<std::size_t>(type)]; }

AppResult<TaskStatus> parse_task_status(std::string_view text) { return parse_text<TaskStatus>(kStatusTexts, text, kUnknownTaskStatus); }
AppResult<TaskRole> parse_task_role(std::string_view text) { return parse_text<TaskRole>(kRoleTexts, text, kUnknownTaskRole); }
AppResult<ExecutorType> parse_executor_type(std::string_view text)
{
    return parse_text<ExecutorType>(kExecutorTexts, text, kUnknownExecutorType);
}

AppResult<std::uint64_t> wall_clock_ms()
{
    auto const elapsed = TRY(since_epoch());
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

AppResult<std::string> next_task_id()
{
    auto const now = static_cast<std::uint64_t>(TRY(since_epoch()).count());
    auto last = g_last_task_nanos.load();
    std::uint64_t chosen = 0;
    do {
        // A clock that stands still or steps back still yields a new number: with last 100 and now
        // 100 or 90, chosen is 101.
        chosen = now > last ? now : last + 1;
    } while (!g_last_task_nanos.compare_exchange_weak(last, chosen));
    return fmt::format("task-{}", chosen);
}

AppResult<Task> Task::create(TaskInput input)
{
    // One reading serves both times, so a new task has created_at equal to updated_at.
    auto const now_ms = TRY(wall_clock_ms());
    Task task;
    task.id = TRY(next_task_id());
    task.product_type = std::move(input.product_type);
    task.product_version = std::move(input.product_version);
    task.product_name = std::move(input.product_name);
    task.file_path = std::move(input.file_path);
    task.points_spent = input.points_spent;
    task.executor_type = input.executor_type;
    task.status = TaskStatus::Pending;
    task.input = std::move(input.input);
    task.progress = 0.0f;
    task.created_at = now_ms;
    task.updated_at = now_ms;
    task.parent_id = std::move(input.parent_id);
    task.task_role = input.task_role;
    return task;
}

// As a double, so that the JSON writer keeps it short.
nlohmann::ordered_json progress_json(std::optional<float> progress)
{
    if (!progress || !std::isfinite(*progress))
        return nullptr;
    // Formatting the float first keeps its shortest text: 0.1f becomes "0.1" and then the double
    // 0.1, whereas direct widening gives 0.10000000149011612.
    return std::stod(fmt::format("{}", *progress));
}

// Invalid UTF-8 in a string becomes U+FFFD here; the default handler would throw.
std::string compact_json(nlohmann::json const& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

} // namespace velmora::core
