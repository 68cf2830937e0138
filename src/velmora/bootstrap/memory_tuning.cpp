#include "velmora/bootstrap/memory_tuning.h"

#include <malloc.h>

namespace velmora::bootstrap {

void tune_memory_allocator()
{
    // The ceiling the allocator would reach by itself after freeing such blocks a few times: set at the start, the
    // first reports already reuse what the earlier ones freed.
    constexpr int kLargestHeapBlock = 32 * 1024 * 1024;
    (void)mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
}

} // namespace velmora::bootstrap
