/*
 * Computes per-symbol measures by walking tree-sitter syntax trees with a cursor. Control-flow
 * counting and identifier lookup share one pre-order step helper, so both walk the tree
 * iteratively rather than by recursion. Body hashing looks only at the node's direct children,
 * finding a body and any initialiser before it, then hashes the source span they cover. The import
 * display name tries quoted text first and otherwise falls back to the identifier search.
 */
#include "node_extractor/metrics.h"

#include "tw/core/hash.h"
#include "tw/core/text.h"

#include "languages/adapter_util.h"
#include "syntax/comment_kind.h"
#include "syntax/handles.h"

#include <algorithm>

namespace tw::node_extractor {
namespace {

bool is_logical_operator(TSNode binary, std::string_view content, const syntax::KindTable& kinds) {
  // A zero operator field in the table means no binary expression is treated as logical.
  if (kinds.operator_field == 0) return false;
  TSNode op = ts_node_child_by_field_id(binary, kinds.operator_field);
  if (ts_node_is_null(op)) return false;
  auto t = languages::util::node_text(op, content);
  // Only the exact texts "&&" and "||" match, and a node whose text cannot be read never counts.
  return t && (*t == "&&" || *t == "||");
}

// Moves the cursor to the next node in pre-order without leaving the subtree it started at.
bool advance(syntax::Cursor& cursor, bool descend) {
  // Trying the first child before any sibling makes the walk pre-order. With no sibling left, it
  // climbs until an ancestor has one, and stops when the climb fails.
  if (descend && cursor.first_child()) return true;
  while (!cursor.next_sibling()) {
    if (!cursor.parent()) return false;
  }
  return true;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

}  // namespace

bool counts_as_control_flow(TSNode node, std::string_view content, const syntax::KindTable& kinds) {
  const uint32_t f = kinds.of(node);
  if ((f & syntax::kControlFlow) != 0) return true;
  return (f & syntax::kBinaryExpression) != 0 && is_logical_operator(node, content, kinds);
}

void count_control_flow(TSNode node, std::string_view content, const syntax::KindTable& kinds,
                        uint32_t& count) {
  syntax::Cursor cursor(node);
  do {
    // Because the do-while tests before advancing, the start node itself counts. For example, an
    // if whose condition is a && b adds two.
    if (counts_as_control_flow(cursor.node(), content, kinds)) ++count;
  } while (advance(cursor, /*descend=*/true));
}

namespace {

// What a constructor runs before its body: C++ member initialisers, a C# `: base(...)` call.
bool is_initialiser_kind(std::string_view kind) {
  return kind == "field_initializer_list" || kind == "constructor_initializer";
}

// The statements of a body, comments left out, counted up to two.
uint32_t statements_up_to_two(TSNode body) {
  uint32_t count = 0;
  syntax::Cursor cursor(body);
  if (!cursor.first_child()) return 0;
  do {
    const TSNode child = cursor.node();
    // Unnamed children such as braces and semicolons are skipped. Stopping at two is enough, since
    // body_hash only asks whether the total is below two.
    if (ts_node_is_named(child) && !syntax::is_comment_kind(ts_node_type(child)) && ++count == 2)
      break;
  } while (cursor.next_sibling());
  return count;
}

}  // namespace

std::string body_hash(TSNode node, std::string_view content, const syntax::KindTable& kinds,
                      bool callable) {
  TSNode body = node;
  std::optional<TSNode> initialiser;
  bool found = false;
  syntax::Cursor cursor(node);
  if (cursor.first_child()) {
    do {
      // Only direct children are searched and the first body-kind child wins, so initialisers
      // after it are never recorded.
      if (kinds.has(cursor.node(), syntax::kBodyKind)) {
        body = cursor.node();
        found = true;
        break;
      }
      // A later initialiser overwrites an earlier one, so the last one before the body is kept.
      if (is_initialiser_kind(ts_node_type(cursor.node()))) initialiser = cursor.node();
    } while (cursor.next_sibling());
  }
  // A callable with no body child skips the statement check and is hashed whole.
  if (callable && found) {
    const uint32_t statements =
        statements_up_to_two(body) + (initialiser ? statements_up_to_two(*initialiser) : 0);
    if (statements < 2) return {};
  }
  const TSNode first = initialiser.value_or(body);
  // Clamping both ends to the content size keeps substr in range, and an end at or before the
  // start hashes the empty text.
  const uint32_t start = std::min<uint32_t>(ts_node_start_byte(first), content.size());
  const uint32_t end = std::min<uint32_t>(ts_node_end_byte(body), content.size());
  return tw::blake3_hex(content.substr(start, end > start ? end - start : 0));
}

std::optional<std::string> first_identifier(TSNode node, std::string_view content) {
  syntax::Cursor cursor(node);
  // Depth first in child order, the node itself excluded.
  if (!cursor.first_child()) return std::nullopt;
  do {
    TSNode current = cursor.node();
    const std::string_view k = ts_node_type(current);
    if (k == "identifier" || k == "type_identifier" || k == "import_specifier") {
      if (auto t = languages::util::node_text(current, content)) {
        std::string_view trimmed = text::trim(*t);
        // A match whose trimmed text is empty or is one of these words is passed over, and the
        // walk continues.
        if (!trimmed.empty() && trimmed != "import" && trimmed != "from" && trimmed != "type") {
          return std::string(trimmed);
        }
      }
    }
  } while (advance(cursor, /*descend=*/true));
  return std::nullopt;
}

std::string extract_import_display_name(TSNode node, std::string_view content) {
  std::string_view whole = languages::util::node_text(node, content).value_or("");
  // Either quote kind opens and either closes, so for import x from "./a" this yields "import
  // ./a".
  const size_t open = std::find_if(whole.begin(), whole.end(), is_quote) - whole.begin();
  if (open < whole.size()) {
    const size_t close =
        std::find_if(whole.begin() + open + 1, whole.end(), is_quote) - whole.begin();
    // Empty quotes ("") fail this test and fall through to the identifier search.
    if (close < whole.size() && close > open + 1) {
      return "import " + std::string(whole.substr(open + 1, close - open - 1));
    }
  }
  if (auto name = first_identifier(node, content)) return "import " + *name;
  std::string_view line = text::trim(text::first_line(whole));
  if (!line.empty()) return std::string(line);
  return "import";
}

}  // namespace tw::node_extractor
