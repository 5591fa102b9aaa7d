/*
 * Tests the signature-based similarity search: type equivalence, parameter, return-type and
 * signature-token signals, and find_similar, which weighs them by mode. The hand cases pin exact
 * values, and a random test compares find_similar with naive::find, a direct reimplementation over
 * plain CodeNodes. Nodes are built from NodeSpec through make and loaded into SymbolTables, whose
 * symbols the real functions take; the naive form lowercases the raw CodeNode fields itself.
 * Results are compared as lines of FQN, two-decimal score and reasons.
 */
#include "tw/search/similarity.h"

#include "tw/core/text.h"

#include "analysis_fixture.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <set>

namespace tw::similarity {
namespace {

using analysis_testing::fqns_of;
using analysis_testing::make;
using analysis_testing::NodeSpec;
using analysis_testing::table_of;
using ::testing::ElementsAre;

// Names are lowercased, then cut at the first '<' and stripped of leading '&', then looked up in
// type classes: "Foo<A>" and "&&foo<B>" both cut to "foo", while "&mut String" cuts to "mut
// string" and matches nothing. "u8" matches "char" but not "u32", since its entry ends up in the
// byte class.
TEST(TypesEquivalent, ThroughClassesAndCutNames) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"i64", "int", true},
      {"String", "str", true},
      {"u8", "char", true},
      {"u8", "u32", false},
      {"Vec<String>", "List<int>", true},
      {"&mut String", "String", false},
      {"&str", "String", true},
      {"Result<User>", "User", false},
      {"Foo", "foo", true},
      {"Foo<A>", "&&foo<B>", true},
      {"Widget", "Gadget", false},
      {"NUMBER", "f64", true},
  };
  for (const auto& [a, b, expected] : cases) {
    SCOPED_TRACE(std::string(a) + " ~ " + b);
    EXPECT_EQ(types_equivalent(a, b), expected);
    // Each pair is also checked in reverse order, so the relation must be symmetric.
    EXPECT_EQ(types_equivalent(b, a), expected);
  }
}

TEST(ParamSimilarity, PairsEquivalentTypesOnce) {
  // The tables hold the texts that the parameters view.
  std::deque<SymbolTable> tables;
  // A deque, because push_back leaves earlier tables in place and the params already returned stay
  // valid.
  auto params = [&](std::vector<std::optional<std::string>> types) {
    tables.push_back(table_of(make({.fqn = "x", .params = std::move(types)})));
    return tables.back().symbols().front().params;
  };
  auto types_of = [](std::vector<std::optional<std::string>> types) {
    return parameter_types(table_of(make({.fqn = "t", .params = std::move(types)})).symbols()[0]);
  };
  // parameter_types lowercases, so "String" becomes "string".
  const std::vector<std::string> target = types_of({"i64", "String"});
  EXPECT_EQ(target, (std::vector<std::string>{"i64", "string"}));
  // Both target types find a partner: 2 / (2 + 2 − 2) = 1.0. With only [int] the result is 1 / (2
  // + 1 − 1) = 0.5.
  EXPECT_DOUBLE_EQ(param_similarity(target, params({"int", "str"})), 1.0);
  EXPECT_DOUBLE_EQ(param_similarity(target, params({"int"})), 0.5);
  // Untyped parameters are not counted at all: 0 / (2 + 0 − 0) = 0.
  EXPECT_DOUBLE_EQ(param_similarity(target, params({std::nullopt, std::nullopt})), 0.0);
  // Two empty lists give 0 rather than dividing 0 by 0.
  EXPECT_DOUBLE_EQ(param_similarity({}, params({})), 0.0);
  // The target's duplicates merge: {int} against [i32, i64] pairs once, 1 / (1 + 2 - 1).
  const auto twice = types_of({"int", "INT"});
  EXPECT_DOUBLE_EQ(param_similarity(twice, params({"i32", "i64"})), 0.5);
  // Two target types of one class each take a partner.
  const auto two = types_of({"int", "i64"});
  // int, i64, i32 and i16 share one class, so each target type takes a different partner: 2 / (2 +
  // 2 − 2) = 1.0.
  EXPECT_DOUBLE_EQ(param_similarity(two, params({"i32", "i16"})), 1.0);
}

