/*
 * Stores tasks as rows of one SQLite table and reads them back as Task values. Reads prepare SQL
 * on a connection lent by m_database and turn rows into tasks through map_task_row; the list reads
 * skip a row that fails to map, while the lookup by id does not. Roots and children share the
 * table: a null parent_id marks a root, and child counts and the rolled-up state of a group are
 * worked out from the child rows. Updates stamp updated_at, and writes that span several rows run
 * in one transaction. Nothing here rolls a child's change up into its root unless
 * update_parent_aggregation is called.
 */
#include "infra/db/task_repository.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/base/unicode_case.h"
#include "infra/app_log.h"
#include "infra/db/task_row.h"
#include "infra/json/strict_json.h"

namespace velmora::infra::db {

using core::AppResult;
using core::Task;
using core::TaskStatus;

namespace {

// The placeholders take the task id and the mapping error, in that order. The text goes through
// fmt::runtime, so a mismatch with the arguments shows up only when the line is logged.
constexpr std::string_view kWarnUnreadableTaskRow = "skipped task {} whose row cannot be read: {}";

// Ids bound per statement of the child summary; SQLite's own parameter limit
// caps it further.
constexpr int kChildSummaryChunk = 500;

// Up to this many matching rows, a status filter reads through the status
// index and sorts; above it, walking the created_at index finds a page sooner.
constexpr std::int64_t kRareStatusRows = 2000;

// Puts the shared column list in front of the caller's tail, so that column positions agree with
// what map_task_row and the id lookup in readable_task expect. The tail becomes SQL text as it
// stands; values belong in bound parameters.
std::string select_tasks(std::string_view tail) { return fmt::format("SELECT {} FROM tasks {}", kTaskColumns, tail); }

// A row that cannot be read back (stored by an older build, edited by hand)
// is logged and left out, so one bad row never hides every other task.
std::optional<Task> readable_task(Row const& row)
{
    auto task = map_task_row(row);
    if (task)
        return std::move(*task);
    // Column 0 is the id. If even that cannot be read as text, the line is logged with an empty
    // id.
    app_log::warn(app_log::kTargetDb, fmt::runtime(kWarnUnreadableTaskRow), row.text(0).value_or(""), task.error().message);
    return std::nullopt;
}

// The list may grow by less than the number of rows stepped through, so code that pages has to
// count rows, not tasks.
void append_readable_task(std::vector<Task>& tasks, Row const& row)
{
    if (auto task = readable_task(row))
        tasks.push_back(std::move(*task));
}

// Runs one statement to its end and keeps the tasks in row order. An unreadable row is only
// skipped, but a failure of the statement itself drops what was gathered and is returned.
AppResult<std::vector<Task>> query_tasks(Connection& connection, std::string_view sql, SqlParams params = {})
{
    std::vector<Task> tasks;
    TRY_VOID(connection.for_each_row(sql, params, [&](Row const& row) { append_readable_task(tasks, row); }));
    return tasks;
}

// For SQL with plain `?` marks: params[0] goes to mark 1, params[1] to mark 2, since SQLite
// numbers parameters from 1. The values must therefore be listed in the order in which their marks
// appear in the text.
AppResult<Statement> prepare_with(Connection& connection, std::string_view sql, std::vector<SqlParam> const& params)
{
    auto statement = TRY(connection.prepare(sql));
    for (std::size_t i = 0; i < params.size(); ++i)
        TRY_VOID(statement.bind(static_cast<int>(i + 1), params[i]));
    return statement;
}

// An absent value stays absent instead of turning into JSON text, while a JSON null that is
// present is still serialised.
std::optional<std::string> optional_json_text(std::optional<nlohmann::json> const& value)
{
    if (!value)
        return std::nullopt;
    return core::compact_json(*value);
}

// Placeholders ?1 to ?17 match the column list and the argument list purely by position, so a new
// column has to be added at the same place in all three. The JSON columns arrive as finished text.
AppResult<void> insert_row(Connection& connection, Task const& task, std::string const& input_text,
    std::optional<std::string> const& output_text, std::optional<std::string> const& cloud_result_text)
{
    // SQLite stores reals as 8-byte doubles, so the float is widened here. A task without progress
    // keeps an empty optional rather than becoming 0.
    std::optional<double> progress;
    if (task.progress)
        progress = static_cast<double>(*task.progress);
    TRY(connection.execute(
        "INSERT INTO tasks (id, product_type, product_version, product_name, file_path, points_spent, executor_type, status, "
        "input_json, output_json, progress, error, created_at, updated_at, cloud_result, parent_id, task_role) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
        {task.id, task.product_type, task.product_version, task.product_name, task.file_path, task.points_spent,
            core::executor_type_text(task.executor_type), core::task_status_text(task.status), input_text, output_text, progress,
            task.error, task.created_at, task.updated_at, cloud_result_text, task.parent_id, core::task_role_text(task.task_role)}));
    return {};
}

// Clears an earlier error along with writing the new state. The number of changed rows is not
// looked at, so an id that matches no row still returns success. The caller passes `now`, which
// lets a batch share one timestamp.
AppResult<void> write_snapshot(
    Connection& connection, std::string_view task_id, TaskStatus status, float progress, std::string const& output_text, std::int64_t now)
{
    TRY(connection.execute("UPDATE tasks SET status = ?1, progress = ?2, output_json = ?3, error = NULL, updated_at = ?4 WHERE id = ?5",
        {core::task_status_text(status), static_cast<double>(progress), output_text, now, task_id}));
    return {};
}

// The JSON fields of one task as text, made before the connection is asked for and then bound by
// insert_row.
struct SerialisedTask {
    std::string input;
    std::optional<std::string> output;
    std::optional<std::string> cloud_result;
};

SerialisedTask serialise(Task const& task)
{
    return {core::compact_json(task.input), optional_json_text(task.output), optional_json_text(task.cloud_result)};
}

// Decides whether list_tasks_filtered_page applies its status filter: a text that is no known
// status switches the filter off instead of matching no rows.
bool is_status_text(std::string_view text) { return core::parse_task_status(text).has_value(); }

// Per parent: children, successful ones, failed ones; `children` is the
// FROM clause that selects the child rows.
std::string child_summary_sql(std::string_view children)
{
    // A child in any other status counts in the total alone: children that are success, failed and
    // running give 3, 1, 1. A parent without children gets no row at all, so callers see a missing
    // entry, not zeros.
    return fmt::format("SELECT parent_id, COUNT(*) AS total, COALESCE(SUM(CASE WHEN status = 'success' THEN 1 ELSE 0 END), 0) AS success, "
                       "COALESCE(SUM(CASE WHEN status = 'failed' THEN 1 ELSE 0 END), 0) AS failed FROM {} GROUP BY parent_id",
        children);
}

// Relies on the column order of child_summary_sql: parent id, total, success, failed. It adds to
// `found` without clearing it, so several statements can fill one map.
AppResult<void> read_child_summaries(Statement& statement, ChildSummaries& found)
{
    while (TRY(statement.step())) {
        auto const row = statement.row();
        // SQLite counts in 64 bits while the summary holds 32-bit numbers; a count that does not
        // fit becomes an error instead of being cut off.
        auto const narrow = [&](int index) -> AppResult<std::int32_t> {
            auto const value = TRY(row.int64(index));
            if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
                return core::app_error(std::string(kIntegerOutOfRange));
            return static_cast<std::int32_t>(value);
        };
        found[TRY(row.text(0))] = core::ChildSummary {TRY(narrow(1)), TRY(narrow(2)), TRY(narrow(3))};
    }
    return {};
}

} // namespace

// The visitor used here always succeeds, so an error comes from the walk itself, and the tasks
// gathered up to then are dropped.
AppResult<std::vector<Task>> collect_tasks(TaskWalk const& walk)
{
    std::vector<Task> tasks;
    TRY_VOID(walk([&](Task&& task) -> AppResult<void> {
        tasks.push_back(std::move(task));
        return {};
    }));
    return tasks;
}

// Holds every readable root in memory at once; for_each_root_task hands them over one by one.
AppResult<std::vector<Task>> TaskRepository::list_tasks() const
{
    return collect_tasks([this](TaskVisitor const& visit) { return for_each_root_task(visit); });
}

// Passes each readable root to `visit`, newest first. An error from `visit` ends the walk and is
// returned. The visitor runs while the statement is still open, so slow work in it keeps the read
// going. The unary plus in `+parent_id` stops SQLite from using an index for that test, which
// leaves the created_at index as the way to get the order.
AppResult<void> TaskRepository::for_each_root_task(TaskVisitor const& visit) const
{
    // Walking the created_at index gives the order without sorting every row.
    auto const sql = select_tasks("WHERE +parent_id IS NULL ORDER BY created_at DESC");
    return m_database.read([&](Connection& connection) -> AppResult<void> {
        auto statement = TRY(connection.prepare(sql));
        while (TRY(statement.step())) {
            if (auto task = readable_task(statement.row()))
                TRY_VOID(visit(std::move(*task)));
        }
        return {};
    });
}

// Pages by remembering the last row instead of an offset, so later pages do not step over the
// earlier ones again. `next` is set only when the row count reaches `limit`. If the last page
// happens to be exactly full, the caller therefore gets one more page, which is empty.
AppResult<RootTaskPage> TaskRepository::root_tasks_page(std::optional<RootTaskCursor> const& after, std::uint64_t limit) const
{
    // The created_at index holds ties in row id order: the walk of
    // `for_each_root_task`, resumed after a row.
    static auto const first_sql
        = fmt::format("SELECT {}, rowid FROM tasks WHERE +parent_id IS NULL ORDER BY created_at DESC, rowid ASC LIMIT ?1", kTaskColumns);
    // `created_at <= ?2` limits the range to walk, and the NOT removes rows of the same time that
    // were already passed. After a page that ended at created_at 100, rowid 5, the rows (100, 4)
    // and (100, 5) are left out, while (100, 6) and (99, 1) follow.
    static auto const next_sql = fmt::format("SELECT {}, rowid FROM tasks WHERE +parent_id IS NULL AND created_at <= ?2 AND "
                                             "NOT (created_at = ?2 AND rowid <= ?3) ORDER BY created_at DESC, rowid ASC LIMIT ?1",
        kTaskColumns);
    // Of created_at in kTaskColumns, and of the row id after them.
    constexpr int kCreatedAtColumn = 12;
    // kTaskColumns fills positions 0 to 16, so the appended rowid sits at 17. Check both numbers
    // whenever a column is added or moved there.
    constexpr int kRowIdColumn = 17;
    return m_database.read_statement([&](Connection& connection) -> AppResult<RootTaskPage> {
        auto statement = TRY(connection.prepare(after ? next_sql : first_sql));
        // The limit is ?1 in both texts. ?2 and ?3 exist only in next_sql, and binding them on
        // first_sql would fail, hence the test on `after`.
        TRY_VOID(statement.bind(1, limit));
        if (after) {
            // Binds the value just as SQLite held it, type included, so the comparison follows the
            // index order even where created_at is not stored as an integer.
            if (sqlite3_bind_value(statement.handle(), 2, after->created_at.get()) != SQLITE_OK)
                return core::app_error(sqlite3_errmsg(connection.handle()));
            TRY_VOID(statement.bind(3, after->row_id));
        }
        RootTaskPage page;
        // Counts rows stepped through, readable or not. With limit 3 and one unreadable row the
        // page holds 2 tasks but is still full and gets a cursor; counting tasks would end the
        // walk too early.
        std::uint64_t rows = 0;
        while (TRY(statement.step())) {
            append_readable_task(page.tasks, statement.row());
            // A full page: the walk goes on after its last row.
            if (++rows < limit)
                continue;
            // The column value belongs to the statement and is valid only until it steps again or
            // is finalised, so a cursor that outlives this call needs a copy of its own.
            auto* created_at = sqlite3_value_dup(sqlite3_column_value(statement.handle(), kCreatedAtColumn));
            if (!created_at)
                return core::app_error(sqlite3_errstr(SQLITE_NOMEM));
            // Copies of the cursor share one value, which is freed with the last of them.
            // sqlite3_value_free takes a non-const pointer, hence the cast.
            auto const free_value = [](sqlite3_value const* value) { sqlite3_value_free(const_cast<sqlite3_value*>(value)); };
            page.next = RootTaskCursor {
                std::shared_ptr<sqlite3_value const>(created_at, free_value), sqlite3_column_int64(statement.handle(), kRowIdColumn)};
        }
        return page;
    });
}

// A limit of 0 answers without touching the database, and a larger one is cut to
// kTaskListLimitCap.
AppResult<std::vector<Task>> TaskRepository::list_tasks_recent(std::uint64_t limit) const
{
    if (limit == 0)
        return std::vector<Task> {};
    auto const capped = std::min(limit, kTaskListLimitCap);
    auto const sql = select_tasks("WHERE +parent_id IS NULL ORDER BY created_at DESC LIMIT ?1");
    return m_database.read_statement([&](Connection& connection) { return query_tasks(connection, sql, {capped}); });
}

// Children come oldest first, the reverse of the root lists. An unknown parent gives an empty
// list, not an error.
AppResult<std::vector<Task>> TaskRepository::list_task_children(std::string_view parent_id) const
{
    auto const sql = select_tasks("WHERE parent_id = ?1 ORDER BY created_at ASC");
    return m_database.read_statement([&](Connection& connection) { return query_tasks(connection, sql, {parent_id}); });
}

// Returns one page of matching roots and the total of all of them. Conditions and their values are
// collected first, in the same order; then the totals are counted or recalled, and the number of
// matching rows decides how the page query may use the indexes. A limit of 0 returns a default
// result without counting anything.
AppResult<TaskPageResult> TaskRepository::list_tasks_filtered_page(TaskPageQuery const& query) const
{
    if (query.limit == 0)
        return TaskPageResult {};
    auto const limit = std::min(query.limit, kTaskListLimitCap);

    // The filters after the status one; the texts bound below live here for
    // the whole call.
    std::vector<std::string> filters;
    std::vector<SqlParam> params;
    // When the status is used, its value is the first in `params`, and `conditions` puts its text
    // first to match.
    bool const by_status = query.status && is_status_text(*query.status);
    if (by_status)
        params.emplace_back(*query.status);
    // Both time bounds are inclusive, so equal bounds match the tasks created at exactly that
    // time.
    if (query.created_from_ms) {
        filters.emplace_back("created_at >= ?");
        params.emplace_back(*query.created_from_ms);
    }
    if (query.created_to_ms) {
        filters.emplace_back("created_at <= ?");
        params.emplace_back(*query.created_to_ms);
    }
    std::string pattern;
    bool has_text = false;
    if (query.text_query) {
        // A search text of nothing but white space counts as no text filter.
        auto const trimmed = core::trim_unicode(*query.text_query);
        if (!trimmed.empty()) {
            // LIKE folds ASCII case itself, as LOWER would; other characters
            // compare as they are either way.
            pattern = fmt::format("%{}%", core::unicode_lowercase(trimmed));
            filters.emplace_back("(file_path LIKE ? OR COALESCE(product_name,'') LIKE ? OR input_json LIKE ?)");
            params.emplace_back(pattern);
            params.emplace_back(pattern);
            params.emplace_back(pattern);
            has_text = true;
        }
    }
    // The filters joined with AND; `status_column` is "+status" where the
    // status index must not be used.
    auto const conditions = [&](std::string_view status_column) {
        // Works on a copy, so it can be called with either spelling of the column. A status and a
        // lower time bound give `+status = ? AND created_at >= ?`; no filters give an empty
        // string, which callers must not put after WHERE.
        auto all = filters;
        if (by_status)
            all.insert(all.begin(), fmt::format("{} = ?", status_column));
        return fmt::format("{}", fmt::join(all, " AND "));
    };
    // For text that already has a WHERE condition: adds the leading AND only if something follows
    // it.
    auto const and_conditions = [&](std::string_view status_column) {
        auto const joined = conditions(status_column);
        return joined.empty() ? joined : " AND " + joined;
    };

    return m_database.read([&](Connection& connection) -> AppResult<TaskPageResult> {
        TaskPageResult result;
        auto const count_of = [&](std::string const& sql, std::vector<SqlParam> const& bound) -> AppResult<std::int64_t> {
            auto statement = TRY(prepare_with(connection, sql, bound));
            return TRY(statement.step()) ? statement.row().int64(0) : std::int64_t {0};
        };
        auto const roots_sql = fmt::format("SELECT COUNT(*) FROM tasks WHERE +parent_id IS NULL{}", and_conditions("status"));
        // The roots that match, and the rows that match (children included)
        // when that count was needed; a page polled again over a quiet store
        // gets them from memory.
        struct Totals {
            std::int64_t roots = 0;
            // Stays 0 under a text filter, where it is not counted; the choice of index below
            // tests has_text first and so does not depend on it.
            std::int64_t matching = 0;
        };
        auto const optional_text = [](auto const& value) { return value ? fmt::format("{}", *value) : std::string(); };
        // Holds the filters that change the counts but neither limit nor offset, so the pages of
        // one query share their totals. The search text comes last because it may itself contain
        // line breaks, which could otherwise blur the fields after it.
        auto const totals_key = fmt::format("task page totals\n{}\n{}\n{}\n{}", by_status ? *query.status : "",
            optional_text(query.created_from_ms), optional_text(query.created_to_ms), pattern);
        auto const totals = TRY(connection.remembered(totals_key, [&](Connection&) -> AppResult<Totals> {
            // Matching rows, children included: one index answers it without a
            // text filter. The roots among them are read one by one when that is
            // cheaper than reading every child (matching rows minus children).
            if (has_text)
                return Totals {TRY(count_of(roots_sql, params)), 0};
            auto const all_conditions = conditions("status");
            auto const matching = TRY(
                count_of(fmt::format("SELECT COUNT(*) FROM tasks{}", all_conditions.empty() ? "" : " WHERE " + all_conditions), params));
            auto const children = TRY(count_of("SELECT COUNT(*) FROM tasks WHERE parent_id IS NOT NULL", {}));
            // With 200 matching rows and 800 children in the store, checking parent_id on the 200
            // is less work than going through the 800. In the opposite case the matching children
            // are counted and subtracted.
            if (matching <= children)
                return Totals {TRY(count_of(roots_sql, params)), matching};
            // INDEXED BY makes SQLite refuse the statement if that index is missing or cannot
            // serve it, instead of choosing another plan. Dropping or renaming the index breaks
            // this query.
            auto const matching_children
                = TRY(count_of(fmt::format("SELECT COUNT(*) FROM tasks INDEXED BY idx_tasks_parent_id_status WHERE parent_id IS NOT NULL{}",
                                   and_conditions("status")),
                    params));
            // A row is either a root or a child, so the difference is the roots: 5000 matching
            // rows with 300 children among them leave 4700.
            return Totals {matching - matching_children, matching};
        }));
        result.total = totals.roots;
        auto const matching = totals.matching;

        // The page walks the created_at index and stops after `limit` rows; a
        // rare status is cheaper to gather through its own index and sort.
        auto const rare_status = by_status && (has_text || matching <= kRareStatusRows);
        // With 1500 rows of the wanted status, plain `status` lets SQLite use the status index;
        // with 5000, `+status` rules it out and leaves the walk by created_at. A text filter takes
        // the first way whatever the number. Without a status filter the choice changes nothing,
        // as no status condition is written.
        auto const page_sql = select_tasks(fmt::format(
            "WHERE +parent_id IS NULL{} ORDER BY created_at DESC LIMIT ? OFFSET ?", and_conditions(rare_status ? "status" : "+status")));
        // The marks for LIMIT and OFFSET stand last in the text, so their values follow those of
        // the filters.
        auto page_params = params;
        page_params.emplace_back(limit);
        page_params.emplace_back(query.offset);
        auto page = TRY(prepare_with(connection, page_sql, page_params));
        // An unreadable row still takes up a place in the page and in the total, so a page may
        // come back short without being the last one.
        while (TRY(page.step()))
            append_readable_task(result.tasks, page.row());
        return result;
    });
}

// Looks up only tasks whose role is GroupRoot. root_ids points at the id strings inside `tasks`,
// so the vector must not be resized or reordered before the query has run.
AppResult<void> TaskRepository::fill_child_summaries(std::vector<Task>& tasks) const
{
    std::vector<std::string const*> root_ids;
    for (auto const& task : tasks) {
        if (task.task_role == core::TaskRole::GroupRoot)
            root_ids.push_back(&task.id);
    }
    if (root_ids.empty())
        return {};

    auto summaries = TRY(m_database.read([&](Connection& connection) -> AppResult<ChildSummaries> {
        // Long lists are split so that no statement exceeds SQLite's parameter limit.
        auto const variable_limit = sqlite3_limit(connection.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
        // Passing -1 to sqlite3_limit reads the limit without changing it. The lower bound of 1
        // keeps the loop advancing even if the limit is 0. With room for 500 parameters, 1200
        // roots take three statements of 500, 500 and 200 ids.
        auto const chunk = static_cast<std::size_t>(std::max(1, std::min(kChildSummaryChunk, variable_limit)));
        ChildSummaries found;
        for (std::size_t start = 0; start < root_ids.size(); start += chunk) {
            auto const end = std::min(root_ids.size(), start + chunk);
            // Marks and values grow in the same loop so that their numbers agree: three ids give
            // `?,?,?` and three params. Splitting the ids does not split a count, because the
            // statement that names a parent counts all its children.
            std::string placeholders;
            std::vector<SqlParam> params;
            for (auto i = start; i < end; ++i) {
                placeholders += i == start ? "?" : ",?";
                params.emplace_back(*root_ids[i]);
            }
            auto statement
                = TRY(prepare_with(connection, child_summary_sql(fmt::format("tasks WHERE parent_id IN ({})", placeholders)), params));
            TRY_VOID(read_child_summaries(statement, found));
        }
        return found;
    }));
    // A root without child rows has no entry, and its `children` field is left as it was.
    for (auto& task : tasks) {
        if (auto it = summaries.find(task.id); it != summaries.end())
            task.children = it->second;
    }
    return {};
}

// Counts the children of every parent at once, where fill_child_summaries asks only about the
// roots it is given. The index keeps the entries of one parent together, so grouping by parent
// needs no sort.
AppResult<ChildSummaries> TaskRepository::all_child_summaries() const
{
    auto const sql = child_summary_sql("tasks INDEXED BY idx_tasks_parent_id_status WHERE parent_id IS NOT NULL");
    return m_database.read_statement([&](Connection& connection) -> AppResult<ChildSummaries> {
        ChildSummaries found;
        auto statement = TRY(connection.prepare(sql));
        TRY_VOID(read_child_summaries(statement, found));
        return found;
    });
}

// With 120 rows of which 20 are children, the first figure is 100 roots. It is not the sum of the
// others: a root with a status not listed here counts only in that first figure. A new status
// needs its own subquery and a field to receive it.
AppResult<TaskSummaryCounts> TaskRepository::task_summary_counts() const
{
    // The roots are every row (counted from the b-tree's pages, not row by
    // row) less the children; each status counts only its own range of the
    // index of parent and status, never grouping rows one by one.
    static constexpr std::string_view kSql
        = "SELECT (SELECT COUNT(*) FROM tasks) - (SELECT COUNT(*) FROM tasks INDEXED BY idx_tasks_parent_id_status WHERE parent_id IS "
          "NOT NULL), "
          "(SELECT COUNT(*) FROM tasks INDEXED BY idx_tasks_parent_id_status WHERE parent_id IS NULL AND status = 'pending'), "
          "(SELECT COUNT(*) FROM tasks INDEXED BY idx_tasks_parent_id_status WHERE parent_id IS NULL AND status = 'queued'), "
          "(SELECT COUNT(*) FROM tasks INDEXED BY idx_tasks_parent_id_status WHERE parent_id IS NULL AND status = 'running'), "
          "(SELECT COUNT(*) FROM tasks INDEXED BY idx_tasks_parent_id_status WHERE parent_id IS NULL AND status = 'success'), "
          "(SELECT COUNT(*) FROM tasks INDEXED BY idx_tasks_parent_id_status WHERE parent_id IS NULL AND status = 'failed'), "
          "(SELECT COUNT(*) FROM tasks INDEXED BY idx_tasks_parent_id_status WHERE parent_id IS NULL AND status = 'canceled'), "
          "(SELECT COUNT(*) FROM tasks INDEXED BY idx_tasks_parent_id_status WHERE parent_id IS NULL AND status = 'partial_success')";
    // The command that polls these keeps its answer over a quiet store.
    return m_database.read_statement([](Connection& connection) {
        return connection.query_row(kSql, {}, [](Row const& row) -> AppResult<TaskSummaryCounts> {
            // Filled by position: all roots, then pending, queued, running, success, failed,
            // canceled, partial_success. The fields of TaskSummaryCounts have to be declared in
            // this order, since swapped counts would still compile.
            return TaskSummaryCounts {TRY(row.int64(0)), TRY(row.int64(1)), TRY(row.int64(2)), TRY(row.int64(3)), TRY(row.int64(4)),
                TRY(row.int64(5)), TRY(row.int64(6)), TRY(row.int64(7))};
        });
    });
}

// Does not map the row, so a task whose contents cannot be read still exists here although the
// lists leave it out.
AppResult<bool> TaskRepository::task_exists(std::string_view task_id) const
{
    return m_database.read_statement([&](Connection& connection) -> AppResult<bool> {
        auto found = TRY(
            connection.query_optional_row("SELECT 1 FROM tasks WHERE id = ?1", {std::string(task_id)}, [](Row const&) { return true; }));
        return found.has_value();
    });
}

// Returns roots and children alike, oldest first, but no group roots: their state is derived from
// their children by update_parent_aggregation.
AppResult<std::vector<Task>> TaskRepository::list_schedulable_tasks() const
{
    auto const sql = select_tasks("WHERE status IN ('pending', 'queued', 'running') AND task_role != 'group_root' ORDER BY created_at ASC");
    return m_database.read_statement([&](Connection& connection) { return query_tasks(connection, sql); });
}

// Names the statuses to leave out, so a task in any other status stays in the list. The least
// recently updated comes first, and since updates here stamp updated_at, a task that was just
// written moves to the back.
AppResult<std::vector<Task>> TaskRepository::list_cloud_tasks_awaiting_remote_poll() const
{
    auto const sql
        = select_tasks("WHERE executor_type = 'cloud' AND status NOT IN ('success', 'failed', 'canceled') ORDER BY updated_at ASC");
    return m_database.read_statement([&](Connection& connection) { return query_tasks(connection, sql); });
}

// Hands the row straight to map_task_row, without the skip and log of readable_task, so a damaged
// row is not passed off as a missing task. An unknown id gives an empty optional.
AppResult<std::optional<Task>> TaskRepository::get_task(std::string_view task_id) const
{
    auto const sql = select_tasks("WHERE id = ?1");
    return m_database.read_statement([&](Connection& connection) { return connection.query_optional_row(sql, {task_id}, map_task_row); });
}

// The JSON is turned into text before the connection is asked for, so a large input does not
// lengthen the time it is held.
AppResult<void> TaskRepository::insert_task(Task const& task) const
{
    auto const texts = serialise(task);
    return m_database.with_connection(
        [&](Connection& connection) { return insert_row(connection, task, texts.input, texts.output, texts.cloud_result); });
}

// One transaction covers the root and its children, so a failed insert does not leave a root with
// only some of them. The parent_id of each child is stored as given and not taken from `root`, so
// the caller must have set it. child_texts[i] belongs to children[i].
AppResult<void> TaskRepository::insert_task_group(Task const& root, std::vector<Task> const& children) const
{
    auto const root_texts = serialise(root);
    std::vector<SerialisedTask> child_texts;
    for (auto const& child : children)
        child_texts.push_back(serialise(child));
    return m_database.with_connection([&](Connection& connection) {
        return connection.transaction([&](Connection& inside) -> AppResult<void> {
            TRY_VOID(insert_row(inside, root, root_texts.input, root_texts.output, root_texts.cloud_result));
            for (std::size_t i = 0; i < children.size(); ++i)
                TRY_VOID(insert_row(inside, children[i], child_texts[i].input, child_texts[i].output, child_texts[i].cloud_result));
            return {};
        });
    });
}

// Leaves progress and error as they are and does not check the current status, so any status can
// replace any other. An unknown id changes nothing and still succeeds.
AppResult<void> TaskRepository::update_task_status(std::string_view task_id, TaskStatus status) const
{
    auto const now = current_time_ms();
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        TRY(connection.execute(
            "UPDATE tasks SET status = ?1, updated_at = ?2 WHERE id = ?3", {core::task_status_text(status), now, task_id}));
        return {};
    });
}

