// The process heap: giving memory that was freed back to the system.
#pragma once

namespace tw::heap {

/// Returns the free memory the allocator still holds (its arenas' free pages) to the system, so
/// that a long-lived process that just ran a large, short-lived job keeps only what is live.
void release_free_memory();

}  // namespace tw::heap
