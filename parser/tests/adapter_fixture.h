// Parses a small source text with a real grammar and finds nodes in it, for the adapter tests.
#pragma once

#include "tw/core/language.h"
#include "tw/parser/languages.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <memory>
#include <string>
#include <string_view>

namespace tw::testing_adapters {

struct ParserDelete {
  void operator()(TSParser* p) const noexcept { ts_parser_delete(p); }
};
struct TreeDelete {
  void operator()(TSTree* t) const noexcept { ts_tree_delete(t); }
};

/// A source text with its syntax tree; nodes found in it live as long as it does.
struct ParsedSource {
  std::string source;
  std::unique_ptr<TSTree, TreeDelete> tree;

  TSNode root() const { return ts_tree_root_node(tree.get()); }

  /// The `nth` node (from 0, in pre-order) whose kind is `kind`; a null node when there is none.
  TSNode find(std::string_view kind, int nth = 0) const {
    TSTreeCursor cursor = ts_tree_cursor_new(root());
    TSNode found{};
    for (;;) {
      TSNode node = ts_tree_cursor_current_node(&cursor);
      if (kind == ts_node_type(node) && nth-- == 0) {
        found = node;
        break;
      }
      if (ts_tree_cursor_goto_first_child(&cursor)) continue;
      bool done = false;
      while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
        if (!ts_tree_cursor_goto_parent(&cursor)) {
          done = true;
          break;
        }
      }
      if (done) break;
    }
    ts_tree_cursor_delete(&cursor);
    return found;
  }
};

inline ParsedSource parse(Language language, std::string source) {
  ParsedSource parsed{std::move(source), nullptr};
  std::unique_ptr<TSParser, ParserDelete> parser(ts_parser_new());
  auto grammar = languages::get_language(language);
  EXPECT_TRUE(grammar);
  if (!grammar) return parsed;
  ts_parser_set_language(parser.get(), *grammar);
  parsed.tree.reset(ts_parser_parse_string(parser.get(), nullptr, parsed.source.data(),
                                           static_cast<uint32_t>(parsed.source.size())));
  return parsed;
}

}  // namespace tw::testing_adapters
