/*
 * Answers the task list, page and summary queries with straightforward SQL over root tasks, those
 * without a parent. Statements are built as text with placeholders, bound in order, and their rows
 * mapped to tasks by the same mapper and column list the database layer provides.
 */
#include "support/plain_task_queries.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/base/unicode_case.h"
#include "infra/db/task_row.h"

namespace velmora::testing {

using core::AppResult;
using infra::db::Connection;
using infra::db::SqlParam;

namespace {

AppResult<infra::db::Statement> prepare(Connection& connection, std::string const& sql, std::vector<SqlParam> const& params)
{
    auto statement = TRY(connection.prepare(sql));
    // SQLite numbers parameters from 1, so `params[0]` goes to the first placeholder.
    for (std::size_t i = 0; i < params.size(); ++i)
        TRY_VOID(statement.bind(static_cast<int>(i + 1), params[i]));
    return statement;
}

// Steps the statement to its end, so the tasks keep the order the SQL gave them.
AppResult<std::vector<core::Task>> read_tasks(infra::db::Statement& statement)
{
    std::vector<core::Task> tasks;
    while (TRY(statement.step()))
        tasks.push_back(TRY(infra::db::map_task_row(statement.row())));
    return tasks;
}

} // namespace

AppResult<std::vector<core::Task>> plain_root_tasks(Connection& connection)
{
    auto statement = TRY(prepare(
        connection, fmt::format("SELECT {} FROM tasks WHERE parent_id IS NULL ORDER BY created_at DESC", infra::db::kTaskColumns), {}));
    return read_tasks(statement);
}

AppResult<PlainPage> plain_task_page(Connection& connection, infra::db::TaskPageQuery const& query)
{
    // A zero limit returns before any query runs, so the total is 0 too, even when tasks would
    // match.
    if (query.limit == 0)
        return PlainPage {};
    std::string condition = "WHERE parent_id IS NULL";
    std::vector<SqlParam> params;
    // A status that does not parse adds no condition: the page then covers tasks of every status
    // instead of coming back empty.
    if (query.status && core::parse_task_status(*query.status)) {
        condition += " AND status = ?";
        params.emplace_back(*query.status);
    }
    // Both time bounds are inclusive, so equal bounds select the tasks created in exactly that
    // millisecond.
    if (query.created_from_ms) {
        condition += " AND created_at >= ?";
        params.emplace_back(*query.created_from_ms);
    }
    if (query.created_to_ms) {
        condition += " AND created_at <= ?";
        params.emplace_back(*query.created_to_ms);
    }
    std::string pattern;
    // Text that is blank after trimming does not filter. Otherwise " Mug " becomes "%mug%",
    // matched anywhere in the path, product name or input JSON; the pattern is bound three times,
    // once for each placeholder.
    if (query.text_query && !core::trim_unicode(*query.text_query).empty()) {
        pattern = fmt::format("%{}%", core::unicode_lowercase(core::trim_unicode(*query.text_query)));
        condition += " AND (LOWER(file_path) LIKE ? OR LOWER(COALESCE(product_name,'')) LIKE ? OR LOWER(input_json) LIKE ?)";
        params.insert(params.end(), 3, SqlParam(pattern));
    }
    PlainPage page;
    // The count must run before the limit and offset are added to `params`, since its SQL has
    // placeholders for the filters only. The total therefore covers all matches, not just this
    // page.
    auto count = TRY(prepare(connection, fmt::format("SELECT COUNT(*) FROM tasks {}", condition), params));
    if (TRY(count.step()))
        page.total = TRY(count.row().int64(0));
    // Limit first, then offset, as their placeholders stand in the SQL below. A limit above the
    // cap is lowered to it without an error.
    params.emplace_back(std::min(query.limit, infra::db::kTaskListLimitCap));
    params.emplace_back(query.offset);
    auto rows = TRY(prepare(connection,
        fmt::format("SELECT {} FROM tasks {} ORDER BY created_at DESC LIMIT ? OFFSET ?", infra::db::kTaskColumns, condition), params));
    page.tasks = TRY(read_tasks(rows));
    return page;
}

AppResult<infra::db::TaskSummaryCounts> plain_summary_counts(Connection& connection)
{
    // Over no rows SUM yields NULL while COUNT yields 0, so COALESCE keeps the sums readable as
    // integers on an empty table.
    static constexpr std::string_view kSql = "SELECT COUNT(*), "
                                             "COALESCE(SUM(CASE WHEN status = 'pending' THEN 1 ELSE 0 END), 0), "
                                             "COALESCE(SUM(CASE WHEN status = 'queued' THEN 1 ELSE 0 END), 0), "
                                             "COALESCE(SUM(CASE WHEN status = 'running' THEN 1 ELSE 0 END), 0), "
                                             "COALESCE(SUM(CASE WHEN status = 'success' THEN 1 ELSE 0 END), 0), "
                                             "COALESCE(SUM(CASE WHEN status = 'failed' THEN 1 ELSE 0 END), 0), "
                                             "COALESCE(SUM(CASE WHEN status = 'canceled' THEN 1 ELSE 0 END), 0), "
                                             "COALESCE(SUM(CASE WHEN status = 'partial_success' THEN 1 ELSE 0 END), 0) "
                                             "FROM tasks WHERE parent_id IS NULL";
    return connection.query_row(kSql, {}, [](infra::db::Row const& row) -> AppResult<infra::db::TaskSummaryCounts> {
        // The struct is filled by position: the SELECT columns and the fields of TaskSummaryCounts
        // must stay in the same order.
        return infra::db::TaskSummaryCounts {TRY(row.int64(0)), TRY(row.int64(1)), TRY(row.int64(2)), TRY(row.int64(3)), TRY(row.int64(4)),
            TRY(row.int64(5)), TRY(row.int64(6)), TRY(row.int64(7))};
    });
}

} // namespace velmora::testing
