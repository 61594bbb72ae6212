#pragma once
// Handing freed heap memory back to the system. The allocator keeps what a call freed in its
// per-thread arenas; after a call that moved megabytes (a whole word list in, a transcript out)
// that memory would stay resident for the rest of the run.

#include <cstddef>

namespace qeb {

// Calls under this many bytes leave the heap alone (trimming costs a walk over every arena).
inline constexpr std::size_t kBigTransferBytes = std::size_t{1} << 20;

// Returns freed heap pages to the system when `bytes` (what a call just let go) is big.
void release_freed_memory_after(std::size_t bytes) noexcept;

// Sets the allocator up for a process with many worker threads that now and then move
// megabytes: few arenas, so memory freed on one thread is reused by the next call instead of
// sitting in an arena of its own; and blocks of a megabyte or more always mapped on their own,
// so they go back to the system when freed (by default the allocator raises that bound after
// each such free, and big texts then stay in the heap). Call early in main, before threads.
void tune_heap() noexcept;

}  // namespace qeb
