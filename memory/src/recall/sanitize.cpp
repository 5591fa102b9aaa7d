// The FTS5 match text of a recall query.
#include "tw/core/text.h"
#include "tw/memory/recall.h"
#include "tw/store/search.h"

#include <string>
#include <unordered_set>

namespace tw::memory::recall {
namespace {

bool is_kept(char32_t c) { return c == U':' || c == U'_' || text::is_alphanumeric(c); }

// The term up to where its (kMaxPhraseTokens + 1)-th token would begin. A token is a run of
// alphanumerics, as the index's tokenizer reads it; the cost of a phrase grows with its tokens.
std::string_view first_tokens(std::string_view term) {
  size_t tokens = 0;
  bool in_token = false;
  size_t pos = 0;
  while (pos < term.size()) {
    const size_t start = pos;
    const bool alphanumeric = text::is_alphanumeric(text::next_scalar(term, pos));
    if (alphanumeric && !in_token && ++tokens > store::search::kMaxPhraseTokens) {
      return term.substr(0, start);
    }
    in_token = alphanumeric;
  }
  return term;
}

// The term as an FTS5 string. A cleaned token holds no quotation mark, so the string needs no
// escape, and the tokenizer reads "a:b" or "AND" inside it as plain words.
std::string quoted(std::string_view whole) {
  const std::string_view term = first_tokens(whole);
  std::string out;
  out.reserve(term.size() + 2);
  out += '"';
  out += term;
  out += '"';
  return out;
}

std::string replace_double_colons(std::string_view token) {
  std::string out;
  size_t start = 0;
  for (size_t at = token.find("::"); at != std::string_view::npos; at = token.find("::", start)) {
    out += token.substr(start, at - start);
    out += ' ';
    start = at + 2;
  }
  out += token.substr(start);
  return out;
}

// Gives the quoted terms of the query in order, without consecutive repeats, to `emit` until it
// returns false.
template <class Emit>
void for_each_term(std::string_view query, Emit&& emit) {
  std::string previous;
  bool stopped = false;
  const auto add = [&](std::string term) {
    if (stopped || term == previous) return;
    previous = std::move(term);
    stopped = !emit(previous);
  };
  const auto add_token = [&](std::string_view token) {
    if (token.find("::") == std::string_view::npos) {
      add(quoted(token));
      return;
    }
    add(quoted(replace_double_colons(token)));
    size_t start = 0;
    while (!stopped) {
      const size_t at = token.find("::", start);
      const std::string_view part =
          text::trim(token.substr(start, at == std::string_view::npos ? at : at - start));
      if (!part.empty()) add(quoted(part));
      if (at == std::string_view::npos) break;
      start = at + 2;
    }
  };

  std::string token;
  size_t pos = 0;
  while (pos < query.size() && !stopped) {
    const size_t start = pos;
    const char32_t c = text::next_scalar(query, pos);
    if (is_kept(c)) {
      token.append(query.substr(start, pos - start));
      continue;
    }
    // Any other character parts words, as the index's tokenizer reads the notes: "rate-limit"
    // and "ts/cart.ts" hold the words of their parts.
    if (!token.empty()) add_token(token);
    token.clear();
  }
  if (!token.empty()) add_token(token);
}

}  // namespace

std::string sanitize_fts(std::string_view query) {
  std::string out;
  for_each_term(query, [&](const std::string& term) {
    if (!out.empty()) out += " OR ";
    out += term;
    return true;
  });
  return out;
}

std::string match_text(std::string_view query, size_t max_terms) {
  std::string out;
  if (max_terms == 0) return out;
  std::unordered_set<std::string> seen;
  for_each_term(query, [&](const std::string& term) {
    if (!seen.insert(term).second) return true;
    if (!out.empty()) out += " OR ";
    out += term;
    return seen.size() < max_terms;
  });
  return out;
}

}  // namespace tw::memory::recall
