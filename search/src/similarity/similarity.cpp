#include "tw/search/similarity.h"

#include "tw/core/text.h"

#include "term_scan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <optional>
#include <unordered_map>

namespace tw::similarity {
namespace {

// Lowercase type name → equivalence class; a name listed twice keeps its last class ("u8" is a
// byte, not an unsigned integer).
const std::unordered_map<std::string_view, int>& type_equivalences() {
  static const std::unordered_map<std::string_view, int> kTable = [] {
    struct Entry {
      std::string_view name;
      int cls;
    };
    // 0 text, 1 signed integer, 2 unsigned integer, 3 floating point, 4 truth value,
    // 5 nothing, 6 byte or character, 7 sequence, 8 map or object; inserted in this order.
    static constexpr Entry kEntries[] = {
        {"string", 0}, {"str", 0},    {"std::string", 0}, {"cstring", 0}, {"int", 1},
        {"i32", 1},    {"i64", 1},    {"i16", 1},         {"i8", 1},      {"integer", 1},
        {"int32", 1},  {"int64", 1},  {"int16", 1},       {"isize", 1},   {"long", 1},
        {"short", 1},  {"uint", 2},   {"u32", 2},         {"u64", 2},     {"u16", 2},
        {"u8", 2},     {"usize", 2},  {"uint32", 2},      {"uint64", 2},  {"float", 3},
        {"f32", 3},    {"f64", 3},    {"double", 3},      {"float32", 3}, {"float64", 3},
        {"number", 3}, {"bool", 4},   {"boolean", 4},     {"void", 5},    {"()", 5},
        {"none", 5},   {"unit", 5},   {"null", 5},        {"byte", 6},    {"char", 6},
        {"u8", 6},     {"vec", 7},    {"list", 7},        {"array", 7},   {"slice", 7},
        {"[]", 7},     {"map", 8},    {"dict", 8},        {"hashmap", 8}, {"dictionary", 8},
        {"object", 8}, {"record", 8},
    };
    std::unordered_map<std::string_view, int> table;
    for (const Entry& entry : kEntries) table[entry.name] = entry.cls;
    return table;
  }();
  return kTable;
}

// Lowercases into `out`, reusing its storage; ASCII text (nearly all) without ICU.
std::string_view lower_into(std::string_view text, std::string& out) {
  out.resize(text.size());
  unsigned char bits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    bits |= c;
    out[i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
  }
  if (bits >= 0x80) out = text::to_lower(text);
  return out;
}

// Equal keys exactly for equivalent names: the class of the name without generic arguments and
// leading "&" when the table lists it, else that cut name itself (a view into the lowered name).
struct TypeKey {
  int cls = -1;
  std::string_view cut;
  friend bool operator==(const TypeKey&, const TypeKey&) = default;
};

TypeKey type_key(std::string_view lowered) {
  std::string_view cut = lowered.substr(0, lowered.find('<'));
  while (!cut.empty() && cut.front() == '&') cut.remove_prefix(1);
  const auto& table = type_equivalences();
  if (auto it = table.find(cut); it != table.end()) return {it->second, {}};
  return {-1, cut};
}

// Storage one call reuses for every candidate.
struct Scratch {
  std::string lowered;
  std::vector<uint32_t> free;
  std::vector<uint8_t> seen;
};

// The target's types by key, with how many of them each key holds. `lowered_types` outlives it.
struct TypeSlots {
  std::vector<TypeKey> keys;
  std::vector<uint32_t> counts;
  size_t total = 0;
};

TypeSlots type_slots(std::span<const std::string> lowered_types) {
  TypeSlots slots;
  slots.total = lowered_types.size();
  for (const std::string& type : lowered_types) {
    const TypeKey key = type_key(type);
    auto it = std::find(slots.keys.begin(), slots.keys.end(), key);
    if (it == slots.keys.end()) {
      slots.keys.push_back(key);
      slots.counts.push_back(1);
    } else {
      ++slots.counts[static_cast<size_t>(it - slots.keys.begin())];
    }
  }
  return slots;
}

// Greedy pairing gives the largest matching: equivalence is an equivalence relation, so each
// class pairs min(target count, other count) names whatever the order.
double param_score(const TypeSlots& slots, std::span<const SymbolParam> other, Scratch& scratch) {
  scratch.free.assign(slots.counts.begin(), slots.counts.end());
  size_t other_count = 0;
  size_t matched = 0;
  for (const SymbolParam& param : other) {
    if (!param.type_annotation) continue;
    ++other_count;
    const TypeKey key = type_key(lower_into(*param.type_annotation, scratch.lowered));
    for (size_t i = 0; i < slots.keys.size(); ++i) {
      if (scratch.free[i] > 0 && slots.keys[i] == key) {
        --scratch.free[i];
        ++matched;
        break;
      }
    }
  }
  if (slots.total == 0 && other_count == 0) return 0.0;
  return static_cast<double>(matched) / static_cast<double>(slots.total + other_count - matched);
}

// A lowered return type and its key, a view into the text: built in place, never moved.
struct ReturnType {
  explicit ReturnType(const Symbol& symbol) {
    if (!symbol.return_type) return;
    lowered = text::to_lower(*symbol.return_type);
    key = type_key(*lowered);
  }
  ReturnType(const ReturnType&) = delete;
  ReturnType& operator=(const ReturnType&) = delete;

