#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

// The memory that decoded pictures hold at once, counted in bytes.
namespace velmora::core::image {

// Decoded bytes all pictures of the process may hold together: two of the
// largest a single decode may give.
inline constexpr std::uint64_t kDecodeMemoryBudget = 800'000'000;

// A counting semaphore of bytes. A reservation waits while the bytes held by
// others leave no room for it; one larger than the whole budget waits for an
// empty one. A thread that holds bytes already never waits, so that a job
// holding one picture while it decodes the next waits neither on itself nor
// on another such job; the budget is overrun by those second pictures only.
class DecodeBudget {
public:
    explicit DecodeBudget(std::uint64_t capacity);
    DecodeBudget(DecodeBudget const&) = delete;
    DecodeBudget& operator=(DecodeBudget const&) = delete;

    // Bytes held until it goes, whichever thread lets it go.
    class Reservation {
    public:
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&&) = delete;
        Reservation(Reservation const&) = delete;
        Reservation& operator=(Reservation const&) = delete;
        ~Reservation();

        std::uint64_t bytes() const { return m_bytes; }

    private:
        friend class DecodeBudget;
        Reservation(DecodeBudget* budget, std::uint64_t bytes, std::thread::id holder);

        DecodeBudget* m_budget;
        std::uint64_t m_bytes;
        std::thread::id m_holder;
    };

    // Waits for room as above, then holds `bytes` for the calling thread.
    [[nodiscard]] Reservation reserve(std::uint64_t bytes);

    std::uint64_t capacity() const { return m_capacity; }
    std::uint64_t in_use() const;
    // The most held at once so far.
    std::uint64_t peak() const;
    // Threads waiting for room now.
    std::size_t waiting() const;

private:
    void release(std::uint64_t bytes, std::thread::id holder);

    std::uint64_t const m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::uint64_t m_in_use = 0;
    std::uint64_t m_peak = 0;
    std::size_t m_waiting = 0;
    // Reservations held per thread.
    std::map<std::thread::id, std::size_t> m_holders;
};

// The budget every decode of core::image takes its bytes from.
DecodeBudget& decode_budget();

} // namespace velmora::core::image
