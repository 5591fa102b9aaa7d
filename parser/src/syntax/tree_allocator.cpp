/*
 * Points tree-sitter's malloc, calloc, realloc and free at TBB's scalable allocator.
 */
#include "tw/parser/tree_allocator.h"

#include <tree_sitter/api.h>

#include <tbb/scalable_allocator.h>

namespace tw {

void use_scalable_tree_allocator() {
  ts_set_allocator(scalable_malloc, scalable_calloc, scalable_realloc, scalable_free);
}

}  // namespace tw