// Equivalent types give 1.0 and text containment gives 0.5: "result<user>" contains "user". A
// missing return type on either side gives 0.
TEST(ReturnTypeSimilarity, EquivalentContainedOrNothing) {
  auto similarity = [](std::optional<std::string> target, std::optional<std::string> other) {
    const SymbolTable table =
        SymbolTable::from_records({make({.fqn = "t", .returns = std::move(target)}),
                                   make({.fqn = "o", .returns = std::move(other)})});
    return return_type_similarity(table.symbols()[0], table.symbols()[1]);
  };
  EXPECT_EQ(similarity("Result<User>", "User"), 0.5);
  EXPECT_EQ(similarity("i64", "int"), 1.0);
  EXPECT_EQ(similarity("i64", std::nullopt), 0.0);
  EXPECT_EQ(similarity("Foo", "Bar"), 0.0);
}

// Terms are runs of letters, digits and '_' at least two bytes long, so "a" and "->" are dropped
// while "é_x" is kept.
TEST(SignatureCosine, SharedTokensAtMostOne) {
  EXPECT_EQ(signature_terms("fn get_user(id: i64) -> é_x a"),
            (std::vector<std::string>{"fn", "get_user", "id", "i64", "é_x"}));
  // Comparison ignores case: two shared of two terms each gives 2 / √(2 × 2) = 1.0.
  EXPECT_DOUBLE_EQ(signature_cosine(std::vector<std::string>{"get", "name"}, "GET name"), 1.0);
  // One shared term ("get") over three target and two other terms gives 1 / √6.
  EXPECT_NEAR(signature_cosine(std::vector<std::string>{"get", "user", "user"}, "get name"),
              1 / std::sqrt(6.0), 1e-12);
  // Repeated target tokens would give 2 / sqrt(3), about 1.15.
  EXPECT_EQ(signature_cosine(std::vector<std::string>{"get", "user", "user"}, "user"), 1.0);
  EXPECT_EQ(signature_cosine({}, "user"), 0.0);
  // "a b" yields no terms, so the cosine is 0 rather than a division by zero.
  EXPECT_EQ(signature_cosine(std::vector<std::string>{"user"}, "a b"), 0.0);
}

// Gives count terms: "alpha" plus w1 up to w(count−1). Against the target "alpha" the cosine is 1
// / √count: 0.1 for 100 words, 0.2 for 25.
std::string words(int count) {
  std::string text = "alpha";
  for (int i = 1; i < count; ++i) text += " w" + std::to_string(i);
  return text;
}

// One find_similar scenario: match_by is the mode string, and expected lists lines as the loop
// below formats them.
struct SimilarCase {
  const char* label;
  NodeSpec target;
  std::vector<NodeSpec> candidates;
  const char* match_by;
  std::vector<std::string> expected;  // "fqn score reasons..."
};