  std::optional<std::string> lowered;
  TypeKey key;
};

double return_score(const ReturnType& target, const std::optional<std::string_view>& other,
                    Scratch& scratch) {
  if (!target.lowered || !other) return 0.0;
  const std::string_view lowered = lower_into(*other, scratch.lowered);
  if (*target.lowered == lowered || target.key == type_key(lowered)) return 1.0;
  const bool contains = target.lowered->find(lowered) != std::string::npos ||
                        lowered.find(*target.lowered) != std::string_view::npos;
  return contains ? 0.5 : 0.0;
}

using search::detail::for_each_term;

// The target's signature words, each distinct word with its number of occurrences, and a mask
// of their lengths (bit min(length, 63)) that turns most other words away at once.
struct Terms {
  std::vector<std::string> distinct;
  std::vector<uint32_t> repeats;
  size_t total = 0;
  uint64_t lengths = 0;
};

uint64_t length_bit(size_t length) { return uint64_t{1} << std::min<size_t>(length, 63); }

Terms count_terms(std::span<const std::string> tokens) {
  Terms terms;
  terms.total = tokens.size();
  for (const std::string& token : tokens) {
    terms.lengths |= length_bit(token.size());
    auto it = std::find(terms.distinct.begin(), terms.distinct.end(), token);
    if (it == terms.distinct.end()) {
      terms.distinct.push_back(token);
      terms.repeats.push_back(1);
    } else {
      ++terms.repeats[static_cast<size_t>(it - terms.distinct.begin())];
    }
  }
  return terms;
}

// Byte classes of the word scan: 0 ends a word, 1 belongs to one, 2 is not ASCII.
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool word =
        c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    table[static_cast<size_t>(c)] = c >= 0x80 ? 2 : word ? 1 : 0;
  }
  return table;
}();

// Whether an ASCII word equals a lowercase word once lowercased.
bool equals_lowered(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0)) != lower[i]) {
      return false;
    }
  }
  return true;
}

// Counts the words of an ASCII signature and marks the target words among them, straight on the
// text (lowercasing ASCII moves no word boundary). False, with nothing counted, when the text is
// not ASCII.
bool count_ascii_words(const Terms& target, std::string_view text, size_t& count,
                       std::vector<uint8_t>& seen) {
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const uint8_t cls = i < text.size() ? kByteClass[static_cast<unsigned char>(text[i])] : 0;
    if (cls == 1) continue;
    if (cls == 2) return false;
    const size_t length = i - start;
    if (length >= 2) {
      ++count;
      if (target.lengths & length_bit(length)) {
        const std::string_view word = text.substr(start, length);
        for (size_t t = 0; t < target.distinct.size(); ++t) {
          if (equals_lowered(word, target.distinct[t])) seen[t] = 1;
        }
      }
    }
    start = i + 1;
  }
  return true;
}

