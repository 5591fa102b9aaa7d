/*
 * Checks the tool catalogue that `list_tools` builds. Its wire text is compared against two golden
 * files: one with no configuration and one with rules and index counts. The first two tools'
 * descriptions are also checked for the sentences they gain from the counts and from the rules'
 * description, layers and bindings. Each case pins only the tail appended to the plain
 * description, so the base wording is covered by the golden files alone.
 */
#include "tw/mcp/tools.h"

#include "tw/core/config.h"

#include "golden.h"
#include <gtest/gtest.h>

#include <string>

namespace tw::mcp::tools {
namespace {

using golden::expect_golden;

// The wire text of the catalogue, one tool per line for a readable diff.
std::string catalogue_text(const Json& catalogue) {
  std::string text;
  for (const Json& tool : catalogue.at("tools")) text += dump_json(tool) + "\n";
  return text;
}

// Three layers in the order api, service, db, each with one path pattern, and five bindings that
// carry only a name; the description test trims this copy to the first two bindings and no
// description.
Config rules_config() {
  Config config;
  config.rules.description = "Shop backend";
  config.rules.layers = {{"api", {"src/api/**"}, {}, {}},
                         {"service", {"src/service/**"}, {}, {}},
                         {"db", {"src/db/**"}, {}, {}}};
  // The push order matters: after `resize(2)` the kept bindings are the first two, which the
  // expected "rest_client, queue" relies on.
  for (std::string_view name : {"rest_client", "queue", "rpc", "cache", "events"}) {
    CrossLayerBinding binding;
    binding.name = std::string(name);
    config.rules.bindings.push_back(binding);
  }
  return config;
}

TEST(ListTools, MatchesGoldenText) {
  // With neither a config nor counts the catalogue has a single member; the prefix check pins that
  // the wire text opens with "tools" and that the first tool's first member is its description.
  const Json plain = list_tools(nullptr, std::nullopt);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(dump_json(plain).rfind(R"({"tools":[{"description":)", 0), 0u);
  expect_golden("tools_list_plain.out", catalogue_text(plain));

  const Config config = rules_config();
  // The three counts differ so the golden text shows which field lands in files, symbols and
  // edges, in the order seen below where {1, 2, 3} prints as 1 files, 2 symbols, 3 edges.
  expect_golden("tools_list_rules.out",
                catalogue_text(list_tools(&config, IndexCounts{12, 345, 6789})));
}

TEST(ListTools, DescriptionSentencesFollowCountsAndRules) {
  // Each base is the description with nothing given; every case below expects exactly that base
  // plus a tail, empty when nothing applies.
  const std::string context_base = list_tools(nullptr, std::nullopt)["tools"][0]["description"];
  const std::string search_base = list_tools(nullptr, std::nullopt)["tools"][1]["description"];
  Config described;
  // An empty description, unlike an absent one, still adds its sentence, with empty quotes.
  described.rules.description = "";
  Config one_binding;
  one_binding.rules.bindings = {CrossLayerBinding{.name = "rest_client"}};
  Config layers_only = rules_config();
  // Without a description and with two bindings, tool 0 gains only the layer sentence, its names
  // joined in config order by the separator bytes shown, and tool 1 the binding names joined by ",
  // ".
  layers_only.rules.description.reset();
  layers_only.rules.bindings.resize(2);

  struct Case {
    std::string name;
    const Config* config;
    std::optional<IndexCounts> counts;
    std::string context_tail;
    std::string search_tail;
  };
  const Config defaults;
  // A default config with zero counts still reports the zeros but adds no rules sentence, so
  // counts and rules are independent.
  const Case cases[] = {
      {"nothing given", nullptr, std::nullopt, "", ""},
      {"empty index, no rules", &defaults, IndexCounts{}, " Indexes 0 files, 0 symbols, 0 edges.",
       ""},
      {"rules without counts", &layers_only, std::nullopt,
       " Understands 3 layers. Layer names (from .tarn-wick.toml): "
       "\"api\xe2\x86\x92service\xe2\x86\x92"
       "db\".",
       " Detects cross-layer calls. Binding names (from .tarn-wick.toml): \"rest_client, queue\"."},
      {"empty description", &described, IndexCounts{1, 2, 3},
       " Indexes 1 files, 2 symbols, 3 edges. Project description (from .tarn-wick.toml): \"\".",
       ""},
      {"one binding", &one_binding, std::nullopt, "",
       " Detects cross-layer calls. Binding names (from .tarn-wick.toml): \"rest_client\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json tools = list_tools(c.config, c.counts)["tools"];
    EXPECT_EQ(tools[0]["description"], context_base + c.context_tail);
    EXPECT_EQ(tools[1]["description"], search_base + c.search_tail);
  }
}

}  // namespace
}  // namespace tw::mcp::tools
