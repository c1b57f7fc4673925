/*
 * Keeps a queue of connections in accept order and shuts down the front one when the queue is too
 * long or its time is up. The server's calls and a sweeper thread work on the queue under one
 * lock, and the atomic count lets a settle with nothing watched skip that lock.
 */
#include "shell/unadmitted_connections.h"

#include <algorithm>
#include <utility>

#include <sys/socket.h>

namespace velmora::shell {

// The sweeper starts inside this constructor and uses the other members at once, so it has to be
// initialised after them.
UnadmittedConnections::UnadmittedConnections(std::size_t capacity, std::chrono::milliseconds deadline)
    : m_capacity(capacity)
    , m_deadline(deadline)
    , m_sweeper([this](std::stop_token stop) { sweep(std::move(stop)); })
{
}

void UnadmittedConnections::accepted(void const* connection, int socket)
{
    std::lock_guard guard(m_lock);
    m_entries.push_back({connection, socket, std::chrono::steady_clock::now()});
    // With a capacity of 2, a third accept shuts down the first connection.
    while (m_entries.size() > m_capacity)
        shut_down_oldest();
    m_watched.store(m_entries.size(), std::memory_order_release);
    m_wake.notify_one();
}

void UnadmittedConnections::settled(void const* connection)
{
    // Every request of an admitted connection settles it again; once none is
    // watched, it cannot be among them (its accept came before its requests).
    if (m_watched.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard guard(m_lock);
    auto const found = std::find_if(m_entries.begin(), m_entries.end(), [&](Entry const& entry) { return entry.connection == connection; });
    if (found != m_entries.end())
        m_entries.erase(found);
    m_watched.store(m_entries.size(), std::memory_order_release);
}

// Needs the lock held and a non-empty queue; the callers publish the new count afterwards.
void UnadmittedConnections::shut_down_oldest()
{
    ::shutdown(m_entries.front().socket, SHUT_RDWR);
    m_entries.pop_front();
}

void UnadmittedConnections::sweep(std::stop_token stop)
{
    std::unique_lock guard(m_lock);
    while (!stop.stop_requested()) {
        auto const now = std::chrono::steady_clock::now();
        // One deadline serves all entries and they are queued in accept order, so if the front has
        // not expired, none behind it has.
        while (!m_entries.empty() && now - m_entries.front().accepted_at >= m_deadline)
            shut_down_oldest();
        m_watched.store(m_entries.size(), std::memory_order_release);
        // The constant false predicate keeps the sweeper asleep through new accepts, which cannot
        // expire before the front. If the front is settled meanwhile, it wakes at the old time,
        // finds what is due and waits again.
        if (m_entries.empty())
            m_wake.wait(guard, stop, [&] { return !m_entries.empty(); });
        else
            m_wake.wait_until(guard, stop, m_entries.front().accepted_at + m_deadline, [] { return false; });
    }
}

} // namespace velmora::shell
