// The read pool's leases: each connection lent to one holder at a time, and a
// lease of all of them taken only once every other holder has given back.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "infra/db/read_connection_pool.h"

namespace velmora::infra::db {
namespace {

ReadConnectionPool pool_of(std::size_t size)
{
    std::vector<Connection> connections;
    for (std::size_t index = 0; index < size; ++index)
        connections.push_back(Connection::open_in_memory().value());
    return ReadConnectionPool(std::move(connections));
}

TEST(ReadConnectionPool, waiters_for_one_and_for_all_each_get_their_turn)
{
    constexpr std::size_t kConnections = 2;
    constexpr int kLeasesPerThread = 2000;
    constexpr int kWholeLeases = 200;
    auto pool = pool_of(kConnections);
    // Held leases of one connection; a lease of all sees none.
    std::atomic<int> held = 0;
    std::atomic<int> over_size = 0;
    std::atomic<int> beside_whole = 0;
    std::atomic<bool> whole_held = false;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 6; ++thread) {
        threads.emplace_back([&] {
            for (int lease = 0; lease < kLeasesPerThread; ++lease) {
                auto const lent = pool.lease();
                over_size += ++held > static_cast<int>(kConnections);
                beside_whole += whole_held.load();
                std::this_thread::yield();
                --held;
            }
        });
    }
    threads.emplace_back([&] {
        for (int lease = 0; lease < kWholeLeases; ++lease) {
            auto const all = pool.lease_all();
            whole_held = true;
            beside_whole += held.load() != 0 || all.size() != kConnections;
            std::this_thread::yield();
            whole_held = false;
        }
    });
    // Every thread ends only if no wake-up was lost.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(over_size, 0);
    EXPECT_EQ(beside_whole, 0);
    EXPECT_EQ(pool.lease_all().size(), kConnections);
}

} // namespace
} // namespace velmora::infra::db
