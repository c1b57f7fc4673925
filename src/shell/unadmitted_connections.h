#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

namespace velmora::shell {

// The served host's connections that have not yet sent a request carrying
// the secret, oldest first. Every peer is on loopback, so a stranger cannot
// be told from the owner before its headers are in; instead such connections
// hold at most `capacity` of the server's slots (a newer one pushes the oldest
// out) and none for longer than `deadline` after its accept, however slowly
// it keeps sending. The owner's page sends its headers at once and so always
// finds room.
//
// A connection leaves by being shut down (the server then reads the end of
// the stream and closes it) or through `settled`, which the server calls
// before it closes the socket: a descriptor is never shut down after reuse.
class UnadmittedConnections {
public:
    UnadmittedConnections(std::size_t capacity, std::chrono::milliseconds deadline);

    // A connection was accepted on `socket`.
    void accepted(void const* connection, int socket);
    // The connection sent the secret or is closing: it is no longer watched.
    void settled(void const* connection);

private:
    struct Entry {
        void const* connection;
        int socket;
        std::chrono::steady_clock::time_point accepted_at;
    };

    void shut_down_oldest();
    void sweep(std::stop_token stop);

    std::size_t const m_capacity;
    std::chrono::milliseconds const m_deadline;
    std::mutex m_lock;
    std::condition_variable_any m_wake;
    std::deque<Entry> m_entries;
    // The size of `m_entries`, read without the lock: a connection that was
    // accepted and settled already has nothing left to settle.
    std::atomic<std::size_t> m_watched = 0;
    // Last: stops and joins first, while the rest still stands.
    std::jthread m_sweeper;
};

} // namespace velmora::shell
