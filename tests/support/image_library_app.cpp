/*
 * Readies the workspace folder, its setting and the product catalog before each test; a failed
 * assertion here keeps the test body from running.
 */
#include "support/image_library_app.h"

namespace velmora::testing {

void ImageLibraryApp::SetUp()
{
    std::filesystem::create_directories(m_workspace);
    ASSERT_TRUE(state().settings_repository().set_string_setting("workspace.root", m_workspace.string()).has_value());
    ASSERT_TRUE(state().product_manager().sync_catalog_from_cloud(std::nullopt).has_value());
}

} // namespace velmora::testing
