#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "app_state/app_state.h"
#include "support/app_fixture.h"
#include "support/cloud_fake.h"

namespace velmora::testing {

// An application on the fake cloud with its catalog synced and a workspace
// folder set: what ordering model and scene images needs.
class ImageLibraryApp : public ::testing::Test {
protected:
    void SetUp() override;

    app::AppState const& state() { return m_app.state(); }

    CloudFake m_cloud;
    AppFixture m_app {m_cloud.api_base_url()};
    std::filesystem::path m_workspace = m_app.folder() / "workspace";
};

} // namespace velmora::testing