// Unlike update_task_status, this also clears the error, so a task that moves on no longer shows
// an earlier failure.
AppResult<void> TaskRepository::update_task_progress(std::string_view task_id, TaskStatus status, float progress) const
{
    auto const now = current_time_ms();
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        TRY(connection.execute("UPDATE tasks SET status = ?1, progress = ?2, updated_at = ?3, error = NULL WHERE id = ?4",
            {core::task_status_text(status), static_cast<double>(progress), now, task_id}));
        return {};
    });
}

AppResult<void> TaskRepository::update_task_snapshot(
    std::string_view task_id, TaskStatus status, float progress, nlohmann::json const& output) const
{
    auto const now = current_time_ms();
    auto const output_text = core::compact_json(output);
    return m_database.with_connection(
        [&](Connection& connection) { return write_snapshot(connection, task_id, status, progress, output_text, now); });
}

// Writes all the snapshots in one transaction and with one timestamp; the first failure stops the
// batch and undoes it. If an id occurs twice, the later entry wins.
AppResult<void> TaskRepository::update_task_snapshots(std::vector<SnapshotUpdate> const& updates) const
{
    auto const now = current_time_ms();
    std::vector<std::string> output_texts;
    output_texts.reserve(updates.size());
    for (auto const& update : updates)
        output_texts.push_back(core::compact_json(update.output));
    return m_database.with_connection([&](Connection& connection) {
        return connection.transaction([&](Connection& inside) -> AppResult<void> {
            for (std::size_t i = 0; i < updates.size(); ++i)
                TRY_VOID(write_snapshot(inside, updates[i].task_id, updates[i].status, updates[i].progress, output_texts[i], now));
            return {};
        });
    });
}

