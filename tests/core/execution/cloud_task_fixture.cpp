/*
 * Sets up the world the cloud tests run in and implements their helpers. Construction writes a
 * product catalog under the temporary root, points the configuration at the fake cloud, opens the
 * stores and sets a flat price. Tests then add tasks with tokens, script replies through the
 * service's control routes, and read back tasks, ledger entries and requests.
 */
#include <gtest/gtest.h>

#include "core/execution/cloud_task_fixture.h"

#include <fmt/format.h>

#include "core/execution/local_catalog.h"
#include "core/image/image_save.h"
#include "infra/secret_store.h"

namespace velmora::testing::executor {

namespace {

// Writes the catalog file as well as building the configuration. This has to happen while m_config
// is being initialised, because m_catalog loads from that configuration later in the same
// initialiser list.
infra::config::AppConfig cloud_config(std::filesystem::path const& root, std::string const& base_url)
{
    auto config = config_under(root);
    config.cloud_api_base_url = base_url;
    std::string products;
    for (auto const& [type, multipart] : kCloudProducts) {
        // Doubled braces are fmt's escape for literal ones, and a bool formats as true or false,
        // which is valid JSON. The comma goes before each entry except the first.
        products += fmt::format(R"({}{{"productType":"{}","version":"1.0.0","name":"N","productCategory":"C","productDomain":"D",)"
                                R"("executionMode":"cloud","isMultipart":{},"form":{{"fields":[]}}}})",
            products.empty() ? "" : ",", type, multipart);
    }
    write_file(root / "data/cache/product-catalog.json", fmt::format(R"({{"products":[{}],"productPackages":[]}})", products));
    return config;
}

// Unwraps a result or throws its message. Constructor initialisers and functions that return a
// value cannot use ASSERT_TRUE, which needs a void return.
template <class T>
T must(core::AppResult<T> result)
{
    if (!result)
        throw std::runtime_error(result.error().message);
    return std::move(*result);
}

} // namespace

// Members initialise in the order the class declares them: m_root and m_cloud come before
// m_config, which reads both, and m_database comes before m_tasks.
CloudTaskFixture::CloudTaskFixture()
    : m_config(cloud_config(m_root.path(), m_cloud.api_base_url()))
    , m_database(must(infra::db::Database::open(m_root / "app.db")))
    , m_tasks(infra::db::TaskRepository(m_database))
    , m_tokens(must(infra::SecretStore::open(m_root / "secrets", infra::SecretBackend::File)))
    , m_catalog(must(products::ProductManager::load(m_config)))
{
    // One flat price for every product type, whatever the catalog's rules.
    m_cloud.control(infra::http::HttpMethod::Put, "/__control/points/prices", {{"*", 10}});
}

core::Task CloudTaskFixture::add_task(std::string product_type, nlohmann::json input, std::optional<std::string> parent_id)
{
    // Must be worked out before parent_id is moved from below.
    auto const role = parent_id ? core::TaskRole::Child : core::TaskRole::ExecutableRoot;
    auto task = must(core::Task::create({.product_type = std::move(product_type),
        .parent_id = std::move(parent_id),
        .input = std::move(input),
        .executor_type = core::ExecutorType::Cloud,
        .task_role = role}));
    EXPECT_TRUE(m_tasks.repository().insert_task(task).has_value());
    EXPECT_TRUE(m_tokens.put(task.id, m_token).has_value());
    return task;
}

// must unwraps the result and value() the optional task, so an unknown id throws.
core::Task CloudTaskFixture::reload(std::string const& id) const { return must(m_tasks.get_task(id)).value(); }

std::string CloudTaskFixture::publish(std::string const& name, std::string const& bytes) const
{
    m_cloud.control_raw(infra::http::HttpMethod::Put, "/__control/files/" + name, bytes, "application/octet-stream");
    return "{origin}/files/" + name;
}

std::string CloudTaskFixture::publish_image(std::string const& name, int width, int height) const
{
    return publish(name, must(core::image_save::encode_for_path(solid(width, height), name)));
}

void CloudTaskFixture::plan(std::vector<std::string> const& statuses, nlohmann::json output, nlohmann::json extra) const
{
    // extra is the function's own copy. Any "statuses" or "output" it already holds is overwritten
    // by the arguments.
    extra["statuses"] = statuses;
    extra["output"] = std::move(output);
    m_cloud.control(infra::http::HttpMethod::Put, "/__control/tasks/plans", {{"*", extra}});
}

nlohmann::json CloudTaskFixture::ledger() const
{
    return m_cloud.control(infra::http::HttpMethod::Get, "/__control/points/ledger", nullptr);
}

std::vector<nlohmann::json> CloudTaskFixture::requests_to(std::string_view path) const
{
    std::vector<nlohmann::json> found;
    for (auto const& request : m_cloud.requests()) {
        // An exact match on the path, so subpaths need a call of their own.
        if (request["path"] == path)
            found.push_back(request);
    }
    return found;
}

core::image::Image CloudTaskFixture::solid(int width, int height, std::uint8_t value)
{
    // Three channels per pixel, all set to the same value. The casts come before the
    // multiplication so that it is done in size_t and not in int.
    return must(core::image::from_pixels(
        std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, value), width, height, 3));
}

void CloudTaskFixture::save_image(core::image::Image const& image, std::filesystem::path const& path)
{
    // Tests save into subfolders such as "in" that do not exist yet under the root.
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(core::image_save::save_dynamic_image_to_path(image, path).has_value());
}

} // namespace velmora::testing::executor
