/*
 * Asks glibc's malloc_trim to return free heap memory to the system, keeping no padding.
 */
#include "tw/core/heap.h"

#include <malloc.h>

namespace tw::heap {

void release_free_memory() { ::malloc_trim(0); }

}  // namespace tw::heap
