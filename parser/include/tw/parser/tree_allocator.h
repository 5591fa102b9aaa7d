// Where tree-sitter takes its memory from.
#pragma once

namespace tw {

/// Hands every allocation of tree-sitter (parsers, trees, cursors) to the worker pool's scalable
/// allocator. Its per-thread pools keep the short-lived syntax trees of a run apart from the
/// results the run keeps, which otherwise fragment the same heap and hold memory after the trees
/// are gone. Process-wide: call it once at the start of `main`, before any tree-sitter object
/// exists, and never again.
void use_scalable_tree_allocator();

}  // namespace tw
