#include "velmora/bootstrap/memory_tuning.h"

#include <malloc.h>

namespace velmora::bootstrap {

void tune_memory_allocator()
{
    // The ceiling the allocator would reach by itself after freeing such blocks a few times: set at the start, the
    // first reports already reuse what the earlier ones freed.
    constexpr int kLargestHeapBlock = 32 * 1024 * 1024;
    (void)mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    // Setting the threshold by hand stops the allocator raising the trim threshold with it, which it would set to
    // twice the block: left at its 128 KiB, every freed batch of pages went back to the system and was faulted in
    // again by the next unit of work. Pages are still given back past that, and on an explicit trim.
    (void)mallopt(M_TRIM_THRESHOLD, 2 * kLargestHeapBlock);
}

} // namespace velmora::bootstrap
