/*
 * Answers each node_extractor question by looking up the language's row in the language table and
 * calling that row's adapter function with the node and the file content. The result is whatever
 * the adapter returns, and there is nothing between the two. Each pointer is called without a
 * check, so it must be set in the row. The TypeScript and JavaScript rows leave is_exported and
 * docstring unset, so extract_nodes answers those through is_script first.
 */
#include "node_extractor/dispatch.h"

#include "languages/table.h"

namespace tw::node_extractor {

std::optional<std::string> extract_name(TSNode node, std::string_view content, Language language) {
  return languages::row_of(language).name(node, content);
}

std::optional<std::string> extract_class_name(TSNode node, std::string_view content,
                                              Language language) {
  return languages::row_of(language).class_name(node, content);
}

bool adapter_is_exported(TSNode node, std::string_view content, Language language) {
  return languages::row_of(language).is_exported(node, content);
}

std::optional<std::string> adapter_docstring(TSNode node, std::string_view content,
                                             Language language) {
  return languages::row_of(language).docstring(node, content);
}

std::string extract_signature(TSNode node, std::string_view content, Language language) {
  return languages::row_of(language).signature(node, content);
}

std::vector<Parameter> extract_parameters(TSNode node, std::string_view content,
                                          Language language) {
  return languages::row_of(language).parameters(node, content);
}

std::optional<std::string> extract_return_type(TSNode node, std::string_view content,
                                               Language language) {
  return languages::row_of(language).return_type(node, content);
}

}  // namespace tw::node_extractor
