#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/task.h"
#include "core/image/raster.h"
#include "core/tasks/task_service.h"
#include "core/tasks/task_token_store.h"
#include "infra/config/app_config.h"
#include "infra/db/database.h"
#include "products/product_manager.h"
#include "support/cloud_fake.h"
#include "support/temp_dir.h"

namespace velmora::testing::executor {

// Cloud products of the executor and materialiser tests; the second field
// marks the multipart ones.
inline constexpr std::pair<std::string_view, bool> kCloudProducts[] = {
    {"cloud.main_image", false},
    {"cloud.image_free_edit", true},
    {"cloud.model_generate", false},
    {"cloud.content_replace", true},
    {"cloud.batch_color_replace", true},
    {"cloud.product_detail_image", false},
    {"cloud.video_product_replace_precise_analysis", true},
};

// A task store, a token store and a cloud catalog in a temporary root, with
// the fake cloud as the service.
class CloudTaskFixture : public ::testing::Test {
protected:
    CloudTaskFixture();

    // Stores a cloud task and its access token.
    core::Task add_task(std::string product_type, nlohmann::json input, std::optional<std::string> parent_id = {});
    core::Task reload(std::string const& id) const;
    // Serves `bytes` as {origin}/files/{name}; returns that address template.
    std::string publish(std::string const& name, std::string const& bytes) const;
    std::string publish_image(std::string const& name, int width, int height) const;
    // Scripts the statuses and output of every task created from now on.
    void plan(
        std::vector<std::string> const& statuses, nlohmann::json output = nullptr, nlohmann::json extra = nlohmann::json::object()) const;
    nlohmann::json ledger() const;
    std::vector<nlohmann::json> requests_to(std::string_view path) const;

    static core::image::Image solid(int width, int height, std::uint8_t value = 200);
    static void save_image(core::image::Image const& image, std::filesystem::path const& path);

    TempDir m_root;
    CloudFake m_cloud;
    std::string m_token = m_cloud.issue_access_token();
    infra::config::AppConfig m_config;
    infra::db::Database m_database;
    core::TaskService m_tasks;
    core::TaskTokenStore m_tokens;
    products::ProductManager m_catalog;
};

} // namespace velmora::testing::executor
