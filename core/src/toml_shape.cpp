#include "toml_shape.h"

#include <fmt/format.h>
#include <optional>
#include <vector>

namespace tw::toml_shape {

namespace {

using Problem = std::optional<std::string>;

// An array or inline table not closed yet, with the depth of the value it makes.
struct Open {
  bool table = false;
  size_t depth = 0;
};

// One pass over the text outside strings and comments. A key's parts are counted as the dots of
// the run of text between two delimiters, which is exact for keys and headers; a value's run
// holds at most one dot in valid TOML (a float or a time).
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  Problem run() {
    while (pos_ < text_.size()) {
      if (Problem problem = step()) return problem;
    }
    return end_run();
  }

 private:
  Problem step() {
    const char c = text_[pos_];
    switch (c) {
      case '\n': {
        Problem problem = end_run();
        ++line_;
        ++pos_;
        if (open_.empty()) in_value_ = false;
        in_header_ = false;  // a header never spans lines
        return problem;
      }
      case '#':
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        return std::nullopt;
      case '"':
      case '\'':
        skip_string(c);
        return std::nullopt;
      case '.':
        ++dots_;
        ++pos_;
        return std::nullopt;
      case '=':
        ++pos_;
        return key_end();
      case ',':
        ++pos_;
        if (!open_.empty() && !open_.back().table) value_depth_ = open_.back().depth + 1;
        return end_run();
      case '[':
        return open_bracket();
      case '{':
        ++pos_;
        if (Problem problem = end_run()) return problem;
        return push(/*table=*/true, value_depth_);
      case ']':
        if (in_header_) return close_header();
        [[fallthrough]];
      case '}':
        ++pos_;
        if (!open_.empty()) open_.pop_back();
        if (!open_.empty() && !open_.back().table) value_depth_ = open_.back().depth + 1;
        return end_run();
      default:
        ++pos_;
        return std::nullopt;
    }
  }

  // The run of text before a delimiter: more parts than a key may have is refused.
  Problem end_run() {
    const size_t parts = dots_ + 1;
    dots_ = 0;
    if (parts <= kMaxKeyParts) return std::nullopt;
    return fmt::format("a key of more than {} parts at line {}", kMaxKeyParts, line_);
  }

  Problem too_deep() const {
    return fmt::format("tables and arrays nested more than {} deep at line {}", kMaxDepth, line_);
  }

  // "key = ": the value sits as deep as the key's table plus one level per part of the key.
  Problem key_end() {
    const size_t parts = dots_ + 1;
    if (Problem problem = end_run()) return problem;
    value_depth_ = (open_.empty() ? table_depth_ : open_.back().depth) + parts;
    if (open_.empty()) in_value_ = true;
    return value_depth_ > kMaxDepth ? too_deep() : std::nullopt;
  }

  Problem push(bool table, size_t depth) {
    if (depth > kMaxDepth) return too_deep();
    open_.push_back({table, depth});
    if (!table) value_depth_ = depth + 1;
    return std::nullopt;
  }

  // A table header at the top level outside a value, an array anywhere else.
  Problem open_bracket() {
    ++pos_;
    if (Problem problem = end_run()) return problem;
    if (!open_.empty() || in_value_) return push(/*table=*/false, value_depth_);
    in_header_ = true;
    array_header_ = pos_ < text_.size() && text_[pos_] == '[';
    if (array_header_) ++pos_;
    return std::nullopt;
  }

  // "[a.b]" puts its keys two tables deep; "[[a.b]]" one more, in the array's element.
  Problem close_header() {
    ++pos_;
    if (array_header_ && pos_ < text_.size() && text_[pos_] == ']') ++pos_;
    in_header_ = false;
    table_depth_ = dots_ + 1 + (array_header_ ? 1 : 0);
    if (Problem problem = end_run()) return problem;
    return table_depth_ > kMaxDepth ? too_deep() : std::nullopt;
  }

  // Skips a string of any of the four kinds; one left open ends at its line's end (single-line)
  // or at the end of the text (multi-line).
  void skip_string(char quote) {
    const bool basic = quote == '"';
    if (text_.substr(pos_, 3) == std::string(3, quote)) {
      pos_ += 3;
      skip_multi_line(quote, basic);
      return;
    }
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '\n') {
      const char c = text_[pos_];
      if (c == quote) {
        ++pos_;
        return;
      }
      pos_ += basic && c == '\\' && pos_ + 1 < text_.size() && text_[pos_ + 1] != '\n' ? 2 : 1;
    }
  }

  void skip_multi_line(char quote, bool basic) {
    const std::string closing(3, quote);
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') ++line_;
      if (basic && c == '\\' && pos_ + 1 < text_.size()) {
        if (text_[pos_ + 1] == '\n') ++line_;
        pos_ += 2;
        continue;
      }
      if (text_.substr(pos_, 3) == closing) {
        pos_ += 3;
        // Up to two more quotes belong to the string's text.
        for (int extra = 0; extra < 2 && pos_ < text_.size() && text_[pos_] == quote; ++extra) {
          ++pos_;
        }
        return;
      }
      ++pos_;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t dots_ = 0;
  std::vector<Open> open_;
  // Depth of the table that the last header opened (0: the root table).
  size_t table_depth_ = 0;
  // Depth of the value being read.
  size_t value_depth_ = 0;
  bool in_value_ = false;
  bool in_header_ = false;
  bool array_header_ = false;
};

}  // namespace

Status check(std::string_view text) {
  if (Problem problem = Scanner(text).run()) return fail(Error::config(std::move(*problem)));
  return {};
}

}  // namespace tw::toml_shape
