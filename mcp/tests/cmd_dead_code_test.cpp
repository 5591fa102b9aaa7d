// `dead-code` on fixture repositories: golden reports with and without exported symbols, the row
// cap with its "more" line, the same dead and unsure symbols as the server's tool and audit, and
// the missing index.
#include "tw/mcp/tool_handlers.h"

#include "console_fixture.h"
#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace tw::cli::console_test {
namespace {

// A private Python function of `lines` lines in all (its "def" line included).
std::string private_function(const std::string& name, int lines) {
  std::string text = "def _" + name + "():\n";
  for (int i = 1; i < lines; ++i) text += "    v = " + std::to_string(i) + "\n";
  return text + "\n\n";
}

TEST_F(Console, DeadCodeReports) {
  // Imports are unreferenced too, and never listed; sizes of 51, 21 and 3 lines take each colour.
  dir_.write("repo/src/app.py", "import os\nimport sys\n\n\ndef main():\n    return _used()\n\n\n" +
                                    private_function("used", 2) + private_function("huge", 51) +
                                    private_function("middle", 21) + private_function("small", 3));
  dir_.write("repo/tests/test_app.py", "def _test_only():\n    return 1\n");
  index();
  for (const auto& [golden, flag] : {std::pair{"dead_code.out", ""},
                                     std::pair{"dead_code_exported.out", "--include-exported"}}) {
    SCOPED_TRACE(golden);
    std::vector<std::string> args = {"dead-code", "--repo", repo().string()};
    if (*flag != '\0') args.emplace_back(flag);
    const ProcessResult result = run(args);
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.err, "");
    expect_golden(golden, masked(result.out));
  }
}

TEST_F(Console, DeadCodeShowsThirtyRowsAndTheRest) {
  std::string text;
  for (int i = 0; i < 33; ++i) text += private_function("f" + std::to_string(100 + i), 2);
  dir_.write("repo/many.py", text);
  index();
  const ProcessResult result = run({"dead-code", "--repo", repo().string()});
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  expect_golden("dead_code_many.out", masked(result.out));
}

// The counts are those of every unreferenced symbol, not of the 500 the console lists or the
// rows the tool was asked for.
TEST_F(Console, DeadCodeCountsMoreThanItLists) {
  std::string text;
  for (int i = 0; i < 520; ++i) text += private_function("f" + std::to_string(1000 + i), 2);
  dir_.write("repo/many.py", text);
  index();
  const ProcessResult result = run({"dead-code", "--repo", repo().string()});
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  const std::string out = masked(result.out);
  EXPECT_NE(out.find("Found 520 unreferenced symbols (1040 lines)"), std::string::npos) << out;
  EXPECT_NE(out.find("... and 490 more"), std::string::npos) << out;
  EXPECT_NE(out.find("1040 lines across 520 symbols"), std::string::npos) << out;

  mcp::OpenedState own = mcp::testing_fixture::open_test_state(repo());
  const mcp::ToolContext ctx(*own.state);
  for (const auto& [limit, heading] : {std::pair{uint64_t{5}, "(520 symbols, 1040 lines; 5 shown)"},
                                       std::pair{uint64_t{520}, "(520 symbols, 1040 lines)\n"}}) {
    SCOPED_TRACE(limit);
    const mcp::ToolOutcome tool = mcp::tool_find_dead_code(ctx, {{"limit", limit}});
    ASSERT_TRUE(tool) << tool.error();
    EXPECT_NE(tool->find(std::string("## Potentially Dead Code ") + heading), std::string::npos)
        << *tool;
  }
}