// Overwrites cloud_result even when none is passed: an absent value replaces the stored one
// instead of keeping it.
AppResult<void> TaskRepository::complete_task(
    std::string_view task_id, nlohmann::json const& output, std::optional<nlohmann::json> const& cloud_result) const
{
    auto const now = current_time_ms();
    auto const output_text = core::compact_json(output);
    auto const cloud_result_text = optional_json_text(cloud_result);
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        TRY(connection.execute("UPDATE tasks SET status = 'success', progress = 1.0, output_json = ?1, cloud_result = ?2, "
                               "error = NULL, updated_at = ?3 WHERE id = ?4",
            {output_text, cloud_result_text, now, task_id}));
        return {};
    });
}

// Progress and any stored output stay as they were at the time of the failure; retry_task is what
// resets them.
AppResult<void> TaskRepository::fail_task(std::string_view task_id, std::string_view error) const
{
    auto const now = current_time_ms();
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        TRY(connection.execute("UPDATE tasks SET status = 'failed', error = ?1, updated_at = ?2 WHERE id = ?3", {error, now, task_id}));
        return {};
    });
}

// Sets the figure rather than adding to it. On a root with children, the next
// update_parent_aggregation replaces it with the sum from the children.
AppResult<void> TaskRepository::set_task_points_spent(std::string_view task_id, std::int32_t points) const
{
    auto const now = current_time_ms();
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        TRY(connection.execute("UPDATE tasks SET points_spent = ?1, updated_at = ?2 WHERE id = ?3", {points, now, task_id}));
        return {};
    });
}

