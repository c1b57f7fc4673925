#include "infra/db/read_connection_pool.h"

#include <utility>

namespace velmora::infra::db {

ReadConnectionPool::ReadConnectionPool(std::vector<Connection> connections)
    : m_size(connections.size())
    , m_free(std::move(connections))
{
}

ReadConnectionPool::Lease::Lease(Lease&& other) noexcept
    : m_pool(std::exchange(other.m_pool, nullptr))
    , m_connection(std::move(other.m_connection))
{
}

ReadConnectionPool::Lease::~Lease()
{
    if (m_pool)
        m_pool->give_back(std::move(m_connection));
}

ReadConnectionPool::Lease ReadConnectionPool::lease()
{
    std::unique_lock lock(m_mutex);
    if (m_free.empty()) {
        ++m_waiting_for_one;
        m_returned.wait(lock, [&] { return !m_free.empty(); });
        --m_waiting_for_one;
    }
    auto connection = std::move(m_free.back());
    m_free.pop_back();
    return Lease(*this, std::move(connection));
}

std::vector<ReadConnectionPool::Lease> ReadConnectionPool::lease_all()
{
    // All in one step: taking them one by one while another caller does the
    // same could leave both waiting for the other's half.
    std::unique_lock lock(m_mutex);
    if (m_free.size() != m_size) {
        ++m_waiting_for_all;
        m_all_returned.wait(lock, [&] { return m_free.size() == m_size; });
        --m_waiting_for_all;
    }
    std::vector<Lease> leases;
    leases.reserve(m_size);
    for (auto& connection : m_free)
        leases.push_back(Lease(*this, std::move(connection)));
    m_free.clear();
    return leases;
}

void ReadConnectionPool::give_back(Connection connection)
{
    bool wake_one = false;
    bool wake_all = false;
    {
        std::lock_guard guard(m_mutex);
        m_free.push_back(std::move(connection));
        wake_one = m_waiting_for_one > 0;
        wake_all = m_waiting_for_all > 0 && m_free.size() == m_size;
    }
    // One connection serves one waiter: waking every waiter for each return
    // would send all but one back to sleep.
    if (wake_one)
        m_returned.notify_one();
    if (wake_all)
        m_all_returned.notify_all();
}

} // namespace velmora::infra::db