// The names a listing holds as dead and as unsure.
struct Listing {
  std::set<std::string> dead;
  std::set<std::string> unsure;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The tool's tables: each row's name between the first pair of backquotes.
Listing tool_listing(const std::string& text) {
  Listing listing;
  std::set<std::string>* list = &listing.dead;
  for (const std::string& line : lines_of(text)) {
    if (line.starts_with("## Unsure")) list = &listing.unsure;
    const size_t open = line.find('`');
    if (!line.starts_with("| ") || open == std::string::npos) continue;
    list->insert(line.substr(open + 1, line.find('`', open + 1) - open - 1));
  }
  return listing;
}

// The audit's dead-code lines "- name (kind, NL) -- file".
Listing audit_listing(const std::string& text) {
  Listing listing;
  bool in_section = false;
  for (const std::string& line : lines_of(text)) {
    if (line.starts_with("## ")) in_section = line.starts_with("## Dead Code");
    if (in_section && line.starts_with("- ")) {
      listing.dead.insert(line.substr(2, line.find(" (") - 2));
    }
  }
  return listing;
}

// The console's rows "N lines  kind  fqn  file", the name being the FQN's last part.
Listing console_listing(const std::string& text) {
  Listing listing;
  std::set<std::string>* list = &listing.dead;
  for (const std::string& line : lines_of(text)) {
    if (line.find(" Unsure: ") != std::string::npos) list = &listing.unsure;
    const size_t at = line.find(" lines  ");
    if (at == std::string::npos) continue;
    std::istringstream row(line.substr(at + 8));
    std::string kind;
    std::string fqn;
    row >> kind >> fqn;
    const size_t colons = fqn.rfind("::");
    list->insert(colons == std::string::npos ? fqn : fqn.substr(colons + 2));
  }
  return listing;
}

TEST_F(Console, DeadCodeListsWhatTheToolAndTheAuditList) {
  dir_.write("repo/.tarn-wick.toml", "watch = false\n");
  dir_.write(
      "repo/cmd/main.go",
      "package main\n\nfunc init() {\n\tsetup()\n}\n\nfunc setup() {}\n\nfunc main() {\n}\n");
  dir_.write("repo/lib/sum.rs",
             "pub fn add(a: i32, b: i32) -> i32 {\n    a + b\n}\n\n#[test]\nfn adds_two_numbers() "
             "{\n    assert_eq!(add(1, 2), 3);\n}\n\n"
             "#[cfg(test)]\nmod tests {\n    use super::*;\n\n    fn fixture_value() -> i32 {\n"
             "        2\n    }\n\n    #[rstest]\n    fn adds_with_rstest() {\n"
             "        assert_eq!(add(1, 1), 2);\n    }\n}\n");
  dir_.write("repo/lib/gzip.c",
             "static int module_gzip_decompress(const char *in, int n)\n{\n\treturn n;\n}\n\n"
             "#define MODULE_DECOMPRESS_FN module_gzip_decompress\n");
  dir_.write("repo/app/Parts.cs",
             "internal sealed class MarkerAttribute : System.Attribute {}\n"
             "internal sealed class TagAttribute : System.Attribute\n{\n"
             "    public TagAttribute(string v) {}\n}\n"
             "internal sealed class UnusedMarkAttribute : System.Attribute {}\n"
             "internal interface ICounter\n{\n    int Count();\n}\n"
             "internal class Counter : ICounter\n{\n    int ICounter.Count() { return 1; }\n}\n"
             "internal static class IntExtensions\n{\n"
             "    public static int Twice(this int v) { return v * 2; }\n}\n"
             "internal static class NumberExtensions\n{\n"
             "    public static int Thrice(this int v) { return v * 3; }\n}\n"
             "internal class Idle\n{\n    void Nothing() {}\n}\n"
             "[Marker]\n[Tag(\"x\")]\ninternal class Runner\n{\n"
             "    static int Run(ICounter c, int n) { return IntExtensions.Twice(n) + c.Count() + "
             "3.Thrice(); }\n}\n");
  dir_.write("repo/core/point.py",
             "class Point:\n    def __repr__(self):\n        return \"Point\"\n\n\n"
             "def _forgotten():\n    return 1\n\n\ndef _on_save(x):\n    return x\n");
  dir_.write("repo/web/shape.js",
             "class Shape {\n  constructor(size) {\n    this.size = size;\n  }\n}\n");
  dir_.write("repo/app/Program.cs",
             "public class Program\n{\n    static void Main(string[] args)\n    {\n    }\n}\n");
  // Named in a file the index does not parse.
  dir_.write("repo/hooks.toml", "on_save = \"core.point._on_save\"\n");
  index();
  const ProcessResult console = run({"dead-code", "--repo", repo().string()});
  ASSERT_EQ(console.exit_code, 0) << describe(console);
  expect_golden("dead_code_unsure.out", masked(console.out));

  mcp::OpenedState own = mcp::testing_fixture::open_test_state(repo());
  const mcp::ToolContext ctx(*own.state);
  const mcp::ToolOutcome tool = mcp::tool_find_dead_code(ctx, mcp::Json::object());
  ASSERT_TRUE(tool) << tool.error();
  const mcp::ToolOutcome audit = mcp::router_navigate(ctx, {{"action", "audit"}});
  ASSERT_TRUE(audit) << audit.error();

  enum class Listed { Dead, Unsure, Not };
  struct Case {
    std::string name;
    Listed listed;
  };
  const Case cases[] = {
      {"init", Listed::Not},                       // Go's package initialiser
      {"main", Listed::Not},                       // Go's program entry
      {"adds_two_numbers", Listed::Not},           // a Rust test
      {"__repr__", Listed::Not},                   // a Python special method
      {"constructor", Listed::Not},                // a JavaScript class's constructor
      {"Main", Listed::Not},                       // C#'s program entry
      {"Shape", Listed::Dead},                     // a class nothing uses
      {"_forgotten", Listed::Dead},                // a function nothing uses
      {"_on_save", Listed::Unsure},                // its name appears in another file
      {"fixture_value", Listed::Not},              // Rust test code: a #[cfg(test)] module's helper
      {"adds_with_rstest", Listed::Not},           // a Rust test of another test attribute
      {"module_gzip_decompress", Listed::Unsure},  // a #define names it
      {"MarkerAttribute", Listed::Not},            // a C# attribute used as [Marker]
      {"TagAttribute", Listed::Not},               // and as [Tag("x")]
      {"UnusedMarkAttribute", Listed::Dead},       // an attribute nothing uses
      {"Counter", Listed::Not},        // its explicit interface implementation is in use
      {"IntExtensions", Listed::Not},  // a static class whose extension method is called
      // and one whose method is called on a value of no known type, which ties no edge
      {"NumberExtensions", Listed::Unsure},
      {"Idle", Listed::Dead},  // a class none of whose members is used
      {"Nothing", Listed::Dead},
  };
  const std::pair<std::string, Listing> listings[] = {
      {"console", console_listing(console.out)},
      {"tool", tool_listing(*tool)},
      {"audit", audit_listing(*audit)},
  };
  for (const auto& [source, listing] : listings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(source + " " + c.name);
      EXPECT_EQ(listing.dead.contains(c.name), c.listed == Listed::Dead);
      // The audit leaves the unsure ones out.
      if (source != "audit") {
        EXPECT_EQ(listing.unsure.contains(c.name), c.listed == Listed::Unsure);
      }
    }
    EXPECT_EQ(listing.dead, listings[0].second.dead) << source;
  }
}

TEST_F(Console, DeadCodeWithoutAnIndexFails) {
  const ProcessResult result = run({"dead-code", "--repo", repo().string()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: No index found. Run 'tarn-wick-mcp index' first.\n");
}

}  // namespace
}  // namespace tw::cli::console_test
