#include "tw/core/text.h"

#include "skeleton/render.h"

#include <fmt/format.h>
#include <string>

namespace tw::skeleton {

namespace {

// The text between the first two `quote` characters, if there are two.
std::optional<std::string_view> quoted(std::string_view text, char quote) {
  const size_t open = text.find(quote);
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = text.find(quote, open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(open + 1, close - open - 1);
}

std::string_view after_last(std::string_view text, std::string_view separator) {
  const size_t at = text.rfind(separator);
  return at == std::string_view::npos ? text : text.substr(at + separator.size());
}

bool is_name_char(char32_t c) {
  return text::is_alphabetic(c) || text::is_numeric(c) || c == '.' || c == ':' || c == '_';
}

// The word with every character other than letters, digits, ".", ":" and "_" stripped from both
// ends.
std::string_view strip_non_name(std::string_view word) {
  size_t begin = std::string_view::npos;
  size_t end = 0;
  for (size_t pos = 0; pos < word.size();) {
    const size_t at = pos;
    if (!is_name_char(text::next_scalar(word, pos))) continue;
    if (begin == std::string_view::npos) begin = at;
    end = pos;
  }
  if (begin == std::string_view::npos) return {};
  return word.substr(begin, end - begin);
}

// The last run of non-white-space characters, or empty when there is none.
std::string_view last_word(std::string_view text) {
  size_t word_begin = 0;
  size_t word_end = 0;
  bool in_word = false;
  for (size_t pos = 0; pos < text.size();) {
    const size_t at = pos;
    const char32_t c = text::next_scalar(text, pos);
    if (text::is_white_space(c)) {
      in_word = false;
      continue;
    }
    if (!in_word) word_begin = at;
    in_word = true;
    word_end = pos;
  }
  return text.substr(word_begin, word_end - word_begin);
}

// The last component of a path written with "::" and "." that is not empty: "java.util." (from
// "java.util.*") gives "util". Empty when every component is.
std::string_view last_component(std::string_view path) {
  while (!path.empty()) {
    const std::string_view component = after_last(after_last(path, "::"), ".");
    if (!component.empty()) return component;
    // An empty component means that the path ends with a separator.
    path.remove_suffix(text::ends_with(path, "::") ? 2 : 1);
  }
  return {};
}

std::string unquoted_short_name(std::string_view text) {
  std::string_view trimmed = text::trim(text);
  std::string_view rest = trimmed;
  while (!rest.empty() && rest.back() == ';') rest.remove_suffix(1);
  const std::string_view name = last_component(strip_non_name(last_word(rest)));
  if (name.empty()) return std::string(trimmed);
  return std::string(name);
}

}  // namespace

bool is_foldable_import(TSNode node, const Context& ctx) {
  const std::string_view kind = kind_of(node);
  if (!contains(ctx.kinds->import_kinds, kind)) return false;
  // Only a re-export from a module folds with the imports; other exports are the module's API.
  if (kind == "export_statement") {
    return !ts_node_is_null(ts_node_child_by_field_name(node, "source", 6));
  }
  return true;
}

std::optional<std::string> import_short_name(TSNode node, const Context& ctx) {
  const auto text = ctx.source.text(node);
  if (!text) return std::nullopt;
  auto inner = quoted(*text, '"');
  if (!inner) inner = quoted(*text, '\'');
  if (inner) return std::string(after_last(*inner, "/"));
  return unquoted_short_name(*text);
}

std::string fold_imports(const std::vector<Item>& run, const Context& ctx) {
  std::vector<std::string> names;
  for (size_t i = 0; i < run.size() && i < 3; ++i) {
    if (auto name = import_short_name(run[i].node, ctx)) names.push_back(std::move(*name));
  }
  return fmt::format("// {} imports ({}{})", run.size(), fmt::join(names, ", "),
                     run.size() > 3 ? ", ..." : "");
}

}  // namespace tw::skeleton
