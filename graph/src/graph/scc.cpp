// Tarjan's algorithm with an explicit stack of frames (node, next outgoing edge), so that a long
// call chain cannot overflow the thread's stack.
#include "tw/graph/digraph.h"

#include <algorithm>

namespace tw {

// Keeps only components with at least min_size nodes. A component is emitted when its root's frame
// finishes, so it always comes before any component that reaches it.
std::vector<std::vector<NodeId>> strongly_connected_components(const Digraph& graph,
                                                               size_t min_size) {
  const uint32_t count = graph.node_count();
  std::vector<uint32_t> order(count, kNoNode);  // discovery number
  std::vector<uint32_t> low(count, 0);
  std::vector<uint8_t> on_stack(count, 0);
  std::vector<NodeId> stack;
  struct Frame {
    NodeId node;
    uint32_t next;
  };
  std::vector<Frame> frames;
  std::vector<std::vector<NodeId>> components;
  uint32_t discovered = 0;

  const auto enter = [&](NodeId node) {
    order[node] = low[node] = discovered++;
    stack.push_back(node);
    on_stack[node] = 1;
    frames.push_back({node, 0});
  };

  for (NodeId root = 0; root < count; ++root) {
    if (order[root] != kNoNode) continue;
    enter(root);
    while (!frames.empty()) {
      const NodeId node = frames.back().node;
      const auto out = graph.out_edges(node);
      // `next` is advanced before entering the target, so the frame resumes at the following edge
      // after the child's frame is popped.
      if (frames.back().next < out.size()) {
        const NodeId next = graph.target(out[frames.back().next++]);
        if (order[next] == kNoNode) {
          enter(next);
        } else if (on_stack[next]) {
          // Uses the target's discovery number, not its low value: the edge closes a cycle within
          // the current stack.
          low[node] = std::min(low[node], order[next]);
        }
        continue;
      }
      frames.pop_back();
      if (!frames.empty()) {
        const NodeId parent = frames.back().node;
        // The child is finished, so the parent inherits the lowest number the child could reach.
        low[parent] = std::min(low[parent], low[node]);
      }
      if (low[node] != order[node]) continue;
      // Everything from this node to the top of the stack forms one component. For example, with
      // stack [a, b, c] and node b, `first` points at b and the component is {b, c}.
      auto first = std::find(stack.rbegin(), stack.rend(), node).base() - 1;
      for (auto it = first; it != stack.end(); ++it) on_stack[*it] = 0;
      // Components that are too small are still erased from the stack below.
      if (static_cast<size_t>(stack.end() - first) >= min_size) {
        components.emplace_back(first, stack.end());
      }
      stack.erase(first, stack.end());
    }
  }
  return components;
}

}  // namespace tw
