// The served backend's start: spawning `velmora-ai --serve` on a fresh data
// folder until its first answered command, beside the sqlite3 command-line
// tool creating the same schema in a fresh file, in the same run; the
// served process's resident memory and mapped libraries once it idles, and
// again after its first picture command (a crop, which loads the image
// library).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "core/image/image_save.h"
#include "core/image/raster.h"
#include "infra/config/app_paths.h"
#include "served_bench_support.h"
#include "support/process_runner.h"
#include "support/raw_http.h"
#include "support/served_app.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

// Waited once, before the idle memory and library readings, so that work left over from the start
// does not count as idle use.
constexpr auto kSettleTime = std::chrono::seconds(2);

// The double-based duration keeps fractions of a millisecond, and the steady clock is unaffected
// by changes of the system time.
double milliseconds_since(Clock::time_point started) { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); }

// True only for a status of 200. The && skips the receive when the send fails, so no answer is
// awaited for a request that never left.
bool answers_first_command(testing::ServedApp const& app)
{
    testing::RawConnection connection(app.port());
    return connection.send(bench::ipc_request_text(app.port(), app.secret(), "get_app_locale"))
        && testing::status_of(connection.receive_response()) == 200;
}

// The statements that make the database's schema: tables, then what stands on them.
std::string schema_of(fs::path const& database)
{
    // Stays null if SQLite cannot allocate a handle; closing a null handle is a harmless no-op.
    sqlite3* connection = nullptr;
    std::string schema;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // Rows without SQL are indexes SQLite makes itself for constraints, and names starting
        // with sqlite_ are reserved, so replaying either would fail. Tables sort first because an
        // index, trigger or view refers to them; rowid keeps creation order within each group.
        sqlite3_prepare_v2(connection,
            "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' "
            "ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 ELSE 2 END, rowid",
            -1, &statement, nullptr);
        // A failed prepare leaves the statement null, which ends the loop at once and yields an
        // empty schema.
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            schema.append(reinterpret_cast<char const*>(sqlite3_column_text(statement, 0))).append(";\n");
        sqlite3_finalize(statement);
    }
    // Stands outside the if because a failed open usually still hands back a handle that has to be
    // released.
    sqlite3_close(connection);
    return schema;
}

// The shared libraries mapped into the process.
std::size_t mapped_libraries(pid_t pid)
{
    std::ifstream maps(fmt::format("/proc/{}/maps", pid));
    // One library is mapped as several segments, each on its own line with the same path; the set
    // counts it once.
    std::set<std::string> libraries;
    for (std::string line; std::getline(maps, line);) {
        auto const path = line.find('/');
        // The search for .so starts at the path, and anonymous mappings, having no slash, are
        // passed over.
        if (path != std::string::npos && line.find(".so", path) != std::string::npos)
            libraries.insert(line.substr(path));
    }
    return libraries.size();
}

// The time of one crop of a 1024 x 768 PNG through the served host; -1 when
// it is not answered or writes nothing.
double first_crop_ms(testing::ServedApp const& app, fs::path const& folder)
{
    auto const source = folder / "crop-source.png";
    auto const output = folder / "crop-output.png";
    // A uniform RGB picture of 1024 * 768 * 3 = 2,359,296 bytes, each 90.
    auto const picture = core::image::from_pixels(std::vector<std::uint8_t>(1024 * 768 * 3, 90), 1024, 768, 3);
    if (!picture || !core::image_save::save_dynamic_image_to_path(*picture, source))
        return -1;
    // Doubled braces are literal ones to fmt; only the two single pairs take the paths. The crop,
    // from 10,10 to 510,410, lies well inside the picture.
    auto const body = fmt::format(R"({{"payload":{{"sourcePath":"{}","outputPath":"{}","x":10,"y":10,"width":500,"height":400}}}})",
        source.string(), output.string());
    // The clock starts after the source is written, so the time covers connecting, the request and
    // its answer, but not preparing the picture.
    auto const started = Clock::now();
    testing::RawConnection connection(app.port());
    bool const answered = connection.send(bench::ipc_request_text(app.port(), app.secret(), "crop_image_file", body))
        && testing::status_of(connection.receive_response()) == 200;
    double const elapsed = milliseconds_since(started);
    return answered && fs::is_regular_file(output) ? elapsed : -1;
}

void write_text(fs::path const& path, std::string const& text) { std::ofstream(path, std::ios::binary) << text; }

// Runs the sqlite3 tool on a new database file reading `script`; its time in ms.
double sqlite3_creation_ms(testing::TempDir const& folder, fs::path const& script, int round)
{
    // Script stem and round make the name unique, such as baseline-schema-0.db, so the tool
    // creates a new file each time instead of meeting existing tables.
    auto const database = folder / fmt::format("baseline-{}-{}.db", script.stem().string(), round);
    auto const started = Clock::now();
    auto const result = testing::run_process({"/usr/bin/sqlite3", database.string(), ".read " + script.string()}, {}, folder.path());
    double const elapsed = milliseconds_since(started);
    // Any text on standard error counts as failure too, so a script with a rejected statement is
    // not taken for a valid baseline.
    return result.exit_status == 0 && result.standard_error.empty() ? elapsed : -1;
}

