#include "tw/parser/binding_edges.h"

namespace tw::edge_extractor {

std::vector<CodeEdge> extract_binding_edges(std::string_view, std::string_view, std::string_view,
                                            const std::vector<CompiledBinding>&) {
  return {};
}

}  // namespace tw::edge_extractor
