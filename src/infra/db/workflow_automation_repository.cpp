/*
 * Stores workflow-automation tasks and runs them as a queue whose state is the `status` column. A
 * claim moves the oldest row from "queued" to "running", and a reset moves running rows back;
 * other statuses come in through the insert and update calls. Changes go through
 * `with_connection`, plain reads through `read_statement`, and whole rows are selected and mapped
 * by one shared column list.
 */
#include "infra/db/workflow_automation_repository.h"

#include <limits>

#include <fmt/format.h>

#include "core/base/error_format.h"

namespace velmora::infra::db {

using core::AppResult;

namespace {

constexpr std::string_view kInvalidI32 = "invalid value: integer `{}`, expected i32";
// `map_row` reads these columns by position, so a change of order here has to be made there too.
constexpr std::string_view kRowColumns
    = "id, batch_id, source_image_path, product_id, product_name, product_base_image_path, status, "
      "config_json, nodes_state_json, executed_nodes, failed_nodes, error_message, created_at, updated_at";

// The range is checked before narrowing, so a stored 2147483648 is an error and does not turn into
// -2147483648.
AppResult<std::int32_t> column_i32(Row const& row, int index)
{
    auto const wide = TRY(row.int64(index));
    if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max())
        return core::app_error(std::string(kIntegerOutOfRange));
    return static_cast<std::int32_t>(wide);
}

// Only `error_message` may be NULL and stays empty then; the other columns are read as plain
// values, and the first one that fails to read fails the row.
AppResult<WorkflowAutomationTaskRow> map_row(Row const& row)
{
    WorkflowAutomationTaskRow out;
    out.id = TRY(row.text(0));
    out.batch_id = TRY(row.text(1));
    out.source_image_path = TRY(row.text(2));
    out.product_id = TRY(row.text(3));
    out.product_name = TRY(row.text(4));
    out.product_base_image_path = TRY(row.text(5));
    out.status = TRY(row.text(6));
    out.config_json = TRY(row.text(7));
    out.nodes_state_json = TRY(row.text(8));
    out.executed_nodes = TRY(column_i32(row, 9));
    out.failed_nodes = TRY(column_i32(row, 10));
    out.error_message = TRY(row.optional_text(11));
    out.created_at = TRY(row.int64(12));
    out.updated_at = TRY(row.int64(13));
    return out;
}

// `tail` goes into the SQL as it is, so callers pass fixed clauses and bind values as parameters
// such as `?1`.
std::string select_rows(std::string_view tail) { return fmt::format("SELECT {} FROM workflow_automation_tasks {}", kRowColumns, tail); }

} // namespace

// Same range as `column_i32`, but for JSON input and with a message that quotes the number:
// 2147483648 is refused, 2147483647 is taken.
AppResult<std::int32_t> WorkflowAutomationTaskRow::read_i32(json::Value const& value)
{
    auto const wide = TRY(json::read_i64(value));
    if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max())
        return core::format_error(kInvalidI32, wide);
    return static_cast<std::int32_t>(wide);
}

AppResult<void> WorkflowAutomationRepository::insert_task(WorkflowAutomationTaskRow const& row) const
{
    return m_database.with_connection(
        [&](Connection& connection) -> AppResult<void> {
            // The values are bound by position and must keep the order of the column list, with
            // `created_at` and `updated_at` taken from the row as given.
            TRY(connection.execute(
                "INSERT INTO workflow_automation_tasks (id, batch_id, source_image_path, product_id, product_name, "
                "product_base_image_path, status, config_json, nodes_state_json, executed_nodes, failed_nodes, error_message, "
                "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
                {row.id, row.batch_id, row.source_image_path, row.product_id, row.product_name, row.product_base_image_path, row.status,
                    row.config_json, row.nodes_state_json, row.executed_nodes, row.failed_nodes, row.error_message, row.created_at,
                    row.updated_at}));
            return {};
        },
        kWorkflowAutomationLockPoisoned);
}

