#include "infra/heap_memory.h"

#include <malloc.h>

namespace velmora::infra {

void release_free_heap_memory() { ::malloc_trim(0); }

} // namespace velmora::infra
