/*
 * Offers an install call that succeeds at once and a progress handle whose copies guard their
 * common record with one mutex.
 */
#include "infra/media/media_tool_installer.h"

#include <mutex>

namespace velmora::infra::media_tool_installer {

struct ProgressHandle::Shared {
    mutable std::mutex mutex;
    SetupProgress progress;
};

ProgressHandle::ProgressHandle()
    : m_shared(std::make_shared<Shared>())
{
}

SetupProgress ProgressHandle::snapshot() const
{
    // Held until the return value is copied, so no caller gets a half-changed record.
    std::lock_guard lock(m_shared->mutex);
    return m_shared->progress;
}

core::AppResult<void> start_install(db::SettingsRepository settings, ProgressHandle progress)
{
    // Both handles are released unused.
    (void)settings;
    (void)progress;
    return {};
}

} // namespace velmora::infra::media_tool_installer