AppResult<void> WorkflowAutomationRepository::update_task(WorkflowAutomationTaskRow const& row) const
{
    return m_database.with_connection(
        [&](Connection& connection) -> AppResult<void> {
            // The id comes first among the values although it stands last in the SQL, because the
            // parameters are numbered. `created_at` is not passed, which leaves 13 values where
            // the insert has 14, and `updated_at` is `?13` here. The status is overwritten
            // whatever it was before.
            TRY(connection.execute(
                "UPDATE workflow_automation_tasks SET batch_id = ?2, source_image_path = ?3, product_id = ?4, product_name = ?5, "
                "product_base_image_path = ?6, status = ?7, config_json = ?8, nodes_state_json = ?9, executed_nodes = ?10, "
                "failed_nodes = ?11, error_message = ?12, updated_at = ?13 WHERE id = ?1",
                {row.id, row.batch_id, row.source_image_path, row.product_id, row.product_name, row.product_base_image_path, row.status,
                    row.config_json, row.nodes_state_json, row.executed_nodes, row.failed_nodes, row.error_message, row.updated_at}));
            return {};
        },
        kWorkflowAutomationLockPoisoned);
}

AppResult<std::optional<WorkflowAutomationTaskRow>> WorkflowAutomationRepository::try_claim_next_queued(std::int64_t now_ms) const
{
    auto const read_back = select_rows("WHERE id = ?1");
    return m_database.with_connection(
        [&](Connection& connection) -> AppResult<std::optional<WorkflowAutomationTaskRow>> {
            // Rows with the same `created_at` have no fixed order among themselves.
            auto const id = TRY(connection.query_optional_row(
                "SELECT id FROM workflow_automation_tasks WHERE status = 'queued' ORDER BY created_at ASC LIMIT 1", {},
                [](Row const& row) { return row.text(0); }));
            if (!id)
                return std::nullopt;
            // The status is tested again because the select and this update are two statements: a
            // row that left "queued" between them is not claimed a second time.
            auto const changed = TRY(connection.execute(
                "UPDATE workflow_automation_tasks SET status = 'running', updated_at = ?1 WHERE id = ?2 AND status = 'queued'",
                {now_ms, *id}));
            // An empty result therefore does not prove an empty queue, as other rows may still be
            // "queued".
            if (changed == 0)
                return std::nullopt;
            // Read after the update, so the returned row already shows "running" and `now_ms`.
            return std::optional(TRY(connection.query_row(read_back, {*id}, map_row)));
        },
        kWorkflowAutomationLockPoisoned);
}

AppResult<std::int64_t> WorkflowAutomationRepository::count_queued_or_running() const
{
    return m_database.read_statement(
        [](Connection& connection) {
            // COUNT(*) yields one row even for an empty table, so the single-row query gets 0
            // there instead of finding nothing.
            return connection.query_row("SELECT COUNT(*) FROM workflow_automation_tasks WHERE status IN ('queued', 'running')", {},
                [](Row const& row) { return row.int64(0); });
        },
        kWorkflowAutomationLockPoisoned);
}

AppResult<std::size_t> WorkflowAutomationRepository::reset_running_to_queued(std::int64_t now_ms) const
{
    return m_database.with_connection(
        [&](Connection& connection) {
            // The update cannot tell an abandoned row from one still being worked on. Calling it
            // while work is going on puts that row back in the queue, where the next claim may
            // hand it out again. With three running rows and two queued ones it changes three.
            return connection.execute(
                "UPDATE workflow_automation_tasks SET status = 'queued', updated_at = ?1 WHERE status = 'running'", {now_ms});
        },
        kWorkflowAutomationLockPoisoned);
}

AppResult<std::vector<WorkflowAutomationTaskRow>> WorkflowAutomationRepository::list_all() const
{
    // The reverse of the claim order: the row claimed next is the last queued one in this list,
    // ties aside.
    auto const sql = select_rows("ORDER BY created_at DESC");
    return m_database.read_statement(
        [&](Connection& connection) { return connection.query_rows(sql, {}, map_row); }, kWorkflowAutomationLockPoisoned);
}

AppResult<std::optional<WorkflowAutomationTaskRow>> WorkflowAutomationRepository::get_by_id(std::string_view id) const
{
    // An unknown id is a success with an empty optional, not an error.
    auto const sql = select_rows("WHERE id = ?1");
    return m_database.read_statement(
        [&](Connection& connection) { return connection.query_optional_row(sql, {id}, map_row); }, kWorkflowAutomationLockPoisoned);
}

} // namespace velmora::infra::db