double cosine(const Terms& target, std::string_view other_signature, Scratch& scratch) {
  if (target.total == 0) return 0.0;
  std::vector<uint8_t>& seen = scratch.seen;
  seen.assign(target.distinct.size(), 0);
  size_t other_count = 0;
  if (!count_ascii_words(target, other_signature, other_count, seen)) {
    seen.assign(target.distinct.size(), 0);
    other_count = 0;
    for_each_term(lower_into(other_signature, scratch.lowered), [&](std::string_view term) {
      ++other_count;
      for (size_t i = 0; i < target.distinct.size(); ++i) {
        if (target.distinct[i] == term) seen[i] = 1;
      }
    });
  }
  if (other_count == 0) return 0.0;
  size_t shared = 0;
  for (size_t i = 0; i < seen.size(); ++i) shared += seen[i] ? target.repeats[i] : 0;
  const double value = static_cast<double>(shared) / std::sqrt(static_cast<double>(target.total) *
                                                               static_cast<double>(other_count));
  // A target that repeats a word would otherwise score above 1.
  return std::min(value, 1.0);
}

enum class Mode { Params, ReturnType, Signature, Weighted };

Mode parse_mode(std::string_view match_by) {
  if (match_by == "params") return Mode::Params;
  if (match_by == "return_type") return Mode::ReturnType;
  if (match_by == "signature") return Mode::Signature;
  return Mode::Weighted;
}

constexpr size_t kPrefetchAhead = 8;

// The record itself spans several cache lines, more than the hardware fetches ahead in time.
void prefetch_record(const Symbol& symbol) {
  const char* bytes = reinterpret_cast<const char*>(&symbol);
  for (size_t offset = 0; offset < sizeof(Symbol); offset += 64) __builtin_prefetch(bytes + offset);
}

void prefetch_texts(const Symbol& symbol) {
  __builtin_prefetch(symbol.params.data());
  __builtin_prefetch(symbol.signature.data());
  __builtin_prefetch(symbol.fqn.data());
  if (symbol.return_type) __builtin_prefetch(symbol.return_type->data());
}

// One kept candidate; its reasons are written only if it makes the cut.
struct Scored {
  double score = 0.0;
  size_t index = 0;
  double params = 0.0;
  double returns = 0.0;
  double signature = 0.0;
};

// Highest score first, equal scores in list order: the order of a stable sort by score.
bool ranks_before(const Scored& a, const Scored& b) {
  return a.score != b.score ? a.score > b.score : a.index < b.index;
}

std::vector<std::string> reasons_of(const Scored& scored) {
  std::vector<std::string> reasons;
  if (scored.params > 0) reasons.push_back(fmt::format("param_similarity={:.2f}", scored.params));
  if (scored.returns > 0) {
    reasons.push_back(fmt::format("return_type_match={:.2f}", scored.returns));
  }
  if (scored.signature > 0) {
    reasons.push_back(fmt::format("signature_similarity={:.2f}", scored.signature));
  }
  return reasons;
}

}  // namespace

bool types_equivalent(std::string_view a, std::string_view b) {
  // Both lowered names stay alive while their keys (views) are compared.
  const std::string lower_a = text::to_lower(a);
  const std::string lower_b = text::to_lower(b);
  return lower_a == lower_b || type_key(lower_a) == type_key(lower_b);
}

std::vector<std::string> parameter_types(const Symbol& symbol) {
  std::vector<std::string> types;
  for (const SymbolParam& param : symbol.params) {
    if (param.type_annotation) types.push_back(text::to_lower(*param.type_annotation));
  }
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  return types;
}

