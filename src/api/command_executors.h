#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace velmora::api {

// The asynchronous runtime and its blocking pool: two thread pools. Jobs are
// never awaited or cancelled by their submitters.
class CommandExecutors {
public:
    static constexpr std::size_t kDefaultRuntimeThreads = 4;
    static constexpr std::size_t kDefaultBlockingThreads = 32;

    CommandExecutors(std::size_t runtime_threads = kDefaultRuntimeThreads, std::size_t blocking_threads = kDefaultBlockingThreads);
    ~CommandExecutors();
    CommandExecutors(CommandExecutors const&) = delete;
    CommandExecutors& operator=(CommandExecutors const&) = delete;

    void post_runtime(std::function<void()> job);
    void post_blocking(std::function<void()> job);
    // Waits for every queued job, then stops the threads.
    void join();

private:
    struct Pools;
    std::unique_ptr<Pools> m_pools;
};

} // namespace velmora::api
