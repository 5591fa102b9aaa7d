// The answers of the context and reading tools on small repositories: methods of TypeScript,
// JavaScript and C# classes shown with their skeletons, a helper called by many methods packed
// within the asked budget, and a first-ranked symbol too large for its share still shown.
#include "tw/core/tokens.h"
#include "tw/mcp/server.h"
#include "tw/testing/temp_repo.h"

#include "golden.h"
#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <string>

namespace tw::mcp {
namespace {

using golden::expect_golden;
using testing::TempRepo;
using testing_fixture::make_server;
using testing_fixture::Transcript;

// A free function that the method Cart::total calls.
constexpr std::string_view kCartTs =
    "export function price(item: number): number {\n"
    "  return item * 2;\n"
    "}\n"
    "\n"
    "export class Cart {\n"
    "  items: number[] = [];\n"
    "  total(): number {\n"
    "    let sum = 0;\n"
    "    for (const item of this.items) sum += price(item);\n"
    "    return sum;\n"
    "  }\n"
    "}\n";
// The same shape in JavaScript: Basket::heaviest calls the free function weigh.
constexpr std::string_view kBasketJs =
    "function weigh(item) {\n"
    "  return item.weight;\n"
    "}\n"
    "\n"
    "class Basket {\n"
    "  heaviest(items) {\n"
    "    return weigh(items[0]);\n"
    "  }\n"
    "}\n";
// A static method in one C# class calls a static method of another class.
constexpr std::string_view kProgramCs =
    "class Program\n"
    "{\n"
    "    static void Main(string[] args)\n"
    "    {\n"
    "        Greeter.Greet(args[0]);\n"
    "    }\n"
    "}\n"
    "\n"
    "class Greeter\n"
    "{\n"
    "    public static void Greet(string name)\n"
    "    {\n"
    "        System.Console.WriteLine(name);\n"
    "    }\n"
    "}\n";

// Every test gets the three files above, with watch = false in the configuration.
class ContextAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write(".tarn-wick.toml", "watch = false\n");
    repo_.write("src/cart.ts", kCartTs);
    repo_.write("src/basket.js", kBasketJs);
    repo_.write("src/Program.cs", kProgramCs);
  }

  TempRepo repo_;
};

// One smart_read per language goes into a single transcript, and that transcript is compared with
// one golden file.
TEST_F(ContextAnswers, SmartReadListsMethodsWithTheirSkeletons) {
  McpServer server = make_server(repo_.root());
  Transcript transcript(server);
  transcript.call("smart_read", {{"file", "src/cart.ts"}, {"query", "price"}});
  transcript.call("smart_read", {{"file", "src/basket.js"}, {"query", "weigh"}});
  transcript.call("smart_read", {{"file", "src/Program.cs"}, {"query", "Greet"}});
  expect_golden("context_answers/methods.out", transcript.text());
}

// `hubHelper` and classes whose one method calls it.
void write_hub(const TempRepo& repo, size_t callers) {
  repo.write("src/hub.ts", "export function hubHelper(x: number): number {\n  return x + 1;\n}\n");
  std::string users = "import { hubHelper } from \"./hub\";\n\n";
  for (size_t i = 0; i < callers; ++i) {
    // {0} repeats the index and {{ }} are literal braces. For i = 0 this appends "export class
    // Cart0 {\n  total0(): number {\n    return hubHelper(0);\n  }\n}\n\n".
    users += fmt::format(
        "export class Cart{0} {{\n  total{0}(): number {{\n    return hubHelper({0});\n  "
        "}}\n}}\n\n",
        i);
  }
  repo.write("src/users.ts", users);
}

// The tokens of an answer past its first line and the blank line after it.
uint64_t tokens_past_first_line(const std::string& text) {
  // The header line and the blank line after it are not counted against the budget. Text with no
  // blank line is counted whole.
  const size_t end = text.find("\n\n");
  return estimate_tokens(std::string_view(text).substr(end == std::string::npos ? 0 : end + 2));
}

TEST_F(ContextAnswers, HubHelperWithManyCallersStaysWithinTheBudget) {
  // 400 callers give hubHelper far more related code than any of the budgets below can hold.
  write_hub(repo_, 400);
  McpServer server = make_server(repo_.root());
  struct Case {
    std::string_view tool;
    Json arguments;
  };
  const Case cases[] = {
      {"get_context_capsule", {{"query", "hubHelper"}}},
      {"run_pipeline", {{"task", "hubHelper"}, {"intent", "explore"}}},
      {"run_pipeline",
       {{"task", "refactor hubHelper so that every cart total goes through one place instead"},
        {"intent", "refactor"}}},
      {"context_for_task", {{"task", "change hubHelper"}, {"mode", "full"}}},
      {"context_for_task", {{"task", "change hubHelper"}, {"format", "markdown"}}},
      {"context_for_debug", {{"error", "Error: bad\n    at hubHelper (src/hub.ts:2:3)"}}},
      {"context_for_review", {{"changed_files", {"src/users.ts", "src/hub.ts"}}}},
  };
  // 60 is below almost any single entry, 300 fits a little, and 2000 fits a fair amount. Each tool
  // is checked at every budget.
  for (const uint64_t budget : {60, 300, 2000}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} {} at {}", c.tool, c.arguments.dump(), budget));
      // Copied, so that the case table stays unchanged from one budget to the next.
      Json arguments = c.arguments;
      arguments["max_tokens"] = budget;
      const std::string text = testing_fixture::result_text(
          testing_fixture::call_tool(server, c.tool, std::move(arguments)));
      EXPECT_LE(tokens_past_first_line(text), budget) << text;
      // The capsule must still list the helper itself, even at 60 tokens.
      if (c.tool == "get_context_capsule") {
        EXPECT_NE(text.find("[P] hub::hubHelper "), std::string::npos) << text;
      }
    }
  }
  // The golden text is taken once, at the middle budget.
  Transcript transcript(server);
  transcript.call("get_context_capsule", {{"query", "hubHelper"}, {"max_tokens", 300}});
  expect_golden("context_answers/hub.out", transcript.text());
}

// A body of 600 lines exceeds both budgets, yet the first-ranked symbol must still appear in each
// answer.
TEST_F(ContextAnswers, FirstRankedSymbolTooLargeForItsShareIsStillShown) {
  std::string big = "export function traceEverything(depth: number): number {\n";
  // Each line reads like "  depth += 7;\n".
  for (int i = 0; i < 600; ++i) big += fmt::format("  depth += {};\n", i);
  big += "  return depth;\n}\n";
  repo_.write("src/trace.ts", big);
  McpServer server = make_server(repo_.root());
  Transcript transcript(server);
  transcript.call("get_context_capsule", {{"query", "traceEverything"}, {"max_tokens", 1000}});
  transcript.call("run_pipeline", {{"task", "traceEverything"}, {"max_tokens", 1000}});
  // The same query again at 60 tokens.
  transcript.call("get_context_capsule", {{"query", "traceEverything"}, {"max_tokens", 60}});
  expect_golden("context_answers/large_pivot.out", transcript.text());
}

}  // namespace
}  // namespace tw::mcp