// Changes nothing but the cloud result and the timestamp. As in complete_task, an absent value
// replaces the stored one.
AppResult<void> TaskRepository::update_task_cloud_result(std::string_view task_id, std::optional<nlohmann::json> const& cloud_result) const
{
    auto const now = current_time_ms();
    auto const cloud_result_text = optional_json_text(cloud_result);
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        TRY(connection.execute("UPDATE tasks SET cloud_result = ?1, updated_at = ?2 WHERE id = ?3", {cloud_result_text, now, task_id}));
        return {};
    });
}

// The test on the status is part of the UPDATE, so no other write can slip in between check and
// change. False means either that the id is unknown or that the task was neither failed nor
// canceled. points_spent is kept, and children of the task are not reset with it.
AppResult<bool> TaskRepository::retry_task(std::string_view task_id) const
{
    auto const now = current_time_ms();
    return m_database.with_connection([&](Connection& connection) -> AppResult<bool> {
        auto const changed = TRY(connection.execute(
            "UPDATE tasks SET status = 'pending', progress = 0.0, output_json = NULL, cloud_result = NULL, error = NULL, "
            "updated_at = ?1 WHERE id = ?2 AND status IN ('failed', 'canceled')",
            {now, task_id}));
        return changed > 0;
    });
}

// A task in any other status, such as running or success, is left alone, and the caller is not
// told: the result is the same whether or not a row changed.
AppResult<void> TaskRepository::cancel_task(std::string_view task_id) const
{
    auto const now = current_time_ms();
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        TRY(connection.execute(
            "UPDATE tasks SET status = 'canceled', updated_at = ?1 WHERE id = ?2 AND status IN ('pending', 'queued', 'failed')",
            {now, task_id}));
        return {};
    });
}

