/*
 * Converts tasks between three forms: the record in memory, the JSON given to callers and the
 * database row. Text tables tie the enumerations to their stored and printed names, and the same
 * tables serve both directions. New records get their id and times from the system clock, with one
 * atomic counter shared by all threads keeping ids unique. Reading a row reports a bad value as an
 * error that names its column index.
 */
#include "core/task.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "core/error_format.h"
#include "infra/db/sqlite.h"
#include "infra/json/strict_json.h"

namespace velmora::core {

namespace {

// Position is meaning: each text sits at the index of its enumerator in `TaskStatus`, as in the
// two tables below. Reordering or inserting on one side only would silently change what stored
// rows mean.
constexpr std::array<std::string_view, 7> kStatusTexts
    = {"pending", "queued", "running", "success", "failed", "canceled", "partial_success"};
constexpr std::array<std::string_view, 3> kRoleTexts = {"executable_root", "group_root", "child"};
constexpr std::array<std::string_view, 2> kExecutorTexts = {"local", "cloud"};

// Returns the enumerator whose number is the index of the matching text, so "running" at index 2
// gives `TaskStatus::Running`. Text found nowhere in the table is put into the error message.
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
    // Callers cast the count to an unsigned type, where a negative value would turn into a huge
    // one.
    if (elapsed.count() < 0)
        return app_error(std::string(kSystemClockBeforeEpoch));
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
}

// The largest number given out as a task id so far in this process; 0 before the first.
std::atomic<std::uint64_t> g_last_task_nanos {0};

// Names the column's stored type and its index, so a bad row can be traced to the column that
// broke it.
std::unexpected<AppError> conversion_error(infra::db::Row const& row, int index, std::string_view detail)
{
    return format_error(kRowConversionError, infra::db::column_type_name(row.column_type(index)), index, detail);
}

AppResult<nlohmann::json> parse_stored_json(infra::db::Row const& row, int index, std::string const& text)
{
    auto parsed = infra::json::parse(text);
    if (!parsed)
        return conversion_error(row, index, parsed.error().message);
    return nlohmann::json(parsed->to_nlohmann());
}

// Runs one of the text parsers and rewraps its error with the column it came from; `index` serves
// only that error.
template <class Enum>
AppResult<Enum> convert_enum(infra::db::Row const& row, int index, std::string const& text, AppResult<Enum> (*parse)(std::string_view))
{
    auto value = parse(text);
    if (!value)
        return conversion_error(row, index, value.error().message);
    return *value;
}

// The shortest decimal that reads back as the same float, as a double so the
// JSON writer keeps it short.
nlohmann::ordered_json progress_json(std::optional<float> progress)
{
    // JSON has no form for NaN or infinity, so they are written as null, like a missing progress.
    if (!progress || !std::isfinite(*progress))
        return nullptr;
    // Going through text turns 0.1f into 0.1; a direct cast to double would be written as
    // 0.10000000149011612.
    return std::stod(fmt::format("{}", *progress));
}

template <class T>
nlohmann::ordered_json or_null(std::optional<T> const& value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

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
    // With the last id at 1000, a clock reading of 1500 gives 1500, while 1000 or an earlier 900
    // gives 1001. If another thread got in between, the failed exchange reloads `last` and the
    // choice is made again, so no number is used twice.
    do {
        chosen = now > last ? now : last + 1;
    } while (!g_last_task_nanos.compare_exchange_weak(last, chosen));
    return fmt::format("task-{}", chosen);
}

AppResult<Task> Task::create(TaskInput input)
{
    // One reading serves both times, so a new task has equal creation and update times. The id
    // takes its own reading in nanoseconds.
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

// The ordered JSON type keeps insertion order, so the order of these assignments is the order of
// keys in the output. Unset optional fields appear as null.
nlohmann::ordered_json Task::to_json() const
{
    nlohmann::ordered_json out;
    out["id"] = id;
    out["productType"] = product_type;
    out["productVersion"] = product_version;
    out["productName"] = product_name;
    out["filePath"] = file_path;
    out["pointsSpent"] = points_spent;
    out["executorType"] = executor_type_text(executor_type);
    out["status"] = task_status_text(status);
    out["input"] = nlohmann::ordered_json(input);
    out["output"] = output ? nlohmann::ordered_json(*output) : nlohmann::ordered_json(nullptr);
    out["cloudResult"] = cloud_result ? nlohmann::ordered_json(*cloud_result) : nlohmann::ordered_json(nullptr);
    out["progress"] = progress_json(progress);
    out["error"] = or_null(error);
    out["createdAt"] = created_at;
    out["updatedAt"] = updated_at;
    out["parentId"] = or_null(parent_id);
    out["taskRole"] = task_role_text(task_role);
    // Without a summary the three keys are left out altogether instead of being null.
    if (children) {
        out["childTotal"] = children->total;
        out["childSuccess"] = children->success;
        out["childFailed"] = children->failed;
    }
    return out;
}

// Indent -1 puts everything on one line, and the replace handler substitutes invalid UTF-8 where
// the default one would throw.
std::string compact_json(nlohmann::json const& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// The numbers are positions in `kTaskColumns`, so both must change together; `cloud_result`, for
// example, is 14 because it follows `updated_at`. Plain columns are read first, then enumerations
// and JSON are converted, which settles the error reported when several values are bad.
AppResult<Task> map_task_row(infra::db::Row const& row)
{
    Task task;
    task.id = TRY(row.text(0));
    task.product_type = TRY(row.text(1));
    task.product_version = TRY(row.text(2));
    task.product_name = TRY(row.text(3));
    task.file_path = TRY(row.text(4));
    auto const executor_text = TRY(row.text(6));
    auto const status_text = TRY(row.text(7));
    auto const input_text = TRY(row.text(8));
    auto const role_text = TRY(row.text(16));

    auto const output_text = TRY(row.optional_text(9));
    auto const cloud_result_text = TRY(row.optional_text(14));
    task.parent_id = TRY(row.optional_text(15));
    task.error = TRY(row.optional_text(11));

    // Only the low 32 bits of the stored points count.
    task.points_spent = static_cast<std::int32_t>(static_cast<std::uint32_t>(TRY(row.int64(5))));
    task.created_at = static_cast<std::uint64_t>(TRY(row.int64(12)));
    task.updated_at = static_cast<std::uint64_t>(TRY(row.int64(13)));
    // A NULL leaves the progress unset, which is distinct from 0.
    if (auto progress = TRY(row.optional_real(10)))
        task.progress = static_cast<float>(*progress);

    task.executor_type = TRY(convert_enum(row, 6, executor_text, parse_executor_type));
    task.status = TRY(convert_enum(row, 7, status_text, parse_task_status));
    task.task_role = TRY(convert_enum(row, 16, role_text, parse_task_role));

    task.input = TRY(parse_stored_json(row, 8, input_text));
    if (output_text)
        task.output = TRY(parse_stored_json(row, 9, *output_text));
    if (cloud_result_text)
        task.cloud_result = TRY(parse_stored_json(row, 14, *cloud_result_text));
    return task;
}

} // namespace velmora::core
