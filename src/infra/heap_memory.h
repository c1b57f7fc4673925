#pragma once

#include <cstddef>

namespace velmora::infra {

// Answers at least this long leave enough freed memory in the allocator's
// per-thread arenas to be worth handing back.
inline constexpr std::size_t kLargeAnswerBytes = 1 << 20;

// Returns the allocator's free memory, of every thread's arena, to the system.
void release_free_heap_memory();

} // namespace velmora::infra