AppResult<void> TaskRepository::merge_task_input(std::string_view task_id, nlohmann::json const& patch) const
{
    auto const now = current_time_ms();
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        auto stored_text
            = connection.query_row("SELECT input_json FROM tasks WHERE id = ?1", {task_id}, [](Row const& row) { return row.text(0); });
        if (!stored_text)
            return core::format_error(kTaskNotFoundForInputMerge, task_id);
        // Stored text that does not parse ends the call with an error naming the task, before
        // anything is written.
        auto parsed = json::parse(*stored_text);
        if (!parsed)
            return core::format_error(kInvalidTaskInputJson, task_id, parsed.error().message);
        // The round brackets matter: with braces, nlohmann::json can wrap the value in a
        // one-element array, and the object test below would then fail.
        nlohmann::json stored(parsed->to_sorted_nlohmann());
        // The merge is shallow: stored {"a":1,"b":{"x":1}} with patch {"b":{"y":2}} gives
        // {"a":1,"b":{"y":2}}. If either side is not an object, the stored value stays, though the
        // row is still written with a new updated_at.
        if (stored.is_object() && patch.is_object()) {
            for (auto const& [key, value] : patch.items())
                stored[key] = value;
        }
        auto const merged_text = core::compact_json(stored);
        TRY(connection.execute("UPDATE tasks SET input_json = ?1, updated_at = ?2 WHERE id = ?3", {merged_text, now, task_id}));
        return {};
    });
}

