/*
 * Runs posted jobs on two separate asio thread pools, so blocking jobs that fill one do not take
 * up the other's threads.
 */
#include "api/command_executors.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace velmora::api {

struct CommandExecutors::Pools {
    Pools(std::size_t runtime_threads, std::size_t blocking_threads)
        : runtime(runtime_threads)
        , blocking(blocking_threads)
    {
    }
    asio::thread_pool runtime;
    asio::thread_pool blocking;
};

CommandExecutors::CommandExecutors(std::size_t runtime_threads, std::size_t blocking_threads)
    : m_pools(std::make_unique<Pools>(runtime_threads, blocking_threads))
{
}

CommandExecutors::~CommandExecutors() { join(); }

void CommandExecutors::post_runtime(std::function<void()> job) { asio::post(m_pools->runtime, std::move(job)); }

void CommandExecutors::post_blocking(std::function<void()> job) { asio::post(m_pools->blocking, std::move(job)); }

void CommandExecutors::join()
{
    // Runtime goes first: its jobs can still post blocking work, which the second join waits for.
    // A blocking job posting to runtime after that finds no threads left.
    m_pools->runtime.join();
    m_pools->blocking.join();
}

} // namespace velmora::api
