/*
 * Guesses the intent of a task sentence from word votes over five groups. Each trimmed word found
 * in a group's list adds 1. Each listed two-word phrase adds 2, and each negator followed by a
 * group word subtracts 2. A "?" anywhere adds 3 to Explore. The highest score wins, with a later
 * group winning ties, and a best score of zero or less yields Explore. without_intent_words strips
 * action verbs from the task text, and intent_word names each intent in lowercase.
 */
#include "tw/search/intent.h"

#include "tw/core/text.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace tw::intent {

namespace {

// The groups in vote order: a later group wins a tie.
struct Group {
  Intent intent;
  std::vector<std::string_view> words;
};

const std::array<Group, 5>& groups() {
  static const std::array<Group, 5> kGroups = {{
      {Intent::Debug,
       {"fix", "bug", "error", "fail", "crash", "broken", "debug", "exception", "panic", "issue",
        "wrong", "unexpected", "trace"}},
      {Intent::Refactor,
       {"refactor", "rename", "extract", "move", "reorganize", "clean", "simplify", "decouple",
        "split", "merge", "deprecate"}},
      {Intent::Modify,
       {"add", "implement", "create", "build", "new", "feature", "extend", "integrate", "support",
        "enable", "introduce", "test"}},
      {Intent::Review, {"review", "check", "verify", "pr", "diff", "changed", "approve"}},
      {Intent::Explore,
       {"how", "where", "what", "find", "understand", "explain", "show", "list", "which",
        "describe", "overview"}},
  }};
  return kGroups;
}

struct Phrase {
  std::string_view first;
  std::string_view second;
  // Index into groups(): 0 is Debug, 2 is Modify, 3 is Review and 4 is Explore.
  size_t group;
};
constexpr std::array<Phrase, 4> kPhrases = {{
    {"how", "does", 4},
    {"add", "support", 2},
    {"code", "review", 3},
    {"stack", "trace", 0},
}};

constexpr std::array<std::string_view, 5> kNegators = {"no", "not", "dont", "don't", "without"};

// Decodes one scalar at pos and reports whether it is alphanumeric. next is left just past that
// scalar, so callers can step over multi-byte characters.
bool is_alnum_at(std::string_view word, size_t pos, size_t& next) {
  next = pos;
  return text::is_alphanumeric(text::next_scalar(word, next));
}

// The word without leading and trailing characters that are not alphanumeric.
std::string_view trim_to_alnum(std::string_view word) {
  // Trims only the ends, so inner punctuation survives. For example, "(crash)," becomes "crash",
  // and "don't" keeps its apostrophe, which lets it match kNegators.
  size_t begin = 0;
  size_t next = 0;
  while (begin < word.size() && !is_alnum_at(word, begin, next)) begin = next;
  size_t end = begin;
  size_t pos = begin;
  while (pos < word.size()) {
    const bool alnum = is_alnum_at(word, pos, next);
    pos = next;
    if (alnum) end = pos;
  }
  return word.substr(begin, end - begin);
}

bool contains(const std::vector<std::string_view>& words, std::string_view word) {
  for (std::string_view known : words) {
    if (known == word) return true;
  }
  return false;
}

bool is_negator(std::string_view word) {
  for (std::string_view negator : kNegators) {
    if (negator == word) return true;
  }
  return false;
}

}  // namespace

Intent detect_intent(std::string_view task) {
  const std::string lowered_task = text::to_lower(task);
  const std::vector<std::string_view> words = text::split_white_space(lowered_task);
  std::vector<std::string_view> trimmed;
  trimmed.reserve(words.size());
  for (const std::string_view word : words) trimmed.push_back(trim_to_alnum(word));

  std::array<int64_t, 5> scores{};
  for (size_t g = 0; g < groups().size(); ++g) {
    for (std::string_view word : trimmed) {
      if (contains(groups()[g].words, word)) ++scores[g];
    }
  }
  // Phrases are compared against the lowered but untrimmed words. "how does" scores, but "stack
  // trace:" does not because of the colon. For example, "how does login work?" gives Explore 1 + 2
  // + 3 = 6.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    for (const Phrase& phrase : kPhrases) {
      if (words[i] == phrase.first && words[i + 1] == phrase.second) scores[phrase.group] += 2;
    }
  }
  // A negated word still counts once in the first pass, so "don't fix it" leaves Debug at 1 − 2 =
  // −1.
  for (size_t g = 0; g < groups().size(); ++g) {
    for (size_t i = 0; i + 1 < trimmed.size(); ++i) {
      if (is_negator(trimmed[i]) && contains(groups()[g].words, trimmed[i + 1])) scores[g] -= 2;
    }
  }
  if (task.find('?') != std::string_view::npos) scores[4] += 3;

  size_t best = 0;
  for (size_t g = 1; g < scores.size(); ++g) {
    // Using >= lets a later group win ties. For "fix and add", Debug and Modify both score 1, and
    // Modify wins.
    if (scores[g] >= scores[best]) best = g;
  }
  // When every score is zero or negative, the result is Explore whichever index won.
  return scores[best] <= 0 ? Intent::Explore : groups()[best].intent;
}

std::string without_intent_words(std::string_view task) {
  // The verbs of a request: what to do, never what to do it to. Verbs that code names its own
  // work with ("write", "extract", "add", "find" ...) stay: in "Write the inner classes
  // attribute" the verb is half of `writeInnerClasses`.
  static constexpr std::array<std::string_view, 16> kActionWords = {
      "fix",      "rename",  "review",   "refactor",  "implement", "debug", "verify", "explain",
      "describe", "improve", "optimize", "introduce", "simplify",  "clean", "please", "help"};
  const std::vector<std::string_view> words = text::split_white_space(task);
  std::string out;
  for (const std::string_view word : words) {
    // Matching uses the trimmed, ASCII-lowered word, but a kept word is copied as written. Kept
    // words are joined by single spaces, so runs of whitespace collapse.
    const std::string lowered = text::to_ascii_lower(trim_to_alnum(word));
    if (std::find(kActionWords.begin(), kActionWords.end(), lowered) != kActionWords.end()) {
      continue;
    }
    if (!out.empty()) out += ' ';
    out += word;
  }
  // When every word is an action word, as in "please fix", the task is returned unchanged rather
  // than as an empty string.
  return out.empty() ? std::string(task) : out;
}

std::string_view intent_word(Intent intent) {
  switch (intent) {
    case Intent::Explore:
      return "explore";
    case Intent::Debug:
      return "debug";
    case Intent::Modify:
      return "modify";
    case Intent::Refactor:
      return "refactor";
    case Intent::Review:
      return "review";
  }
  // Reached only for a value outside the five enumerators, which falls back to "explore".
  return "explore";
}

}  // namespace tw::intent