TEST(FindSimilar, ScoresByMode) {
  const NodeSpec full = {.fqn = "t",
                         .signature = "fn t(a: i64, b: String) -> Result<User>",
                         .returns = "Result<User>",
                         .params = {"i64", "String"}};
  const NodeSpec words_only = {.fqn = "t", .signature = "alpha"};
  // In "all" mode the score is 0.35 p + 0.30 r + 0.35 c: a contained return type alone gives 0.30
  // × 0.5 = 0.15; cosine 0.1 alone gives 0.035 and is dropped by the 0.05 floor, while 0.2 gives
  // 0.07. A single-signal mode scores that signal alone and drops a candidate whose signal is 0,
  // even if other signals match. An unknown mode string falls back to weighing all three, and the
  // tied weak and weak2 keep their input order.
  const std::vector<SimilarCase> cases = {
      {"another kind never matches",
       full,
       {{.fqn = "m", .kind = NodeKind::Method, .returns = "Result<User>", .params = {"i64"}}},
       "all",
       {}},
      {"the target itself is skipped", full, {full}, "all", {}},
      {"params mode, untyped parameters: dropped",
       full,
       {{.fqn = "c", .returns = "Result<User>", .params = {std::nullopt}}},
       "params",
       {}},
      {"params mode through the classes",
       full,
       {{.fqn = "c", .params = {"int", "str"}}},
       "params",
       {"c 1.00 param_similarity=1.00"}},
      {"return type contained, nothing else",
       full,
       {{.fqn = "c", .returns = "User"}},
       "all",
       {"c 0.15 return_type_match=0.50"}},
      {"return_type mode",
       full,
       {{.fqn = "c", .returns = "User"}},
       "return_type",
       {"c 0.50 return_type_match=0.50"}},
      {"cosine 0.1 alone is too little",
       words_only,
       {{.fqn = "c", .signature = words(100)}},
       "all",
       {}},
      {"cosine 0.2 alone is enough",
       words_only,
       {{.fqn = "c", .signature = words(25)}},
       "all",
       {"c 0.07 signature_similarity=0.20"}},
      {"repeated target words are capped at 1",
       {.fqn = "t", .signature = "get user user"},
       {{.fqn = "c", .signature = "user"}},
       "signature",
       {"c 1.00 signature_similarity=1.00"}},
      {"all three signals, best first, ties in node order",
       full,
       {{.fqn = "weak", .returns = "User"},
        {.fqn = "best",
         .signature = "fn t(a: i64, b: String) -> Result<User>",
         .returns = "Result<User>",
         .params = {"int", "str"}},
        {.fqn = "weak2", .returns = "user"}},
       "unknown mode",
       {"best 1.00 param_similarity=1.00 return_type_match=1.00 signature_similarity=1.00",
        "weak 0.15 return_type_match=0.50", "weak2 0.15 return_type_match=0.50"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<CodeNode> nodes;
    for (const NodeSpec& spec : c.candidates) nodes.push_back(make(spec));
    // The target sits in its own table; the candidate table holds "t" only in the self-skip case.
    const SymbolTable target = table_of(make(c.target));
    const SymbolTable table = SymbolTable::from_records(nodes);
    std::vector<std::string> got;
    for (const SimilarityResult& result :
         find_similar(target.symbols()[0], table.symbols(), c.match_by, 10)) {
      std::string line = fmt::format("{} {:.2f}", result.fqn, result.score);
      for (const std::string& reason : result.reasons) line += " " + reason;
      got.push_back(line);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(FindSimilar, RecordFieldsAndLimit) {
  const SymbolTable target = table_of(make({.fqn = "t", .returns = "int"}));
  // m::a (i32) and m::b (i64) both match "int" at 1.0, so limit 1 keeps the first in input order.
  // The result carries the record's name, kind, file and signature.
  const SymbolTable table = SymbolTable::from_records(
      {make({.fqn = "m::a", .file = "src/m.rs", .signature = "fn a() -> i32", .returns = "i32"}),
       make({.fqn = "m::b", .returns = "i64"})});
  const auto results = find_similar(target.symbols()[0], table.symbols(), "return_type", 1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(
      results[0],
      (SimilarityResult{
          "m::a", "a", "function", "src/m.rs", "fn a() -> i32", {"return_type_match=1.00"}, 1.0}));
  // Limit 0 returns nothing.
  EXPECT_THAT(fqns_of(find_similar(target.symbols()[0], table.symbols(), "return_type", 0)),
              ElementsAre());
}

namespace naive {

// The similarity signals as first written: lowercased copies, the table looked up by name, the
// target's set paired greedily with types_equivalent, and a stable sort.
bool equivalent(const std::string& a, const std::string& b) {
  // Built once on first use. A name listed in two classes keeps the later class, because
  // assignment overwrites; this is why "u8" lands in the byte class.
  static const std::map<std::string, int> kTable = [] {
    std::map<std::string, int> table;
    const std::vector<std::vector<std::string>> classes = {
        {"string", "str", "std::string", "cstring"},
        {"int", "i32", "i64", "i16", "i8", "integer", "int32", "int64", "int16", "isize", "long",
         "short"},
        {"uint", "u32", "u64", "u16", "u8", "usize", "uint32", "uint64"},
        {"float", "f32", "f64", "double", "float32", "float64", "number"},
        {"bool", "boolean"},
        {"void", "()", "none", "unit", "null"},
        {"byte", "char", "u8"},
        {"vec", "list", "array", "slice", "[]"},
        {"map", "dict", "hashmap", "dictionary", "object", "record"}};
    for (size_t c = 0; c < classes.size(); ++c) {
      for (const auto& name : classes[c]) table[name] = static_cast<int>(c);
    }
    return table;
  }();
  const std::string x = text::to_lower(a);
  const std::string y = text::to_lower(b);
  // Exact lowercase equality comes first, so a name outside every class still matches itself.
  if (x == y) return true;
  // "&&foo<b>" becomes "foo"; only leading '&' is stripped, so "&mut string" stays "mut string".
  auto cut = [](std::string s) {
    s = s.substr(0, s.find('<'));
    while (!s.empty() && s.front() == '&') s.erase(0, 1);
    return s;
  };
  const std::string cx = cut(x);
  const std::string cy = cut(y);
  if (cx == cy) return true;
  // A name missing from the table never matches a different name.
  return kTable.contains(cx) && kTable.contains(cy) && kTable.at(cx) == kTable.at(cy);
}

// Steps through text one scalar at a time, so multi-byte letters stay whole.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> terms;
  std::string current;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t here = pos;
    const char32_t c = text::next_scalar(text, pos);
    if (c == U'_' || text::is_alphanumeric(c)) {
      current += text.substr(here, pos - here);
    } else {
      // Length is counted in bytes, so a single two-byte letter such as "ß" still counts as a
      // term.
      if (current.size() >= 2) terms.push_back(current);
      current.clear();
    }
  }
  if (current.size() >= 2) terms.push_back(current);
  return terms;
}

std::vector<SimilarityResult> find(const CodeNode& target, const std::vector<CodeNode>& nodes,
                                   const std::string& match_by, size_t limit) {
  // A set, so lowercased duplicates such as "int" and "INT" merge into one target type.
  std::set<std::string> a;
  for (const auto& p : target.params) {
    if (p.type_annotation) a.insert(text::to_lower(*p.type_annotation));
  }
  const std::vector<std::string> t = split(text::to_lower(target.signature));
  std::vector<SimilarityResult> results;
  for (const CodeNode& node : nodes) {
    if (node.fqn == target.fqn || node.kind != target.kind) continue;
    // The candidate's types stay a list, so its duplicates each need their own partner.
    std::vector<std::string> b;
    for (const auto& p : node.params) {
      if (p.type_annotation) b.push_back(text::to_lower(*p.type_annotation));
    }
    double p = 0.0;
    if (!a.empty() || !b.empty()) {
      std::vector<bool> used(b.size(), false);
      size_t matched = 0;
      // Greedy pairing: each target type, in sorted order, takes the first unused equivalent
      // candidate type.
      for (const std::string& type : a) {
        for (size_t i = 0; i < b.size(); ++i) {
          if (!used[i] && equivalent(type, b[i])) {
            used[i] = true;
            ++matched;
            break;
          }
        }
      }
      // The overlap counts matched pairs once: matched / (|a| + |b| − matched).
      p = static_cast<double>(matched) / static_cast<double>(a.size() + b.size() - matched);
    }
    double r = 0.0;
    if (target.return_type && node.return_type) {
      const std::string x = text::to_lower(*target.return_type);
      const std::string y = text::to_lower(*node.return_type);
      // An empty return type is contained in any other, so "" against "User" gives 0.5 unless the
      // two are equivalent.
      r = equivalent(x, y)                                                     ? 1.0
          : (x.find(y) != std::string::npos || y.find(x) != std::string::npos) ? 0.5
                                                                               : 0.0;
    }
    double c = 0.0;
    const std::vector<std::string> o = split(text::to_lower(node.signature));
    if (!t.empty() && !o.empty()) {
      size_t shared = 0;
      // Repeated target tokens each count, so the min below is what keeps the cosine at most 1.
      for (const auto& token : t) shared += std::find(o.begin(), o.end(), token) != o.end();
      c = std::min(1.0, static_cast<double>(shared) / std::sqrt(static_cast<double>(t.size()) *
                                                                static_cast<double>(o.size())));
    }
    SimilarityResult result{node.fqn.text,
                            node.name,
                            std::string(to_string(node.kind)),
                            node.file_path,
                            node.signature,
                            {},
                            0.0};
    // In a single-signal mode the score is that signal and its reason is the only reason.
    if (match_by == "return_type" || match_by == "signature" || match_by == "params") {
      const double signal = match_by == "params" ? p : match_by == "return_type" ? r : c;
      if (signal == 0) continue;
      result.score = signal;
      result.reasons.push_back(fmt::format("{}={:.2f}",
                                           match_by == "params"        ? "param_similarity"
                                           : match_by == "return_type" ? "return_type_match"
                                                                       : "signature_similarity",
                                           signal));
    } else {
      if (p > 0) result.reasons.push_back(fmt::format("param_similarity={:.2f}", p));
      if (r > 0) result.reasons.push_back(fmt::format("return_type_match={:.2f}", r));
      if (c > 0) result.reasons.push_back(fmt::format("signature_similarity={:.2f}", c));
      result.score = 0.35 * p + 0.30 * r + 0.35 * c;
    }
    // The 0.05 floor applies in every mode.
    if (result.score > 0.05) results.push_back(result);
  }
  // Stable and keyed on score alone, so equal scores keep input order.
  std::stable_sort(results.begin(), results.end(),
                   [](const auto& x, const auto& y) { return x.score > y.score; });
  if (results.size() > limit) results.resize(limit);
  return results;
}

}  // namespace naive

// Random symbols over a pool of type names and signature words in several cases, with generic
// arguments, references and non-ASCII letters.
TEST(FindSimilar, AgreesWithTheNaiveForm) {
  // The pools include case variants, generic arguments, references, an empty type and non-ASCII
  // letters, so both forms must lowercase, cut and split them the same way.
  const std::vector<std::string> types = {
      "int",       "I64",          "String", "&str",  "&&STR",     "Vec<String>", "List<int>",
      "u8",        "char",         "Byte",   "Map",   "dict<a,b>", "Ärger",       "ärger",
      "İd",        "Result<User>", "User",   "",      "void",      "()",          "Widget",
      "widget<T>", "&mut String",  "double", "NUMBER"};
  const std::vector<std::string> words = {"get",  "GET",  "user", "User_id", "Äpfel", "äpfel",
                                          "x",    "fn",   "->",   "(",       "i64",   "İstanbul",
                                          "set_", "Map<", ">",    "ß",       "ss",    "a1"};
  std::mt19937 random(11);
  auto pick = [&](const std::vector<std::string>& pool) { return pool[random() % pool.size()]; };
  auto random_node = [&](int i) {
    NodeSpec spec{.fqn = "n" + std::to_string(i)};
    spec.kind = random() % 4 == 0 ? NodeKind::Method : NodeKind::Function;
    // Signatures have 0 to 6 words, and some are joined without a space, which merges them into
    // longer terms.
    for (int w = static_cast<int>(random() % 7); w > 0; --w) {
      spec.signature += pick(words) + (random() % 2 ? " " : "");
    }
    // About three nodes in four get a return type, and about one parameter in five is untyped.
    if (random() % 4 != 0) spec.returns = pick(types);
    for (int k = static_cast<int>(random() % 4); k > 0; --k) {
      spec.params.push_back(random() % 5 == 0 ? std::nullopt : std::optional(pick(types)));
    }
    return make(spec);
  };
  std::vector<CodeNode> nodes;
  for (int i = 0; i < 400; ++i) nodes.push_back(random_node(i));
  const SymbolTable table = SymbolTable::from_records(nodes);
  size_t compared = 0;
  for (int probe = 0; probe < 40; ++probe) {
    // The same index picks the target in both the table and the node list.
    const size_t picked = random() % nodes.size();
    const CodeNode& target = nodes[picked];
    for (const char* mode : {"all", "params", "return_type", "signature"}) {
      // Limit 3 checks that equal scores are cut in the same order.
      for (size_t limit : {size_t{3}, size_t{25}}) {
        SCOPED_TRACE(fmt::format("{} {} {}", target.fqn.text, mode, limit));
        const auto results = find_similar(table.symbols()[picked], table.symbols(), mode, limit);
        EXPECT_EQ(results, naive::find(target, nodes, mode, limit));
        compared += results.size();
      }
    }
  }
  EXPECT_GT(compared, 1000u);  // the lists compared are not trivially empty
}

}  // namespace
}  // namespace tw::similarity