// A first app, outside the measured rounds, supplies the schema for both baseline scripts and the
// memory figures. Each round then times a new app up to its first answer and, once it has stopped,
// both baselines. Any failure returns before the counters are set.
void served_cold_start_against_sqlite3(benchmark::State& state)
{
    // One copy outside the development tree, run in place by every round.
    testing::TempDir prefix;
    auto const binary = prefix / "bin/velmora-ai";
    fs::create_directories(binary.parent_path());
    // VELMORA_BENCH_SERVED_BINARY measures another build of the program.
    auto const* other = std::getenv("VELMORA_BENCH_SERVED_BINARY");
    fs::copy_file(other ? other : VELMORA_BINARY, binary);
    fs::copy_file(VELMORA_IMAGE_LIBRARY, binary.parent_path() / fs::path(VELMORA_IMAGE_LIBRARY).filename());

    auto const one_by_one = prefix / "schema.sql";
    auto const in_one_transaction = prefix / "schema_in_one_transaction.sql";
    double idle_megabytes = 0;
    std::size_t idle_libraries = 0;
    double crop_ms = -1;
    double cropped_megabytes = 0;
    std::size_t cropped_libraries = 0;
    {
        // The block ends this app's lifetime before the rounds begin, so it does not run beside
        // them.
        testing::ServedApp app(binary);
        if (!answers_first_command(app)) {
            state.SkipWithError("the first IPC call failed");
            return;
        }
        // Read only after the first answered command, when the start has created the schema.
        auto const schema = schema_of(infra::config::default_database_path(app.root()));
        write_text(one_by_one, schema);
        // Without BEGIN and COMMIT each statement commits by itself; this script pays for a single
        // commit.
        write_text(in_one_transaction, "BEGIN;\n" + schema + "COMMIT;\n");
        std::this_thread::sleep_for(kSettleTime);
        // Both idle readings must come before the crop, which loads the image library and would
        // raise them.
        idle_megabytes = bench::resident_megabytes(app.pid());
        idle_libraries = mapped_libraries(app.pid());
        crop_ms = first_crop_ms(app, prefix.path());
        cropped_megabytes = bench::resident_megabytes(app.pid());
        cropped_libraries = mapped_libraries(app.pid());
    }
    if (crop_ms < 0) {
        state.SkipWithError("the first picture command failed");
        return;
    }

    std::vector<double> ours;
    std::vector<double> sqlite3_plain;
    std::vector<double> sqlite3_one_transaction;
    int round = 0;
    for (auto _ : state) {
        // Taken before the app is constructed, so the spawn is part of the measured time.
        auto const started = Clock::now();
        testing::ServedApp app(binary);
        bool const answered = answers_first_command(app);
        double const elapsed = milliseconds_since(started);
        state.PauseTiming();
        // The app is stopped before the baselines run, so that it does not compete with them for
        // the machine.
        app.stop();
        sqlite3_plain.push_back(sqlite3_creation_ms(prefix, one_by_one, round));
        sqlite3_one_transaction.push_back(sqlite3_creation_ms(prefix, in_one_transaction, round));
        ++round;
        state.ResumeTiming();
        if (!answered || sqlite3_plain.back() < 0 || sqlite3_one_transaction.back() < 0) {
            state.SkipWithError("a start or the sqlite3 baseline failed");
            return;
        }
        // Reached only when the start and both baselines succeeded, so no failed round enters the
        // medians.
        ours.push_back(elapsed);
        // Manual time is given in seconds: 250 ms becomes 0.25.
        state.SetIterationTime(elapsed / 1000);
    }
    // With 15 samples the index is 0.5 * 14 + 0.5 = 7.5, cut to 7: the eighth smallest.
    double const median = bench::percentile(ours, 0.5);
    state.counters["ours_min_ms"] = bench::percentile(ours, 0);
    state.counters["ours_median_ms"] = median;
    state.counters["sqlite3_median_ms"] = bench::percentile(sqlite3_plain, 0.5);
    state.counters["sqlite3_1tx_median_ms"] = bench::percentile(sqlite3_one_transaction, 0.5);
    // Above 1 the served start is slower than the tool: 60 ms against 20 ms gives 3.
    state.counters["ratio"] = median / bench::percentile(sqlite3_plain, 0.5);
    state.counters["ratio_1tx"] = median / bench::percentile(sqlite3_one_transaction, 0.5);
    state.counters["idle_rss_mb"] = idle_megabytes;
    state.counters["idle_libraries"] = static_cast<double>(idle_libraries);
    state.counters["first_crop_ms"] = crop_ms;
    state.counters["rss_after_crop_mb"] = cropped_megabytes;
    state.counters["libraries_after_crop"] = static_cast<double>(cropped_libraries);
}
// Manual time makes the reported figure the one set in each round, leaving out the stop and the
// baselines.
BENCHMARK(served_cold_start_against_sqlite3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
