/*
 * Saves the progress of product preparation runs and reads it back as typed records.
 * upsert_progress writes each report to two tables: preparation_jobs keeps the current state per
 * product type, and preparation_job_runs keeps one row per run as history. The two column lists
 * fix the order shared by the SELECTs, the INSERTs and the map functions, which read by position.
 * mark_running_as_interrupted closes rows still flagged as running in both tables, so it must not
 * be called while a run is really active.
 */
#include "infra/db/preparation_repository.h"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/error_format.h"
#include "infra/json/strict_json_parser.h"

namespace velmora::infra::db {

using core::AppResult;
using core::preparation::ProductPreparationHistoryItem;
using core::preparation::ProductPreparationProgress;

namespace {

// The order is a contract: map_progress reads these by index from 0 to 13, and upsert_progress
// binds ?1 to ?14 in the same order. A column inserted in the middle shifts both.
constexpr std::string_view kProgressColumns = "run_id, product_type, running, phase, current_item, completed_steps, total_steps, "
                                              "downloaded_bytes, total_bytes, cancellable, message, logs_json, error, updated_at";
// History has no current_item or cancellable, so its positions differ from the progress list:
// message is column 4 here and 10 there.
constexpr std::string_view kHistoryColumns = "run_id, product_type, running, phase, message, logs_json, error, completed_steps, "
                                             "total_steps, downloaded_bytes, total_bytes, updated_at";
constexpr std::string_view kInvalidLogs = "invalid logs_json: {}";

// Accepts nothing but a JSON array of strings. Text that does not parse, another JSON type, or a
// single non-string element such as the 1 in ["a", 1] fails the whole read, and the error carries
// the stored text.
AppResult<std::vector<std::string>> read_logs(Row const& row, int index)
{
    auto const text = TRY(row.text(index));
    nlohmann::json parsed;
    if (json::parse_nlohmann_within_limit(text, parsed) != json::ParseOutcome::Parsed || !parsed.is_array())
        return core::format_error(kInvalidLogs, text);
    std::vector<std::string> logs;
    for (auto const& line : parsed) {
        if (!line.is_string())
            return core::format_error(kInvalidLogs, text);
        logs.push_back(line.get<std::string>());
    }
    return logs;
}

std::string write_logs(std::vector<std::string> const& logs)
{
    // -1 gives compact output and false keeps non-ASCII text unescaped. With the replace handler,
    // invalid UTF-8 in a log line becomes U+FFFD; the default handler would throw. The result is
    // always an array, so read_logs accepts its shape.
    return nlohmann::json(logs).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

AppResult<std::uint32_t> read_u32(Row const& row, int index)
{
    auto const value = TRY(row.int64(index));
    // SQLite holds signed 64-bit integers, so the range is checked before narrowing: 4294967295
    // passes, while 4294967296 and -1 are errors. An unchecked cast would turn 4294967296 into 0.
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        return core::app_error(std::string(kIntegerOutOfRange));
    return static_cast<std::uint32_t>(value);
}

AppResult<std::uint64_t> read_u64(Row const& row, int index)
{
    auto const value = TRY(row.int64(index));
    // Only the sign needs checking, since any non-negative int64 fits; a cast of -1 would give
    // 18446744073709551615.
    if (value < 0)
        return core::app_error(std::string(kIntegerOutOfRange));
    return static_cast<std::uint64_t>(value);
}

AppResult<std::optional<std::uint64_t>> read_optional_u64(Row const& row, int index)
{
    // NULL is tested first so that a missing total stays distinct from a stored 0.
    if (row.is_null(index))
        return std::nullopt;
    return TRY(read_u64(row, index));
}

// Each TRY returns at the first column that cannot be converted, so a caller gets a complete
// record or an error, never a half-filled one.
AppResult<ProductPreparationProgress> map_progress(Row const& row)
{
    ProductPreparationProgress progress;
    progress.run_id = TRY(row.text(0));
    progress.product_type = TRY(row.text(1));
    progress.running = TRY(row.int64(2)) != 0;
    // Two steps can fail here: reading the text, and turning it into a phase. A name that
    // parse_phase rejects makes the row unreadable.
    progress.phase = TRY(core::preparation::parse_phase(TRY(row.text(3))));
    progress.current_item = TRY(row.optional_text(4));
    progress.completed_steps = TRY(read_u32(row, 5));
    progress.total_steps = TRY(read_u32(row, 6));
    progress.downloaded_bytes = TRY(read_u64(row, 7));
    progress.total_bytes = TRY(read_optional_u64(row, 8));
    progress.cancellable = TRY(row.int64(9)) != 0;
    progress.message = TRY(row.text(10));
    progress.logs = TRY(read_logs(row, 11));
    progress.error = TRY(row.optional_text(12));
    progress.updated_at = TRY(read_u64(row, 13));
    return progress;
}

// Follows kHistoryColumns, not kProgressColumns; from index 4 on the same field sits at a
// different position than in map_progress.
AppResult<ProductPreparationHistoryItem> map_history(Row const& row)
{
    ProductPreparationHistoryItem item;
    item.run_id = TRY(row.text(0));
    item.product_type = TRY(row.text(1));
    item.running = TRY(row.int64(2)) != 0;
    item.phase = TRY(core::preparation::parse_phase(TRY(row.text(3))));
    item.message = TRY(row.text(4));
    item.logs = TRY(read_logs(row, 5));
    item.error = TRY(row.optional_text(6));
    item.completed_steps = TRY(read_u32(row, 7));
    item.total_steps = TRY(read_u32(row, 8));
    item.downloaded_bytes = TRY(read_u64(row, 9));
    item.total_bytes = TRY(read_optional_u64(row, 10));
    item.updated_at = TRY(read_u64(row, 11));
    return item;
}

} // namespace

AppResult<std::optional<ProductPreparationProgress>> PreparationRepository::get_progress(std::string_view product_type) const
{
    return m_database.with_connection([&](Connection& connection) {
        return connection.query_optional_row(
            fmt::format("SELECT {} FROM preparation_jobs WHERE product_type = ?1 LIMIT 1", kProgressColumns), {product_type}, map_progress);
    });
}

AppResult<std::vector<ProductPreparationProgress>> PreparationRepository::list_progresses() const
{
    return m_database.with_connection([&](Connection& connection) {
        return connection.query_rows(
            fmt::format("SELECT {} FROM preparation_jobs ORDER BY updated_at DESC", kProgressColumns), {}, map_progress);
    });
}

AppResult<std::vector<ProductPreparationHistoryItem>> PreparationRepository::list_history(
    std::optional<std::string_view> product_type) const
{
    return m_database.with_connection([&](Connection& connection) {
        // The limit is a bound parameter in both queries, ?2 after the product type here and ?1 in
        // the unfiltered one. Sorting by updated_at DESC comes first, so the limit cuts off the
        // oldest runs.
        if (product_type)
            return connection.query_rows(
                fmt::format(
                    "SELECT {} FROM preparation_job_runs WHERE product_type = ?1 ORDER BY updated_at DESC LIMIT ?2", kHistoryColumns),
                {*product_type, kHistoryLimitForProduct}, map_history);
        return connection.query_rows(fmt::format("SELECT {} FROM preparation_job_runs ORDER BY updated_at DESC LIMIT ?1", kHistoryColumns),
            {kHistoryLimitForAll}, map_history);
    });
}

AppResult<void> PreparationRepository::upsert_progress(ProductPreparationProgress const& progress) const
{
    // Logs and phase are converted once, before the connection is taken, and the same values go to
    // both tables.
    auto const logs = write_logs(progress.logs);
    auto const phase = core::preparation::phase_text(progress.phase);
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        // The conflict target needs product_type to be unique. A new run of the same product type
        // therefore overwrites the previous run's row, run_id included, and leaves just
        // product_type unchanged.
        TRY(connection.execute(
            fmt::format("INSERT INTO preparation_jobs ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
                        "?14) ON CONFLICT(product_type) DO UPDATE SET run_id = excluded.run_id, running = "
                        "excluded.running, phase = excluded.phase, current_item = excluded.current_item, "
                        "completed_steps = excluded.completed_steps, total_steps = excluded.total_steps, "
                        "downloaded_bytes = excluded.downloaded_bytes, total_bytes = excluded.total_bytes, "
                        "cancellable = excluded.cancellable, message = excluded.message, logs_json = "
                        "excluded.logs_json, error = excluded.error, updated_at = excluded.updated_at",
                kProgressColumns),
            {progress.run_id, progress.product_type, progress.running ? 1 : 0, phase, progress.current_item, progress.completed_steps,
                progress.total_steps, progress.downloaded_bytes, progress.total_bytes, progress.cancellable ? 1 : 0, progress.message, logs,
                progress.error, progress.updated_at}));
        // run_id is the primary key, so later reports of one run replace its row while a new run
        // adds another. REPLACE deletes the old row first, which is why all history columns are
        // supplied again.
        TRY(connection.execute(
            fmt::format("INSERT OR REPLACE INTO preparation_job_runs ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                kHistoryColumns),
            {progress.run_id, progress.product_type, progress.running ? 1 : 0, phase, progress.message, logs, progress.error,
                progress.completed_steps, progress.total_steps, progress.downloaded_bytes, progress.total_bytes, progress.updated_at}));
        return {};
    });
}

AppResult<void> PreparationRepository::mark_running_as_interrupted() const
{
    // One time and one log text are prepared for both updates, so the current state and the
    // history agree.
    auto const now = core::preparation::preparation_now_ms();
    // The stored log becomes an array with this single message; the lines the run had written
    // before are overwritten.
    auto const logs = write_logs({std::string(kInterruptedMessage)});
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        // running = 1 is the value upsert_progress writes for an active run. Finished rows are not
        // touched, and a second call finds nothing to change. Step and byte counts keep their last
        // values.
        TRY(connection.execute("UPDATE preparation_jobs SET running = 0, cancellable = 0, phase = 'failed', message = ?1, logs_json = ?2, "
                               "error = ?3, updated_at = ?4 WHERE running = 1",
            {kInterruptedMessage, logs, kInterruptedError, now}));
        // The phase is written as a literal in both statements, so it has to remain a name that
        // parse_phase accepts. This table has no cancellable column to reset.
        TRY(connection.execute("UPDATE preparation_job_runs SET running = 0, phase = 'failed', message = ?1, logs_json = ?2, error = ?3, "
                               "updated_at = ?4 WHERE running = 1",
            {kInterruptedMessage, logs, kInterruptedError, now}));
        return {};
    });
}

} // namespace velmora::infra::db
