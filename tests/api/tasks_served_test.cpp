#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/cloud_fake.h"
#include "support/served_app.h"

using nlohmann::json;

TEST(TasksServed, create_task_on_a_fake_catalog_product_is_queued_paged_and_counted)
{
    velmora::testing::CloudFake cloud;
    velmora::testing::ServedApp app({{"CLOUD_API_BASE_URL", cloud.api_base_url()}});
    auto const call = [&](std::string const& command, json const& arguments) {
        auto response = app.call(command, arguments.dump());
        EXPECT_NE(response.status, 0);
        return std::pair(response.status, response.body);
    };
    json const create = {{"payload",
        {{"productType", "cloud.product_detail_image"}, {"input", {{"image", "/w/shoe.png"}, {"detail_screen_count", 2}}},
            {"accessToken", "served-token"}}}};

    // The catalog arrives with the start-up sync in the background.
    std::pair<int, std::string> created;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    do {
        created = call("create_task", create);
        if (created.first == 200)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(created.first, 200) << created.second;
    auto const task = json::parse(created.second);
    // The answer is the stored row, which a worker may already have taken on.
    EXPECT_TRUE(task["status"] == "queued" || task["status"] == "running") << task["status"];
    EXPECT_EQ(created.second.find("served-token"), std::string::npos);

    auto const page = call("list_tasks_page", {{"payload", {{"offset", 0}, {"limit", 20}}}});
    ASSERT_EQ(page.first, 200) << page.second;
    EXPECT_EQ(json::parse(page.second)["total"], 1);
    EXPECT_EQ(json::parse(page.second)["tasks"][0]["id"], task["id"]);
    auto const counts = call("task_summary_counts", json::object());
    ASSERT_EQ(counts.first, 200) << counts.second;
    // A worker may already have taken it on: only the count does not change.
    EXPECT_EQ(json::parse(counts.second)["total"], 1);
}