// Recomputes the status, progress and points of a root from its children as they are stored now,
// so it has to run after the child's own change was written. `roll_up` turns the list of child
// statuses into the status and progress.
AppResult<void> TaskRepository::update_parent_aggregation(std::string_view root_id, core::GroupRollUpRule roll_up) const
{
    auto const now = current_time_ms();
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        auto const statuses = TRY(
            connection.query_rows("SELECT status FROM tasks WHERE parent_id = ?1", {root_id}, [](Row const& row) { return row.text(0); }));
        // A task without children keeps its own state; there is nothing to derive it from.
        if (statuses.empty())
            return {};
        auto const aggregate = roll_up(statuses);
        // Only successful children add points: 5 for a success, 3 for a failure and 4 for a
        // success give 9. SUM over no rows is NULL, which COALESCE turns into 0.
        auto const points_sum
            = TRY(connection.query_row("SELECT COALESCE(SUM(points_spent), 0) FROM tasks WHERE parent_id = ?1 AND status = 'success'",
                {root_id}, [](Row const& row) { return row.int64(0); }));
        // The sum is taken in 64 bits, while points are set elsewhere as 32-bit numbers. A sum too
        // large for that is stored as the 32-bit maximum, 2147483647.
        auto const fits = points_sum >= std::numeric_limits<std::int32_t>::min() && points_sum <= std::numeric_limits<std::int32_t>::max();
        auto const points = fits ? points_sum : std::int64_t {std::numeric_limits<std::int32_t>::max()};
        TRY(connection.execute("UPDATE tasks SET status = ?1, progress = ?2, points_spent = ?3, updated_at = ?4 WHERE id = ?5",
            {core::task_status_text(aggregate.status), aggregate.progress, points, now, root_id}));
        return {};
    });
}

} // namespace velmora::infra::db
