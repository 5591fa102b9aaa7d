#include "tw/search/similarity.h"

#include "tw/core/text.h"

#include <algorithm>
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

// Equal keys exactly for equivalent names: the class of the name without generic arguments and
// leading "&" when the table lists it, else that cut name itself.
struct TypeKey {
  int cls = -1;
  std::string cut;
  friend bool operator==(const TypeKey&, const TypeKey&) = default;
};

TypeKey type_key(std::string_view lowered) {
  std::string_view cut = lowered.substr(0, lowered.find('<'));
  while (!cut.empty() && cut.front() == '&') cut.remove_prefix(1);
  const auto& table = type_equivalences();
  if (auto it = table.find(cut); it != table.end()) return {it->second, {}};
  return {-1, std::string(cut)};
}

// The target's types by key, with how many of them are still free to pair.
struct TypeSlot {
  TypeKey key;
  uint32_t count = 0;
};

std::vector<TypeSlot> type_slots(std::span<const std::string> lowered_types) {
  std::vector<TypeSlot> slots;
  for (const std::string& type : lowered_types) {
    TypeKey key = type_key(type);
    auto it = std::find_if(slots.begin(), slots.end(),
                           [&](const TypeSlot& slot) { return slot.key == key; });
    if (it == slots.end()) {
      slots.push_back({std::move(key), 1});
    } else {
      ++it->count;
    }
  }
  return slots;
}

// Greedy pairing gives the largest matching: equivalence is an equivalence relation, so each
// class pairs min(target count, other count) names whatever the order.
double param_score(std::vector<TypeSlot> slots, size_t target_count,
                   std::span<const Parameter> other) {
  size_t other_count = 0;
  size_t matched = 0;
  for (const Parameter& param : other) {
    if (!param.type_annotation) continue;
    ++other_count;
    const TypeKey key = type_key(text::to_lower(*param.type_annotation));
    for (TypeSlot& slot : slots) {
      if (slot.count > 0 && slot.key == key) {
        --slot.count;
        ++matched;
        break;
      }
    }
  }
  if (target_count == 0 && other_count == 0) return 0.0;
  return static_cast<double>(matched) / static_cast<double>(target_count + other_count - matched);
}

struct ReturnType {
  std::optional<std::string> lowered;
  TypeKey key;
};

ReturnType return_type_of(const CodeNode& node) {
  if (!node.return_type) return {};
  std::string lowered = text::to_lower(*node.return_type);
  TypeKey key = type_key(lowered);
  return {std::move(lowered), std::move(key)};
}

double return_score(const ReturnType& target, const ReturnType& other) {
  if (!target.lowered || !other.lowered) return 0.0;
  if (*target.lowered == *other.lowered || target.key == other.key) return 1.0;
  const bool contains = target.lowered->find(*other.lowered) != std::string::npos ||
                        other.lowered->find(*target.lowered) != std::string::npos;
  return contains ? 0.5 : 0.0;
}

// Calls `visit` with each term (a view into `text`) of a lowercased text.
template <class Visit>
void for_each_term(std::string_view text, Visit&& visit) {
  size_t start = 0;
  size_t pos = 0;
  auto flush = [&](size_t end) {
    if (end - start >= 2) visit(text.substr(start, end - start));
  };
  while (pos < text.size()) {
    const size_t here = pos;
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    bool word;
    if (byte < 0x80) {
      ++pos;
      word = byte == '_' || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
             (byte >= 'A' && byte <= 'Z');
    } else {
      word = text::is_alphanumeric(text::next_scalar(text, pos));
    }
    if (!word) {
      flush(here);
      start = pos;
    }
  }
  flush(text.size());
}

// The target's signature words, each distinct word with its number of occurrences.
struct Terms {
  std::vector<std::string> distinct;
  std::vector<uint32_t> repeats;
  size_t total = 0;
};

