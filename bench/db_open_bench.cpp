// Cost of Database::open: a new file, a legacy file that every migration
// touches, and a current file where every step finds nothing to do.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <sqlite3.h>

#include "baseline_counters.h"
#include "infra/db/database.h"
#include "infra/db/sqlite.h"
#include "support/process_runner.h"

namespace {

namespace fs = std::filesystem;
using velmora::infra::db::Connection;
using velmora::infra::db::Database;

// The legacy layouts that can share one file (the three `tasks` variants
// cannot; the first stands for them).
constexpr std::string_view kLegacyFixtures[] = {
    "tasks_type_definition_version",
    "product_library_platform_id",
    "preparation_task_type",
    "workflow_automation_without_names",
    "retired_tables",
    "settings_custom_value",
};

// The process id keeps parallel runs apart, but every instance within one process gets the same
// path. The benchmarks therefore hold one at a time, and each starts after the previous one's
// destructor has removed the folder.
class BenchFolder {
public:
    BenchFolder()
        : m_path(fs::temp_directory_path() / ("velmora-db-bench-" + std::to_string(::getpid())))
    {
        fs::create_directories(m_path);
    }
    ~BenchFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    fs::path const& path() const { return m_path; }

private:
    fs::path m_path;
};

// A file that can't be opened gives an empty string, not an error.
std::string read_text(fs::path const& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The journal goes with its database, because SQLite could take a leftover one for an interrupted
// transaction and roll it back into the next file of that name. Missing files are normal, as on
// the first iteration, so errors are dropped.
void remove_database(fs::path const& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
    fs::remove(fs::path(path).concat("-journal"), ignored);
}

// Runs every fixture script on one connection, so their tables end up in a single file. A failure
// is reported only through the state: the caller carries on, and its benchmark loop then runs no
// iterations.
void build_legacy_template(benchmark::State& state, fs::path const& path)
{
    remove_database(path);
    auto connection = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!connection.has_value()) {
        state.SkipWithError(connection.error().message.c_str());
        return;
    }
    for (auto fixture : kLegacyFixtures) {
        auto const script = read_text(fs::path(VELMORA_TEST_FIXTURES) / "legacy" / (std::string(fixture) + ".sql"));
        auto result = connection->exec(script);
        if (!result.has_value()) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
    }
}

// The finished schema (and its seed rows) as one SQL script in one transaction.
std::string schema_script(fs::path const& path)
{
    auto connection = Connection::open(path, SQLITE_OPEN_READONLY).value();
    // Rowid order follows creation, so a table comes before the indexes built on it. Rows with
    // null sql are the indexes SQLite makes itself for UNIQUE and PRIMARY KEY; they come back with
    // their tables. The stored text has no closing semicolon, so one is added.
    auto const statements = connection
                                .query_rows("SELECT sql || ';' FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid", {},
                                    [](velmora::infra::db::Row const& row) { return row.text(0); })
                                .value();
    // quote() turns each value into an SQL literal, doubling inner quotes: key a with value it's
    // becomes INSERT INTO system_settings VALUES ('a', 'it''s');. The insert names no columns, so
    // it relies on the table having just key and value, in that order.
    auto const seeds = connection
                           .query_rows("SELECT 'INSERT INTO system_settings VALUES (' || quote(key) || ', ' || quote(value) || ');' "
                                       "FROM system_settings",
                               {}, [](velmora::infra::db::Row const& row) { return row.text(0); })
                           .value();
    std::string script = "BEGIN;\n";
    for (auto const& text : statements)
        script += text + "\n";
    for (auto const& text : seeds)
        script += text + "\n";
    // Without the surrounding transaction each statement would commit on its own, and the CLI's
    // time would be mostly those commits.
    return script + "COMMIT;\n";
}

// A fresh start's database beside the sqlite3 CLI creating the same schema
// in one transaction (a process start included).
void open_new_database(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    BenchFolder folder;
    auto const path = folder.path() / ".local/app.db";
    auto const cli_path = folder.path() / "cli.db";
    // This open only produces the schema to copy. The handle lives no longer than the if
    // statement, so it is gone before schema_script reads the file. Creating .local is left to
    // Database::open.
    if (auto first = Database::open(path); !first.has_value()) {
        state.SkipWithError(first.error().message.c_str());
        return;
    }
    auto const script = schema_script(path);
    Clock::duration open_time {};
    Clock::duration cli_time {};
    for (auto _ : state) {
        state.PauseTiming();
        remove_database(path);
        remove_database(cli_path);
        state.ResumeTiming();
        // A separate clock feeds open_ms, which covers the open call alone. The database is
        // destroyed at the end of the iteration, with timing resumed, so the benchmark's own time
        // includes closing it as well.
        auto const started = Clock::now();
        auto database = Database::open(path);
        open_time += Clock::now() - started;
        if (!database.has_value()) {
            state.SkipWithError(database.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(database);
        // The CLI run is kept out of the benchmark's time and reaches the report only through
        // cli_time.
        state.PauseTiming();
        auto const cli_started = Clock::now();
        auto const cli = velmora::testing::run_process({"/usr/bin/sqlite3", cli_path.string(), script}, {}, folder.path());
        cli_time += Clock::now() - cli_started;
        state.ResumeTiming();
        if (cli.exit_status != 0) {
            state.SkipWithError(cli.standard_error.c_str());
            break;
        }
    }
    report_against_baseline(state, "open", open_time, "sqlite3_schema", cli_time);
}
BENCHMARK(open_new_database)->Unit(benchmark::kMillisecond)->Iterations(20);

void open_legacy_database(benchmark::State& state)
{
    BenchFolder folder;
    auto const template_path = folder.path() / "legacy-template.db";
    auto const path = folder.path() / ".local/app.db";
    build_legacy_template(state, template_path);
    // copy_file doesn't create missing parent folders.
    fs::create_directories(path.parent_path());
    for (auto _ : state) {
        state.PauseTiming();
        // The previous iteration migrated this file in place, so opening it again would measure a
        // current file. Each iteration starts from a fresh copy of the untouched template.
        remove_database(path);
        fs::copy_file(template_path, path, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        auto database = Database::open(path);
        if (!database.has_value()) {
            state.SkipWithError(database.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(database);
    }
}
BENCHMARK(open_legacy_database)->Unit(benchmark::kMillisecond);

void reopen_current_database(benchmark::State& state)
{
    BenchFolder folder;
    auto const path = folder.path() / ".local/app.db";
    // Brings the file up to the current schema before the loop, so the first timed open already
    // finds it finished.
    if (auto first = Database::open(path); !first.has_value()) {
        state.SkipWithError(first.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        // The handle closes at the end of each iteration, so the measured time is an open plus a
        // close.
        auto database = Database::open(path);
        if (!database.has_value()) {
            state.SkipWithError(database.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(database);
    }
}
BENCHMARK(reopen_current_database)->Unit(benchmark::kMillisecond);

} // namespace
