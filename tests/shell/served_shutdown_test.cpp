/*
 * Runs the served app against a fake cloud until a task has been submitted and queried, then stops
 * it and takes the evidence from its log and database. The waits matter: they make sure the
 * scheduler and the sync monitor have really worked before the stop. The log and the database are
 * read only after the stop has returned the exit status.
 */
#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "support/cloud_fake.h"
#include "support/runtime_bundle.h"
#include "support/served_app.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using nlohmann::json;
using velmora::testing::wait_until;

namespace {

// Gives "ok" for a sound database, otherwise the first problem SQLite reports, or an empty string
// if no row comes back. The file is opened read-only, so looking at it cannot change it. The
// column text belongs to the statement and is copied into the result before the statement is
// finalized.
std::string integrity_of(std::filesystem::path const& database)
{
    sqlite3* handle = nullptr;
    sqlite3_open_v2(database.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &statement, nullptr);
    std::string result = sqlite3_step(statement) == SQLITE_ROW ? reinterpret_cast<char const*>(sqlite3_column_text(statement, 0)) : "";
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return result;
}

std::size_t count_requests(velmora::testing::CloudFake const& cloud, std::string const& path)
{
    std::size_t count = 0;
    // Each match adds true, that is 1. Paths are compared whole, so a POST to /api/tasks/query
    // does not count towards /api/tasks.
    for (auto const& request : cloud.requests())
        count += request["method"] == "POST" && request["path"] == path;
    return count;
}

} // namespace

TEST(ServedShutdown, sigterm_joins_every_background_thread_before_the_database_closes)
{
    velmora::testing::CloudFake cloud;
    velmora::testing::ServedApp app({{"CLOUD_API_BASE_URL", cloud.api_base_url()}});
    json const create = {{"payload",
        {{"productType", "cloud.product_detail_image"}, {"input", {{"image", "/w/shoe.png"}, {"detail_screen_count", 2}}},
            {"accessToken", cloud.issue_access_token()}}}};

    // The catalog arrives with the start-up sync; then a worker submits the
    // task and a pass of the sync monitor asks the cloud about it.
    ASSERT_TRUE(wait_until([&] { return app.call("create_task", create.dump()).status == 200; }, 60s));
    ASSERT_TRUE(wait_until([&] { return count_requests(cloud, "/api/tasks") == 1; }, 60s)) << cloud.requests().dump();
    // At least one, because the monitor may already have asked again by the time this looks.
    ASSERT_TRUE(wait_until([&] { return count_requests(cloud, "/api/tasks/query") >= 1; }, 60s)) << cloud.requests().dump();

    EXPECT_EQ(app.stop(), 0);

    auto const log = velmora::testing::read_file(app.root() / ".local/data/logs/app.log");
    for (auto const* line : {"background jobs stopped: scheduler workers, 5 threads joined\n",
             "background jobs stopped: monitors, 2 threads joined\n", "background jobs stopped: start-up jobs, ",
             "background jobs stopped: runtime jobs, ", "background jobs stopped: preparation runs, 0 threads joined\n",
             "background jobs stopped: asset prompt jobs, 0 threads joined\n",
             "background jobs stopped: opened programs, 0 threads joined\n", "background work stopped: "})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // The requested stop ends each worker without an error.
    for (int index = 0; index < 5; ++index) {
        // Workers 0 to 4 are the five threads of the joined line above; a closed queue is their
        // normal way out and is logged as info.
        auto const line = fmt::format(
            "[info] velmora_ai_lib::core::scheduler: scheduler worker {} stopped: scheduler queue closed: receiving on a closed channel\n",
            index);
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(log.find("[error] velmora_ai_lib::core::scheduler:"), std::string::npos) << log;
    // Nothing of ours outlives the shell but the main thread.
    EXPECT_TRUE(log.ends_with("threads running at exit: 1\n")) << log.substr(log.size() - std::min<std::size_t>(log.size(), 2000));
    // SQLite's wording for a busy database.
    EXPECT_EQ(log.find("database is locked"), std::string::npos);
    EXPECT_EQ(integrity_of(app.root() / ".local/app.db"), "ok");
}
