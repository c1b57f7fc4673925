#pragma once

#include <cstddef>

namespace velmora::infra {

// Answers at least this long leave enough freed memory in the allocator's
// per-thread arenas to be worth handing back.
inline constexpr std::size_t kLargeAnswerBytes = 1 << 20;

// Fixes the allocator's thresholds for the process: blocks from 1 MiB up get
// their own mapping, and an arena's free top beyond 4 MiB goes back at once.
// Left dynamic, both grow with the largest block freed (to 32 and 64 MiB), so
// every worker thread that built a large answer would keep tens of MiB.
void limit_retained_heap_memory();

// Returns the allocator's free memory, of every thread's arena, to the system.
void release_free_heap_memory();

} // namespace velmora::infra
