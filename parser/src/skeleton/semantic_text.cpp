/*
 * Turns identifiers and doc comments into short English summaries. verb_phrase splits a name into
 * words at separators and case changes, maps a known leading word through a fixed verb table and
 * lowercases the rest ("getUserName" gives "Returns user name"). doc_summary strips comment
 * markers from each line, joins the non-empty lines with spaces, and keeps the first sentence or a
 * shortened head.
 */
#include "tw/core/text.h"

#include "skeleton/render.h"

#include <array>
#include <fmt/format.h>
#include <string>
#include <utility>
#include <vector>

namespace tw::skeleton {

namespace {

using VerbRow = std::pair<std::string_view, std::string_view>;

// A leading word must match a row exactly after lowercasing, so "getter" finds nothing; several
// synonyms share one verb.
constexpr std::array<VerbRow, 45> kVerbs = {{
    {"is", "Checks if"},       {"has", "Checks if"},     {"can", "Checks if"},
    {"should", "Checks if"},   {"get", "Returns"},       {"set", "Sets"},
    {"fmt", "Formats"},        {"format", "Formats"},    {"run", "Runs"},
    {"exec", "Runs"},          {"execute", "Runs"},      {"add", "Adds"},
    {"push", "Adds"},          {"append", "Adds"},       {"new", "Creates"},
    {"create", "Creates"},     {"init", "Initializes"},  {"initialize", "Initializes"},
    {"find", "Finds"},         {"search", "Finds"},      {"load", "Loads"},
    {"save", "Saves"},         {"store", "Saves"},       {"send", "Sends"},
    {"calc", "Computes"},      {"compute", "Computes"},  {"calculate", "Computes"},
    {"open", "Opens"},         {"read", "Reads"},        {"test", "Tests"},
    {"parse", "Parses"},       {"build", "Builds"},      {"fetch", "Fetches"},
    {"check", "Checks"},       {"close", "Closes"},      {"write", "Writes"},
    {"delete", "Removes"},     {"remove", "Removes"},    {"update", "Updates"},
    {"handle", "Handles"},     {"render", "Renders"},    {"convert", "Converts"},
    {"transform", "Converts"}, {"process", "Processes"}, {"validate", "Validates"},
}};

// A linear scan that returns the first row whose word matches; an unknown word gives the empty
// optional.
std::optional<std::string_view> verb_for(std::string_view word) {
  for (const auto& [first, verb] : kVerbs) {
    if (first == word) return verb;
  }
  return std::nullopt;
}

// Words of an identifier: "-" and "_" separate, an uppercase letter after a lowercase one starts a
// new word, and a run of capitals stays one word up to the capital that opens the next word
// ("JSONObject" gives JSON, Object).
std::vector<std::string> split_identifier(std::string_view name) {
  // Decoding to scalars first lets the neighbour checks at i - 1 and i + 1 see whole characters
  // rather than single UTF-8 bytes.
  std::vector<char32_t> scalars;
  for (size_t pos = 0; pos < name.size();) scalars.push_back(text::next_scalar(name, pos));
  std::vector<std::string> words;
  std::string current;
  const auto flush = [&] {
    if (!current.empty()) words.push_back(std::move(current));
    // The clear is needed because a moved-from string has unspecified contents.
    current.clear();
  };
  for (size_t i = 0; i < scalars.size(); ++i) {
    const char32_t c = scalars[i];
    if (c == '-' || c == '_') {
      flush();
      continue;
    }
    if (text::is_uppercase(c)) {
      // Trace "JSONObject": J flushes an empty word, S, O and N follow capitals that are followed
      // by capitals, and the second O is followed by "b", so it flushes "JSON".
      const bool after_upper = i > 0 && text::is_uppercase(scalars[i - 1]);
      const bool before_lower = i + 1 < scalars.size() && text::is_lowercase(scalars[i + 1]);
      if (!after_upper || before_lower) flush();
    }
    text::append_utf8(current, c);
  }
  flush();
  return words;
}

// Removes every repeat of the prefix, so "////x" with "//" gives "x".
std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
  while (text::starts_with(text, prefix)) text.remove_prefix(prefix.size());
  return text;
}

// One doc line without its comment markers, trimmed.
std::string_view clean_doc_line(std::string_view line) {
  // Trimming first lets markers match after indentation.
  line = text::trim(line);
  // A block comment's opening marker on a line of its own.
  if (line == "/*") return {};
  // Each marker is stripped in turn with all its repeats: "/// text" loses "///", and " * item"
  // loses "*" after the trim.
  for (std::string_view marker : {"///", "//!", "//", "*", "/**", "*/"}) {
    line = strip_repeated(line, marker);
  }
  return text::trim(line);
}

}  // namespace

std::string verb_phrase(std::string_view name) {
  const std::vector<std::string> words = split_identifier(name);
  // An empty name or one made only of separators ("__") has no words and comes back unchanged.
  if (words.empty()) return std::string(name);
  std::string first = text::to_lower(words[0]);
  std::string suffix;
  if (words.size() > 1) {
    std::vector<std::string_view> rest(words.begin() + 1, words.end());
    // The remaining words are joined with single spaces and lowercased, so "getUserName" gives the
    // suffix " user name".
    suffix = " " + text::to_lower(fmt::format("{}", fmt::join(rest, " ")));
  }
  if (const auto verb = verb_for(first)) return fmt::format("{}{}", *verb, suffix);
  // Only an ASCII first letter is capitalized; a first word that opens with another character
  // stays as it is.
  if (first[0] >= 'a' && first[0] <= 'z') first[0] = static_cast<char>(first[0] - 'a' + 'A');
  return first + suffix;
}

std::optional<std::string> doc_summary(std::string_view doc) {
  std::vector<std::string_view> lines;
  size_t begin = 0;
  // The "<=" also reads the text after the last newline, even when it is empty; an empty doc gives
  // one empty line.
  while (begin <= doc.size()) {
    size_t end = doc.find('\n', begin);
    if (end == std::string_view::npos) end = doc.size();
    const std::string_view line = clean_doc_line(doc.substr(begin, end - begin));
    if (!line.empty()) lines.push_back(line);
    begin = end + 1;
  }
  const std::string joined = fmt::format("{}", fmt::join(lines, " "));
  if (joined.empty()) return std::nullopt;
  // The first ". " ends the first sentence: "Parses x. Then y." gives "Parses x.".
  const size_t stop = joined.find(". ");
  if (stop != std::string::npos) return std::string(text::trim(joined.substr(0, stop + 1)));
  // A text that ends in a period or has at most 80 bytes is kept whole; a longer one without a
  // sentence break is cut near 77 bytes and "..." is added.
  if (text::ends_with(joined, ".") || joined.size() < 81) return joined;
  // Cut on a character boundary so that the summary stays valid UTF-8.
  return joined.substr(0, text::floor_char_boundary(joined, 77)) + "...";
}

}  // namespace tw::skeleton
