#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "infra/db/sqlite.h"

namespace velmora::infra::db {

// Read-only connections shared by threads. A lease takes a free connection,
// waiting while every one is in use, and gives it back when it ends.
class ReadConnectionPool {
public:
    explicit ReadConnectionPool(std::vector<Connection> connections);
    ReadConnectionPool(ReadConnectionPool const&) = delete;
    ReadConnectionPool& operator=(ReadConnectionPool const&) = delete;

    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease(Lease const&) = delete;
        Lease& operator=(Lease const&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();

        Connection& connection() { return m_connection; }

    private:
        friend class ReadConnectionPool;
        Lease(ReadConnectionPool& pool, Connection connection)
            : m_pool(&pool)
            , m_connection(std::move(connection))
        {
        }

        ReadConnectionPool* m_pool;
        Connection m_connection;
    };

    [[nodiscard]] Lease lease();
    // Every connection at once, each leased; waits until all are free.
    [[nodiscard]] std::vector<Lease> lease_all();

    std::size_t size() const { return m_size; }

private:
    void give_back(Connection connection);

    std::size_t const m_size;
    std::mutex m_mutex;
    // Waiters for one connection, woken one per connection given back.
    std::condition_variable m_returned;
    std::size_t m_waiting_for_one = 0;
    // Waiters for every connection, woken once all are back.
    std::condition_variable m_all_returned;
    std::size_t m_waiting_for_all = 0;
    std::vector<Connection> m_free;
};

} // namespace velmora::infra::db
