#include "tw/mcp/arguments.h"

#include <gtest/gtest.h>

namespace tw::mcp::args {
namespace {

Json parse(std::string_view text) { return Json::parse(text); }

TEST(Arguments, CountAcceptsWholeNumbersThatFit) {
  struct Case {
    std::string_view arguments;
    std::optional<uint64_t> count;
  };
  const Case cases[] = {
      {R"({"n":5})", 5},
      {R"({"n":0})", 0},
      {R"({"n":5.0})", 5},
      {R"({"n":1e3})", 1000},
      {R"({"n":-0.0})", 0},
      {R"({"n":18446744073709551615})", UINT64_MAX},
      {R"({"n":9007199254740992.0})", 9007199254740992},
      {R"({"n":1.8446744073709552e19})", std::nullopt},
      {R"({"n":-1})", std::nullopt},
      {R"({"n":-5.0})", std::nullopt},
      {R"({"n":2.5})", std::nullopt},
      {R"({"n":"5"})", std::nullopt},
      {R"({"n":true})", std::nullopt},
      {R"({"n":null})", std::nullopt},
      {R"({"n":[5]})", std::nullopt},
      {R"({"m":5})", std::nullopt},
      {R"([5])", std::nullopt},
      {R"(null)", std::nullopt},
      {R"("n")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(get_count(parse(c.arguments), "n"), c.count);
  }
}

TEST(Arguments, NonObjectArgumentsReadAsEmpty) {
  for (std::string_view text : {"null", "[]", "[\"file\"]", "\"file\"", "7", "true"}) {
    SCOPED_TRACE(text);
    const Json arguments = parse(text);
    EXPECT_TRUE(as_object(arguments).is_object());
    EXPECT_TRUE(as_object(arguments).empty());
    EXPECT_EQ(member(arguments, "file"), nullptr);
    EXPECT_EQ(get_string(arguments, "file"), std::nullopt);
    EXPECT_EQ(stat_query_text(arguments), std::nullopt);
  }
  const Json object = parse(R"({"file":"a.rs","n":null})");
  EXPECT_EQ(&as_object(object), &object);
  EXPECT_EQ(get_string(object, "file"), "a.rs");
  EXPECT_NE(member(object, "n"), nullptr);
  EXPECT_EQ(get_string(object, "n"), std::nullopt);
}

TEST(Arguments, ToolCallSplitsNameAndArguments) {
  struct Case {
    std::optional<std::string_view> params;
    std::string name;
    std::string arguments;
  };
  const Case cases[] = {
      {std::nullopt, "", "{}"},
      {R"([1,2])", "", "{}"},
      {R"({})", "", "{}"},
      {R"({"name":"context","arguments":{"task":"x"}})", "context", R"({"task":"x"})"},
      {R"({"name":5,"arguments":[1]})", "", "[1]"},
      {R"({"name":"status","arguments":null})", "status", "null"},
      {R"({"name":"status"})", "status", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.value_or("absent"));
    const std::optional<Json> params =
        c.params ? std::optional<Json>(parse(*c.params)) : std::nullopt;
    const ToolCall call = tool_call(params);
    EXPECT_EQ(call.name, c.name);
    EXPECT_EQ(dump_json(call.arguments), c.arguments);
  }
}

TEST(Arguments, StatQueryTextTakesTheFirstPresentMember) {
  struct Case {
    std::string_view arguments;
    std::optional<std::string> query;
  };
  const Case cases[] = {
      {R"({"task":"t","query":"q"})", "t"},
      {R"({"query":"q","symbol":"s"})", "q"},
      {R"({"symbol":"s"})", "s"},
      {R"({"query":5,"symbol":"s"})", std::nullopt},
      {R"({"task":null,"query":"q"})", std::nullopt},
      {R"({"other":"x"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(stat_query_text(parse(c.arguments)), c.query);
  }
}

}  // namespace
}  // namespace tw::mcp::args
