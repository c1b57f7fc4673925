/*
 * Limits how many decoded bytes are held at once by making threads wait for room. Reserving adds
 * to the shared counters under the mutex, and destroying the reservation takes the bytes off and
 * wakes the waiting threads.
 */
#include "core/image/decode_budget.h"

#include <algorithm>
#include <utility>

namespace velmora::core::image {

DecodeBudget::DecodeBudget(std::uint64_t capacity)
    : m_capacity(capacity)
{
}

DecodeBudget::Reservation::Reservation(DecodeBudget* budget, std::uint64_t bytes, std::thread::id holder)
    : m_budget(budget)
    , m_bytes(bytes)
    , m_holder(holder)
{
}

// The emptied source no longer releases anything, so the bytes are given back exactly once.
DecodeBudget::Reservation::Reservation(Reservation&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr))
    , m_bytes(other.m_bytes)
    , m_holder(other.m_holder)
{
}

DecodeBudget::Reservation::~Reservation()
{
    if (m_budget != nullptr)
        m_budget->release(m_bytes, m_holder);
}

DecodeBudget::Reservation DecodeBudget::reserve(std::uint64_t bytes)
{
    auto const holder = std::this_thread::get_id();
    std::unique_lock lock(m_mutex);
    auto const fits = [&] {
        if (m_holders.contains(holder) || m_in_use == 0)
            return true;
        // With a capacity of 800 and 500 in use, 300 fits and 301 waits. Testing `bytes` first
        // keeps the subtraction from wrapping below zero.
        return bytes <= m_capacity && m_in_use <= m_capacity - bytes;
    };
    if (!fits()) {
        ++m_waiting;
        m_room.wait(lock, fits);
        --m_waiting;
    }
    m_in_use += bytes;
    m_peak = std::max(m_peak, m_in_use);
    ++m_holders[holder];
    return Reservation(this, bytes, holder);
}

void DecodeBudget::release(std::uint64_t bytes, std::thread::id holder)
{
    {
        std::lock_guard lock(m_mutex);
        m_in_use -= bytes;
        // Counts against the thread that reserved, even when another one releases; otherwise the
        // first would pass as a holder for good.
        if (auto const held = m_holders.find(holder); held != m_holders.end() && --held->second == 0)
            m_holders.erase(held);
    }
    // Waiting threads need different amounts, so waking just one could pick one that still does
    // not fit while another would.
    m_room.notify_all();
}

std::uint64_t DecodeBudget::in_use() const
{
    std::lock_guard lock(m_mutex);
    return m_in_use;
}

std::uint64_t DecodeBudget::peak() const
{
    std::lock_guard lock(m_mutex);
    return m_peak;
}

std::size_t DecodeBudget::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

DecodeBudget& decode_budget()
{
    static DecodeBudget budget(kDecodeMemoryBudget);
    return budget;
}

} // namespace velmora::core::image
