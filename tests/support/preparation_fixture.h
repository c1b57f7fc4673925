#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/preparation/preparation_services.h"
#include "support/runtime_bundle.h"
#include "support/settings_fixture.h"

namespace velmora::testing {

// A local product's package with everything optional left empty; tests add
// dependencies, a workflow and `runtime.env` to it.
nlohmann::json local_package_json(std::string_view id, std::string_view product_type);

// Preparation services over a fresh database, a catalog written by the test
// and the fake runtime bundle run as the managed ComfyUI.
class PreparationFixture : public SettingsFixture {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A cloud product "cloud.a" and one local product per package, typed
    // "local." + the package id.
    void use_packages(std::vector<nlohmann::json> const& packages);

    core::preparation::PreparationServices const& services() const { return *m_services; }
    core::preparation::ProductPreparationManager const& preparation() const { return m_services->preparation; }
    infra::runtime::ComfyRuntimeManager& runtime() const { return *m_services->runtime; }
    core::preparation::ProductPreparationProgress record(std::string_view product_type) const;

    std::filesystem::path runtime_root() const { return m_root / "runtime"; }
    std::filesystem::path nodes_root() const { return runtime_root() / "comfyui" / "custom_nodes"; }
    // Launches of the ComfyUI server so far, each with its environment.
    std::vector<nlohmann::json> server_launches() const;
    // The fake pip's install calls so far.
    std::vector<nlohmann::json> pip_installs() const;

    infra::config::AppConfig m_config;
    std::optional<core::preparation::PreparationServices> m_services;
    static inline FakeRuntimeBundle* s_bundle = nullptr;
    static inline TempDir* s_bundle_root = nullptr;
};

} // namespace velmora::testing