double param_similarity(std::span<const std::string> target_types,
                        std::span<const SymbolParam> other) {
  Scratch scratch;
  return param_score(type_slots(target_types), other, scratch);
}

double return_type_similarity(const Symbol& target, const Symbol& other) {
  Scratch scratch;
  return return_score(ReturnType(target), other.return_type, scratch);
}

std::vector<std::string> signature_terms(std::string_view text) {
  std::vector<std::string> terms;
  for_each_term(text, [&](std::string_view term) { terms.emplace_back(term); });
  return terms;
}

double signature_cosine(std::span<const std::string> target_tokens,
                        std::string_view other_signature) {
  Scratch scratch;
  return cosine(count_terms(target_tokens), other_signature, scratch);
}

std::vector<SimilarityResult> find_similar(const Symbol& target, std::span<const Symbol> symbols,
                                           std::string_view match_by, size_t limit) {
  if (limit == 0) return {};
  const Mode mode = parse_mode(match_by);
  const std::vector<std::string> types = parameter_types(target);
  const TypeSlots slots = type_slots(types);
  const ReturnType returns(target);
  const Terms terms = count_terms(signature_terms(text::to_lower(target.signature)));

  Scratch scratch;
  // The best `limit` so far, the worst of them at the front. A candidate that ranks behind it
  // cannot enter: its index is larger, so an equal score does not do either.
  std::vector<Scored> best;
  for (size_t i = 0; i < symbols.size(); ++i) {
    // Each candidate's parameters and texts live apart from its record: ask for a later
    // candidate's texts now, so that the loop does not wait for memory on every candidate.
    if (i + 3 * kPrefetchAhead < symbols.size()) prefetch_record(symbols[i + 3 * kPrefetchAhead]);
    if (i + kPrefetchAhead < symbols.size()) prefetch_texts(symbols[i + kPrefetchAhead]);
    const Symbol& node = symbols[i];
    if (node.kind != target.kind || node.fqn == target.fqn) continue;
    Scored scored;
    scored.index = i;
    if (mode == Mode::Params || mode == Mode::Weighted) {
      scored.params = param_score(slots, node.params, scratch);
      scored.score += mode == Mode::Weighted ? 0.35 * scored.params : scored.params;
    }
    if (mode == Mode::ReturnType || mode == Mode::Weighted) {
      scored.returns = return_score(returns, node.return_type, scratch);
      scored.score += mode == Mode::Weighted ? 0.30 * scored.returns : scored.returns;
    }
    if (mode == Mode::Signature || mode == Mode::Weighted) {
      // The signature adds at most 0.35 (its cosine is at most 1): skip the costly part when
      // even that cannot lift the candidate past the worst of the best.
      if (mode == Mode::Weighted && best.size() == limit &&
          scored.score + 0.35 * 1.0 <= best.front().score) {
        continue;
      }
      scored.signature = cosine(terms, node.signature, scratch);
      scored.score += mode == Mode::Weighted ? 0.35 * scored.signature : scored.signature;
    }
    if (!(scored.score > 0.05)) continue;
    if (best.size() < limit) {
      best.push_back(scored);
      std::push_heap(best.begin(), best.end(), ranks_before);
    } else if (ranks_before(scored, best.front())) {
      std::pop_heap(best.begin(), best.end(), ranks_before);
      best.back() = scored;
      std::push_heap(best.begin(), best.end(), ranks_before);
    }
  }
  std::sort_heap(best.begin(), best.end(), ranks_before);
  std::vector<SimilarityResult> results;
  results.reserve(best.size());
  for (const Scored& scored : best) {
    const Symbol& symbol = symbols[scored.index];
    results.push_back({std::string(symbol.fqn), std::string(symbol.name),
                       std::string(to_string(symbol.kind)), std::string(symbol.file_path),
                       std::string(symbol.signature), reasons_of(scored), scored.score});
  }
  return results;
}

}  // namespace tw::similarity