Terms count_terms(std::span<const std::string> tokens) {
  Terms terms;
  terms.total = tokens.size();
  for (const std::string& token : tokens) {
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

double cosine(const Terms& target, std::string_view other_signature) {
  if (target.total == 0) return 0.0;
  const std::string lowered = text::to_lower(other_signature);
  std::vector<uint8_t> seen(target.distinct.size(), 0);
  size_t other_count = 0;
  for_each_term(lowered, [&](std::string_view term) {
    ++other_count;
    for (size_t i = 0; i < target.distinct.size(); ++i) {
      if (target.distinct[i] == term) seen[i] = 1;
    }
  });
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

struct Scored {
  double score = 0.0;
  size_t index = 0;
  std::vector<std::string> reasons;
};

}  // namespace

bool types_equivalent(std::string_view a, std::string_view b) {
  const std::string lower_a = text::to_lower(a);
  const std::string lower_b = text::to_lower(b);
  return lower_a == lower_b || type_key(lower_a) == type_key(lower_b);
}

std::vector<std::string> parameter_types(const CodeNode& node) {
  std::vector<std::string> types;
  for (const Parameter& param : node.params) {
    if (param.type_annotation) types.push_back(text::to_lower(*param.type_annotation));
  }
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  return types;
}

double param_similarity(std::span<const std::string> target_types,
                        std::span<const Parameter> other) {
  return param_score(type_slots(target_types), target_types.size(), other);
}

double return_type_similarity(const CodeNode& target, const CodeNode& other) {
  return return_score(return_type_of(target), return_type_of(other));
}

std::vector<std::string> signature_terms(std::string_view text) {
  std::vector<std::string> terms;
  for_each_term(text, [&](std::string_view term) { terms.emplace_back(term); });
  return terms;
}

double signature_cosine(std::span<const std::string> target_tokens,
                        std::string_view other_signature) {
  return cosine(count_terms(target_tokens), other_signature);
}

std::vector<SimilarityResult> find_similar(const CodeNode& target, std::span<const CodeNode> nodes,
                                           std::string_view match_by, size_t limit) {
  if (limit == 0) return {};
  const Mode mode = parse_mode(match_by);
  const std::vector<std::string> types = parameter_types(target);
  const std::vector<TypeSlot> slots = type_slots(types);
  const ReturnType returns = return_type_of(target);
  const Terms terms = count_terms(signature_terms(text::to_lower(target.signature)));

  std::vector<Scored> kept;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const CodeNode& node = nodes[i];
    if (node.kind != target.kind || node.fqn == target.fqn) continue;
    Scored scored{0.0, i, {}};
    if (mode == Mode::Params || mode == Mode::Weighted) {
      const double p = param_score(slots, types.size(), node.params);
      if (p > 0) scored.reasons.push_back(fmt::format("param_similarity={:.2f}", p));
      scored.score += mode == Mode::Weighted ? 0.35 * p : p;
    }
    if (mode == Mode::ReturnType || mode == Mode::Weighted) {
      const double r = return_score(returns, return_type_of(node));
      if (r > 0) scored.reasons.push_back(fmt::format("return_type_match={:.2f}", r));
      scored.score += mode == Mode::Weighted ? 0.30 * r : r;
    }
    if (mode == Mode::Signature || mode == Mode::Weighted) {
      const double c = cosine(terms, node.signature);
      if (c > 0) scored.reasons.push_back(fmt::format("signature_similarity={:.2f}", c));
      scored.score += mode == Mode::Weighted ? 0.35 * c : c;
    }
    if (scored.score > 0.05) kept.push_back(std::move(scored));
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Scored& a, const Scored& b) { return a.score > b.score; });
  if (kept.size() > limit) kept.resize(limit);

  std::vector<SimilarityResult> results;
  results.reserve(kept.size());
  for (Scored& scored : kept) {
    const CodeNode& node = nodes[scored.index];
    results.push_back({node.fqn.text, node.name, std::string(to_string(node.kind)), node.file_path,
                       node.signature, std::move(scored.reasons), scored.score});
  }
  return results;
}

}  // namespace tw::similarity
