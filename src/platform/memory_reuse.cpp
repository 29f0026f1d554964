#include "platform/memory_reuse.h"

#include <malloc.h>

void ReuseFreedMemory()
{
    constexpr int kOwnMappingAbove = 32 * 1024 * 1024;  // a block this big is mapped and unmapped alone
    constexpr int kTrimAbove = 64 * 1024 * 1024;        // free memory kept at the heap's top
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingAbove);
    ::mallopt(M_TRIM_THRESHOLD, kTrimAbove);
}
