/*
 * Adjusts the C library allocator for the whole process: one call pins its thresholds, the other
 * trims free memory on request.
 */
#include "infra/heap_memory.h"

#include <malloc.h>

namespace velmora::infra {

namespace {

constexpr int kOwnMappingBytes = 1 << 20;
constexpr int kRetainedTopBytes = 4 << 20;

} // namespace

void limit_retained_heap_memory()
{
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    ::mallopt(M_TRIM_THRESHOLD, kRetainedTopBytes);
}

void release_free_heap_memory() { ::malloc_trim(0); }

} // namespace velmora::infra
