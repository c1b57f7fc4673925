/*
 * Runs Connection, Statement and Row against the real SQLite library and checks values, exact
 * error texts and how statements are reused. Except where a test opens a path itself, it starts
 * from memory_database(), a private database with the rows 'a' and 'b', so tests share no rows.
 * Connections keep prepared statements by their SQL text, and the reuse tests read SQLite's own
 * run counter through runs_of(). Such tests must therefore repeat a query's text exactly. The
 * remembered-read test uses three connections to one file instead, because it depends on commits
 * made elsewhere.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <fmt/format.h>
#include <sqlite3.h>

#include "infra/db/sqlite.h"
#include "support/temp_dir.h"

namespace velmora::infra::db {
namespace {

// Later tests rely on details of these rows: 'a' has a NULL note, and the ratio of 'b' is written
// as the integer 2. The checks are EXPECT because ASSERT cannot be used in a function that returns
// a value.
Connection memory_database()
{
    auto connection = Connection::open_in_memory();
    EXPECT_TRUE(connection.has_value());
    auto created = connection->exec("CREATE TABLE items (id TEXT PRIMARY KEY, count INTEGER, ratio REAL, note TEXT);"
                                    "INSERT INTO items VALUES ('a', 1, 0.5, NULL);"
                                    "INSERT INTO items VALUES ('b', 2, 2, 'two');");
    EXPECT_TRUE(created.has_value());
    return std::move(connection).value();
}

// The statistics would take a process-wide lock around every allocation.
TEST(Sqlite, connections_keep_no_memory_statistics)
{
    auto connection = memory_database();
    auto rows = connection.query_rows("SELECT note FROM items", {}, [](Row const& row) { return row.optional_text(0); });
    ASSERT_TRUE(rows.has_value());
    // Both counters belong to the whole process. With statistics on, the open database and its
    // query would leave them above zero. The argument 0 reads the high-water mark without
    // resetting it.
    EXPECT_EQ(sqlite3_memory_used(), 0);
    EXPECT_EQ(sqlite3_memory_highwater(0), 0);
}

TEST(Sqlite, query_row_without_rows_reports_the_library_text)
{
    auto connection = memory_database();
    auto result = connection.query_row("SELECT id FROM items WHERE id = ?1", {"zzz"}, [](Row const& row) { return row.text(0); });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Query returned no rows");
}

// Same query as in the test above, but here no row is a normal answer: the result succeeds and the
// optional inside it is empty. A caller can thus tell a missing row from a failed query.
TEST(Sqlite, query_optional_row_without_rows_is_none)
{
    auto connection = memory_database();
    auto result = connection.query_optional_row("SELECT id FROM items WHERE id = ?1", {"zzz"}, [](Row const& row) { return row.text(0); });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
}

TEST(Sqlite, failed_statement_carries_sqlite_text_without_prefix)
{
    auto connection = memory_database();
    // This fails while the statement is compiled, before anything runs.
    auto prepared = connection.prepare("SELECT * FROM missing_table");
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().message, "no such table: missing_table");

    // This compiles and fails when run, because memory_database() has already inserted the key
    // 'a'.
    auto executed = connection.execute("INSERT INTO items (id) VALUES ('a')");
    ASSERT_FALSE(executed.has_value());
    EXPECT_EQ(executed.error().message, "UNIQUE constraint failed: items.id");

    // The script's first statement succeeds, so the error returned is that of the second: t has
    // only the column x.
    auto script = connection.exec("CREATE TABLE t (x); SELECT nope FROM t;");
    ASSERT_FALSE(script.has_value());
    EXPECT_EQ(script.error().message, "no such column: nope");
}

TEST(Sqlite, readers_are_strict_about_column_types)
{
    auto connection = memory_database();
    // SQLite itself would convert the integer 1 to the text "1". The reader refuses instead and
    // names the found type, the index and the column.
    auto as_text = connection.query_row("SELECT count FROM items WHERE id = 'a'", {}, [](Row const& row) { return row.text(0); });
    ASSERT_FALSE(as_text.has_value());
    EXPECT_EQ(as_text.error().message, "Invalid column type Integer at index: 0, name: count");

    // A NULL is an error for text(), while optional_text() below turns the same column into an
    // empty optional.
    auto null_text = connection.query_row("SELECT note FROM items WHERE id = 'a'", {}, [](Row const& row) { return row.text(0); });
    ASSERT_FALSE(null_text.has_value());
    EXPECT_EQ(null_text.error().message, "Invalid column type Null at index: 0, name: note");

    auto optional_note
        = connection.query_row("SELECT note FROM items WHERE id = 'a'", {}, [](Row const& row) { return row.optional_text(0); });
    ASSERT_TRUE(optional_note.has_value());
    EXPECT_EQ(*optional_note, std::nullopt);

    // An INTEGER stored in a REAL column reads as a real.
    auto ratio = connection.query_row("SELECT ratio FROM items WHERE id = 'b'", {}, [](Row const& row) { return row.real(0); });
    ASSERT_TRUE(ratio.has_value());
    EXPECT_DOUBLE_EQ(*ratio, 2.0);

    // The query has one column, so 0 is the only valid index. SQLite leaves the result for other
    // indexes undefined, so the reader has to check the index itself.
    auto out_of_range = connection.query_row("SELECT id FROM items", {}, [](Row const& row) { return row.text(3); });
    ASSERT_FALSE(out_of_range.has_value());
    EXPECT_EQ(out_of_range.error().message, "Invalid column index: 3");
}

TEST(Sqlite, binds_every_kind_of_parameter)
{
    auto connection = memory_database();
    std::optional<std::string> note = "three";
    // An empty optional binds as NULL, whatever its value type; is_null(0) below confirms it.
    std::optional<std::int64_t> no_count;
    auto inserted = connection.execute("INSERT INTO items VALUES (?1, ?2, ?3, ?4)", {"c", no_count, 1.25, note});
    ASSERT_TRUE(inserted.has_value());
    EXPECT_EQ(*inserted, 1u);

    // A default string_view has a null data pointer, and sqlite3_bind_text turns a null pointer
    // into NULL. The insert would not reveal that, since SQLite allows NULL in a TEXT primary key,
    // so the types are asked for below. The count of 7 serves to find the row again.
    auto empty
        = connection.execute("INSERT INTO items VALUES (?1, ?2, ?3, ?4)", {std::string_view(), std::size_t {7}, nullptr, std::string()});
    ASSERT_TRUE(empty.has_value());
    // An empty text stays a text, never NULL.
    auto note_type = connection.query_row("SELECT typeof(id), typeof(note), count FROM items WHERE count = 7", {},
        [](Row const& row) -> AppResult<std::string> { return TRY(row.text(0)) + "/" + TRY(row.text(1)); });
    ASSERT_TRUE(note_type.has_value()) << note_type.error().message;
    EXPECT_EQ(*note_type, "text/text");

    // TRY returns the error from the lambda early, so the lambda needs its return type spelled
    // out.
    auto row
        = connection.query_row("SELECT count, ratio, note FROM items WHERE id = 'c'", {}, [](Row const& row) -> AppResult<std::string> {
              EXPECT_TRUE(row.is_null(0));
              EXPECT_DOUBLE_EQ(TRY(row.real(1)), 1.25);
              return TRY(row.text(2));
          });
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(*row, "three");
}

TEST(Sqlite, unsigned_beyond_int64_is_refused)
{
    auto connection = memory_database();
    // 1 << 63 is 9223372036854775808, one more than the largest signed 64-bit integer. It is
    // refused rather than stored as a negative number.
    auto result = connection.execute("UPDATE items SET count = ?1", {std::uint64_t {1} << 63});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, kIntegerOutOfRange);
}

TEST(Sqlite, wrong_parameter_count_is_an_error)
{
    auto connection = memory_database();
    // SQLite treats an unbound parameter as NULL. Here id = NULL would match no row and the update
    // would quietly do nothing, so the count is checked instead.
    auto result = connection.execute("UPDATE items SET count = ?1 WHERE id = ?2", {1});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Wrong number of parameters passed to query. Got 1, needed 2");
}

TEST(Sqlite, execute_refuses_statements_that_return_rows)
{
    auto connection = memory_database();
    // A query run through execute() is an error, so rows cannot be dropped unnoticed.
    auto result = connection.execute("SELECT id FROM items");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, kExecuteReturnedResults);
}

TEST(Sqlite, changes_counts_the_latest_statement)
{
    auto connection = memory_database();
    auto updated = connection.execute("UPDATE items SET count = count + 1");
    ASSERT_TRUE(updated.has_value());
    // The update touches both rows. A running total would be 4, as it would include the two
    // inserts of memory_database().
    EXPECT_EQ(*updated, 2u);
    EXPECT_EQ(connection.changes(), 2u);
}

TEST(Sqlite, statement_reset_reruns_with_new_bindings)
{
    auto connection = memory_database();
    auto statement = connection.prepare("SELECT count FROM items WHERE id = ?1");
    ASSERT_TRUE(statement.has_value());
    std::vector<std::int64_t> counts;
    // SQLite refuses to bind while a statement is in the middle of its rows, so each round has to
    // end with reset(). Parameters are numbered from 1, columns from 0.
    for (auto id : {"a", "b"}) {
        ASSERT_TRUE(statement->bind(1, id).has_value());
        ASSERT_TRUE(statement->step().value());
        counts.push_back(statement->row().int64(0).value());
        statement->reset();
    }
    EXPECT_EQ(counts, (std::vector<std::int64_t> {1, 2}));
}

TEST(Sqlite, for_each_row_and_query_rows_walk_in_order)
{
    auto connection = memory_database();
    std::vector<std::string> seen;
    auto walked
        = connection.for_each_row("SELECT id FROM items ORDER BY id", {}, [&](Row const& row) { seen.push_back(row.text(0).value()); });
    ASSERT_TRUE(walked.has_value());
    EXPECT_EQ(seen, (std::vector<std::string> {"a", "b"}));

    // The descending order gives 2 before 1, so the rows come as the SQL orders them and not as
    // they were inserted.
    auto counts = connection.query_rows("SELECT count FROM items ORDER BY id DESC", {}, [](Row const& row) { return row.int64(0); });
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(*counts, (std::vector<std::int64_t> {2, 1}));
}

TEST(Sqlite, transaction_rolls_back_on_error)
{
    auto connection = memory_database();
    // The delete succeeds and the error comes after it, so the two rows found below prove that
    // finished work was undone.
    auto result = connection.transaction([](Connection& inside) -> AppResult<void> {
        TRY(inside.execute("DELETE FROM items"));
        return core::app_error("stop");
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "stop");
    // Autocommit is on again, which means that no transaction was left open. The next transaction
    // could not begin otherwise.
    EXPECT_TRUE(connection.is_autocommit());
    auto count = connection.query_row("SELECT COUNT(*) FROM items", {}, [](Row const& row) { return row.int64(0); });
    EXPECT_EQ(count.value(), 2);

    // What the callback returns comes back through the commit: the two deleted rows.
    auto committed = connection.transaction([](Connection& inside) { return inside.execute("DELETE FROM items"); });
    ASSERT_TRUE(committed.has_value());
    EXPECT_EQ(*committed, 2u);
}

// How often the statement behind `sql` has run, read through a statement
// the connection lends out again (0 for one prepared anew).
int runs_of(Connection& connection, std::string_view sql)
{
    // A text already kept gives back the same statement with its counter; preparing it does not
    // count as a run.
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement.has_value());
    // The last argument 0 reads the counter without setting it back.
    return sqlite3_stmt_status(statement->handle(), SQLITE_STMTSTATUS_RUN, 0);
}

// runs_of() is called with this exact query text, so both must change together.
std::int64_t count_of(Connection& connection, std::string_view id)
{
    return connection.query_row("SELECT count FROM items WHERE id = ?1", {id}, [](Row const& row) { return row.int64(0); }).value();
}

TEST(Sqlite, statements_are_prepared_once_per_text_and_reused)
{
    auto connection = memory_database();
    EXPECT_EQ(count_of(connection, "a"), 1);
    EXPECT_EQ(count_of(connection, "b"), 2);
    // Two ids went through one text and so through one statement. Preparing it for each call would
    // show 0 here.
    EXPECT_EQ(runs_of(connection, "SELECT count FROM items WHERE id = ?1"), 2);
    // Transactions run kept statements too.
    for (int round = 0; round < 3; ++round)
        ASSERT_TRUE(connection.transaction([](Connection&) {}).has_value());
    // One run for each of the three rounds. The texts must match those that transaction() issues.
    EXPECT_EQ(runs_of(connection, "BEGIN DEFERRED"), 3);
    EXPECT_EQ(runs_of(connection, "COMMIT"), 3);
}

// sqlite3_reset() leaves the bound values in place, so a kept statement must also have them
// cleared before it is lent out again. Otherwise the step below would still see "bound" and not
// NULL.
TEST(Sqlite, a_reused_statement_starts_without_the_last_bindings)
{
    auto connection = memory_database();
    auto const echo = [&](SqlParams params) {
        return connection.query_row("SELECT ?1 IS NULL", params, [](Row const& row) { return row.boolean(0); }).value();
    };
    EXPECT_FALSE(echo({"bound"}));
    // Prepared directly, since query_row() would refuse a call that passes no value for ?1.
    auto statement = connection.prepare("SELECT ?1 IS NULL");
    ASSERT_TRUE(statement.has_value());
    ASSERT_TRUE(statement->step().value());
    EXPECT_TRUE(statement->row().boolean(0).value());
}

TEST(Sqlite, a_text_in_use_is_prepared_anew_for_a_second_caller)
{
    auto connection = memory_database();
    auto const sql = "SELECT id FROM items ORDER BY id";
    std::vector<std::string> pairs;
    auto walked = connection.for_each_row(sql, {}, [&](Row const& outer) -> AppResult<void> {
        auto const first = outer.text(0).value();
        // The outer walk is still on its statement here. Sharing it would restart the outer rows,
        // so the inner walk needs a statement of its own. Two outer rows times two inner rows give
        // the four pairs.
        return connection.for_each_row(sql, {}, [&](Row const& inner) { pairs.push_back(first + inner.text(0).value()); });
    });
    ASSERT_TRUE(walked.has_value()) << walked.error().message;
    EXPECT_EQ(pairs, (std::vector<std::string> {"aa", "ab", "ba", "bb"}));
    EXPECT_EQ(connection.cached_statement_count(), 1u);
    // There were three runs, one outer and two inner. The kept statement accounts for one of them,
    // so the others ran on statements of their own.
    EXPECT_EQ(runs_of(connection, sql), 1);
}

TEST(Sqlite, a_kept_statement_follows_schema_changes_and_outlives_failures)
{
    auto connection = memory_database();
    EXPECT_EQ(count_of(connection, "a"), 1);

    // A column added and the table rebuilt with other rows.
    ASSERT_TRUE(connection
                    .exec("ALTER TABLE items ADD COLUMN extra TEXT; DROP TABLE items;"
                          "CREATE TABLE items (count INTEGER, id TEXT); INSERT INTO items VALUES (7, 'a');")
                    .has_value());
    // The new table has its columns in another order and holds 7 instead of 1. The same text gives
    // 7, so the statement follows the new table.
    EXPECT_EQ(count_of(connection, "a"), 7);

    // Gone, the statement fails with SQLite's text; back, it runs again.
    ASSERT_TRUE(connection.exec("DROP TABLE items").has_value());
    // The kept statement cannot be compiled again without its table. The error must not spoil the
    // text for later calls: with the table back, the same query gives 9.
    auto missing = connection.query_row("SELECT count FROM items WHERE id = ?1", {"a"}, [](Row const& row) { return row.int64(0); });
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "no such table: items");
    ASSERT_TRUE(connection.exec("CREATE TABLE items (id TEXT PRIMARY KEY, count INTEGER); INSERT INTO items VALUES ('a', 9);").has_value());
    EXPECT_EQ(count_of(connection, "a"), 9);

    // A failed step leaves the statement fit for the next call.
    auto const insert = "INSERT INTO items (id, count) VALUES (?1, ?2)";
    auto duplicate = connection.execute(insert, {"a", 1});
    ASSERT_FALSE(duplicate.has_value());
    EXPECT_EQ(duplicate.error().message, "UNIQUE constraint failed: items.id");
    // Same text as the failed insert, with other values. It works only if the failed run was reset
    // and its bindings were replaced.
    EXPECT_EQ(connection.execute(insert, {"b", 2}).value(), 1u);
    EXPECT_EQ(count_of(connection, "b"), 2);
}

TEST(Sqlite, the_kept_statements_are_bounded)
{
    auto connection = memory_database();
    for (int value = 0; value < 200; ++value) {
        // The number is written into the text instead of bound, so the 200 queries are 200
        // different texts and would need 200 kept statements without a limit.
        auto const sql = fmt::format("SELECT {}", value);
        EXPECT_EQ(connection.query_row(sql, {}, [](Row const& row) { return row.int64(0); }).value(), value);
    }
    EXPECT_LE(connection.cached_statement_count(), 64u);
    EXPECT_GE(connection.cached_statement_count(), 1u);
}

TEST(Sqlite, a_statement_may_outlive_its_connection)
{
    std::optional<Statement> statement;
    {
        auto connection = memory_database();
        // The statement is moved out of the block while it stands on a row, and the connection is
        // destroyed at the closing brace.
        statement.emplace(connection.prepare("SELECT count FROM items ORDER BY id").value());
        ASSERT_TRUE(statement->step().value());
    }
    // The row of 'a' is still readable, so the database must stay open underneath until the
    // statement has gone as well.
    EXPECT_EQ(statement->row().int64(0).value(), 1);
    statement.reset();
}

TEST(Sqlite, a_remembered_read_runs_again_only_once_the_database_may_have_changed)
{
    velmora::testing::TempDir folder;
    auto const path = folder / "remembered.db";
    auto writer = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).value();
    // In WAL mode a reader and a writer on the same file do not block each other.
    ASSERT_TRUE(writer.exec("PRAGMA journal_mode=WAL; CREATE TABLE items (n INTEGER); INSERT INTO items VALUES (1);").has_value());
    auto reader = Connection::open(path, SQLITE_OPEN_READONLY).value();
    auto other = Connection::open(path, SQLITE_OPEN_READWRITE).value();
    int reads = 0;
    // Returns the sum and raises reads only when the callback really runs. Answers are remembered
    // for each connection apart, even under the same key: the writer's first read counts although
    // the reader already holds the sum.
    auto const sum_on = [&](Connection& connection) {
        return connection
            .remembered("sum",
                [&](Connection& reading) {
                    ++reads;
                    return reading.query_row("SELECT SUM(n) FROM items", {}, [](Row const& row) { return row.int64(0); });
                })
            .value();
    };
    // Gives back a function, so building the table of steps writes nothing; the insert happens
    // when the step's write() is called.
    auto const insert = [](Connection& connection, int n) {
        return [&connection, n] { ASSERT_TRUE(connection.execute("INSERT INTO items VALUES (?1)", {n}).has_value()); };
    };
    struct Step {
        char const* what;
        std::function<void()> write;
        Connection& reading;
        std::int64_t sum;
        int reads;
    };
    // The steps build on each other, and reads is the total so far. The sums go 1, 1 + 2 = 3, 3 +
    // 3 = 6, 6 + 4 = 10, and back to 6 when the 4 becomes 0. A connection's own writes must end
    // its remembered answer too, which SQLite's data_version alone would not show. In the last
    // step the sum equals the reader's old one, so only the count going from 6 to 7 proves a new
    // read.
    Step const steps[] = {
        {"first read", [] {}, reader, 1, 1},
        {"nothing changed", [] {}, reader, 1, 1},
        {"the writer commits", insert(writer, 2), reader, 3, 2},
        {"another connection commits", insert(other, 3), reader, 6, 3},
        {"nothing changed again", [] {}, reader, 6, 3},
        {"first read on the writer", [] {}, writer, 6, 4},
        {"the writer's own row", insert(writer, 4), writer, 10, 5},
        {"the writer's own row, an update", [&] { ASSERT_TRUE(writer.execute("UPDATE items SET n = 0 WHERE n = 4").has_value()); }, writer,
            6, 6},
        {"nothing changed on the writer", [] {}, writer, 6, 6},
        {"the reader sees both", [] {}, reader, 6, 7},
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.what);
        step.write();
        EXPECT_EQ(sum_on(step.reading), step.sum);
        EXPECT_EQ(reads, step.reads);
    }
}

TEST(Sqlite, unopenable_path_reports_sqlite_text)
{
    // Linux lets no file be created under /proc, so the open fails even with the create flag.
    auto connection = Connection::open("/proc/definitely/not/here.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().message, "unable to open database file");
}

} // namespace
} // namespace velmora::infra::db
