#include "core/memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qeb {

void release_freed_memory_after(std::size_t bytes) noexcept {
#if defined(__GLIBC__)
    if (bytes >= kBigTransferBytes) malloc_trim(0);
#else
    (void)bytes;
#endif
}

void tune_heap() noexcept {
#if defined(__GLIBC__)
    // Two arenas: the window's thread and the workers rarely contend enough to need more.
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kBigTransferBytes));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kBigTransferBytes));
#endif
}

}  // namespace qeb
