/*
 * Sets up product preparation for tests against a fake ComfyUI runtime. The bundle is built once
 * per suite, while configuration, catalog and services are renewed for each test. Tests choose
 * their packages, drive the services, and then read the progress records and the call logs the
 * fakes leave in the managed environment.
 */
#include "support/preparation_fixture.h"

#include <stdexcept>

#include "infra/db/preparation_repository.h"
#include "products/product_manager.h"
#include "support/temp_dir.h"

namespace velmora::testing {

namespace fs = std::filesystem;
using nlohmann::json;

json local_package_json(std::string_view id, std::string_view product_type)
{
    // The version "1" here is what the "@1" in the catalog's package references points to, so the
    // two must change together.
    return {{"id", id}, {"version", "1"}, {"productType", product_type}, {"runtime", {{"kind", "comfyui"}}},
        {"dependencies", {{"models", json::array()}, {"customNodes", json::array()}, {"pythonPackages", json::array()}}},
        {"workflow", {{"id", "wf"}, {"sourceEntry", "entry-" + std::string(id)}, {"sources", json::array()}}},
        {"preparation", {{"strategy", "on_demand"}, {"allowBackgroundDownload", false}}}};
}

void PreparationFixture::SetUpTestSuite()
{
    // The root folder has to exist before the bundle is built inside it; teardown releases them in
    // the opposite order.
    s_bundle_root = new TempDir;
    s_bundle = new FakeRuntimeBundle(build_fake_runtime_bundle(s_bundle_root->path() / "fake"));
}

void PreparationFixture::TearDownTestSuite()
{
    delete s_bundle;
    delete s_bundle_root;
}

void PreparationFixture::SetUp()
{
    SettingsFixture::SetUp();
    // The configuration must be complete before the `use_packages` call below, which loads the
    // products and creates the runtime from it. The empty list leaves just the cloud product.
    m_config = managed_bundle_config(m_root.path(), *s_bundle);
    m_config.cloud_api_base_url = "http://127.0.0.1:9/api";
    use_packages({});
}

void PreparationFixture::TearDown()
{
    // The services are empty when setup threw before creating them.
    if (m_services)
        (void)m_services->runtime->shutdown_completely();
}

// May be called again within a test to replace the catalog.
void PreparationFixture::use_packages(std::vector<json> const& packages)
{
    auto const product = [](std::string_view type, std::string_view mode, std::optional<std::string> ref) {
        json value = {{"productType", type}, {"version", "1"}, {"name", "N"}, {"productCategory", "C"}, {"productDomain", "D"},
            {"executionMode", mode}, {"form", {{"fields", json::array()}}}};
        if (ref)
            value["productPackageRef"] = *ref;
        return value;
    };
    // A package with id "p1" gets the product "local.p1" in local mode with the reference "p1@1";
    // a package without an id makes `at` throw.
    json catalog = {{"products", json::array({product("cloud.a", "cloud", std::nullopt)})}, {"productPackages", packages}};
    for (auto const& package : packages)
        catalog["products"].push_back(
            product("local." + package.at("id").get<std::string>(), "local", package.at("id").get<std::string>() + "@1"));
    write_file(m_root / "data/cache/product-catalog.json", catalog.dump());

    auto products = products::ProductManager::load(m_config);
    if (!products)
        throw std::runtime_error(products.error().message);
    // A later call keeps the runtime of the first, so a server it already manages is not left
    // behind. It is taken out before `emplace` destroys the old services.
    auto runtime = m_services ? m_services->runtime : infra::runtime::ComfyRuntimeManager::create(m_config, {}).value();
    m_services.emplace(core::preparation::PreparationServices {
        core::preparation::ProductPreparationManager(infra::db::PreparationRepository(settings().database())), std::move(*products),
        m_config, std::move(runtime), {.attempts = 1, .pause = {}}});
}

// Throws instead of returning an empty record, so a test cannot go on with made-up progress.
core::preparation::ProductPreparationProgress PreparationFixture::record(std::string_view product_type) const
{
    auto found = preparation().get_progress(product_type);
    if (!found)
        throw std::runtime_error("no progress record of " + std::string(product_type));
    return *found;
}

std::vector<json> PreparationFixture::server_launches() const
{
    std::vector<json> launches;
    for (auto& call : read_json_lines(managed_env_dir(m_config) / "python-calls.jsonl")) {
        // The log holds other Python runs too; "--listen" as the second argument marks a server
        // launch. The size check comes first because some calls may have fewer arguments.
        if (call["argv"].size() > 1 && call["argv"][1] == "--listen")
            launches.push_back(call);
    }
    return launches;
}

std::vector<json> PreparationFixture::pip_installs() const
{
    std::vector<json> installs;
    for (auto& call : read_json_lines(managed_env_dir(m_config) / "pip-calls.jsonl")) {
        // A pip record is itself the argument array, unlike the Python records with their "argv"
        // key, so the subcommand is its first element.
        if (!call.empty() && call[0] == "install")
            installs.push_back(call);
    }
    return installs;
}

} // namespace velmora::testing
