// What every grammar calls a comment: Rust and Java name theirs "line_comment" and
// "block_comment", the others "comment".
#pragma once

#include <string_view>

namespace tw::syntax {

inline bool is_comment_kind(std::string_view kind) {
  return kind == "comment" || kind == "line_comment" || kind == "block_comment";
}

}  // namespace tw::syntax
