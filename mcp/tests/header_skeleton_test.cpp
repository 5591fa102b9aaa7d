// A ".h" file is shown in the language the index parses it in: a header holding C++, or standing
// beside C++ sources and no C source, gets the skeleton of a C++ file, a plain C header that of a
// C file, from the console and the tools alike.
#include "console_fixture.h"
#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <string>

namespace tw::cli::console_test {
namespace {

constexpr std::string_view kCppHeader =
    "#pragma once\n"
    "\n"
    "namespace geo {\n"
    "\n"
    "// A circle of a given radius.\n"
    "class Circle {\n"
    " public:\n"
    "  explicit Circle(double r) : r_(r) {}\n"
    "  double area() const { return 3.14159 * r_ * r_; }\n"
    "  void scale(double k);\n"
    "\n"
    " private:\n"
    "  double r_;\n"
    "  int grow(int by) { return by * 2; }\n"
    "};\n"
    "\n"
    "}  // namespace geo\n";

constexpr std::string_view kCHeader =
    "#ifndef POINT_H\n"
    "#define POINT_H\n"
    "\n"
    "/* A point; \"class\" and a::b in a comment say nothing. */\n"
    "struct point {\n"
    "  int x;\n"
    "  int y;\n"
    "};\n"
    "\n"
    "static inline int point_sum(const struct point *p) { return p->x + p->y; }\n"
    "\n"
    "#endif\n";

// C that C++ reads otherwise: an old-style definition is no C++ function, so only a C skeleton
// shows it. Nothing in it is C++ of its own.
constexpr std::string_view kOldStyleHeader =
    "int old_style(a, b)\n"
    "  int a;\n"
    "  int b;\n"
    "{\n"
    "  return a + b;\n"
    "}\n"
    "\n"
    "static int scale(int this) {\n"
    "  int new = this;\n"
    "  return new * 2;\n"
    "}\n";

// C++ that no C++ word marks (a member function, references): only a C++ skeleton shows `pick`.
constexpr std::string_view kUnmarkedCppHeader =
    "struct Point {\n"
    "  int x;\n"
    "  int sum() const { return x; }\n"
    "};\n"
    "\n"
    "int& pick(int& a) { return a; }\n"
    "\n"
    "int plain(int a) { return a; }\n";

// The text between a tool answer's first code fence and its end.
std::string fenced(const std::string& answer) {
  const size_t open = answer.find("```\n");
  if (open == std::string::npos) return "(no fence) " + answer;
  const size_t start = open + 4;
  return answer.substr(start, answer.find("\n```", start) - start);
}

class HeaderSkeleton : public Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    dir_.write("repo/.tarn-wick.toml", "watch = false\n");
    // Each header beside the same text under an extension of one language.
    dir_.write("repo/geo/shape.h", std::string(kCppHeader));
    dir_.write("repo/geo/shape.hpp", std::string(kCppHeader));
    dir_.write("repo/c/point.h", std::string(kCHeader));
    dir_.write("repo/c/point.c", std::string(kCHeader));
    // A plain header among C++ sources: its twin is one of them.
    dir_.write("repo/mix/old.h", std::string(kOldStyleHeader));
    dir_.write("repo/mix/old.hpp", std::string(kOldStyleHeader));
  }

  std::string console_skeleton(const std::string& file) const {
    const ProcessResult result = run({"skeleton", file, "--repo", repo().string()});
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    return result.out;
  }
};

TEST_F(HeaderSkeleton, HeaderIsShownInTheLanguageOfItsTextAndNeighbours) {
  struct Case {
    std::string header;
    std::string twin;     // the same text, its language given by the extension
    std::string visible;  // a line the header's own language shows
    std::string hidden;   // a line only the other language would show ("" for none)
  };
  const Case cases[] = {
      {"geo/shape.h", "geo/shape.hpp", "  double area() const { ... (1 lines) }", ""},
      {"c/point.h", "c/point.c", "struct point {", ""},
      {"mix/old.h", "mix/old.hpp", "static int scale(int this)", "int old_style(a, b)"},
  };
  index();
  mcp::McpServer server = mcp::testing_fixture::make_server(repo());
  const auto tool = [&server](std::string_view name, mcp::Json arguments) {
    return mcp::testing_fixture::result_text(
        mcp::testing_fixture::call_tool(server, name, std::move(arguments)));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const std::string console = console_skeleton(c.header);
    EXPECT_NE(console.find(c.visible), std::string::npos) << console;
    if (!c.hidden.empty()) {
      EXPECT_EQ(console.find(c.hidden), std::string::npos) << console;
    }
    EXPECT_EQ(console, console_skeleton(c.twin));

    // Before the skeleton tool, whose kept skeletons the context tools would reuse.
    const std::string context =
        tool("context_for_task",
             {{"task", "scale"}, {"files_to_modify", {c.header}}, {"mode", "skeleton"}});
    EXPECT_NE(context.find(c.visible), std::string::npos) << context;
    if (!c.hidden.empty()) {
      EXPECT_EQ(context.find(c.hidden), std::string::npos) << context;
    }

    const std::string skeleton = fenced(tool("get_skeleton", {{"files", {c.header}}}));
    EXPECT_NE(skeleton.find(c.visible), std::string::npos) << skeleton;
    EXPECT_EQ(skeleton, fenced(tool("get_skeleton", {{"files", {c.twin}}})));

    EXPECT_EQ(fenced(tool("smart_read", {{"file", c.header}})),
              fenced(tool("smart_read", {{"file", c.twin}})));
  }
}

// The language a header is read in is the one its index row holds, whatever its folder shows
// now: a folder named "x.cpp" is no C++ source to the index's walk, which keeps files alone. Only a
// header the index holds no row of is decided by listing its folder.
TEST_F(HeaderSkeleton, IndexRowDecidesAHeadersLanguageAndTheListingOnlyAnUnindexedOne) {
  dir_.write("repo/odd/pick.h", std::string(kUnmarkedCppHeader));
  dir_.write("repo/odd/x.cpp/notes.txt", "a folder, not a C++ source\n");
  dir_.write("repo/cpp/pick.h", std::string(kUnmarkedCppHeader));
  dir_.write("repo/cpp/unit.cpp", "int unit() { return 1; }\n");
  dir_.write("repo/late/widget.cpp", "int widget() { return 1; }\n");
  index();
  mcp::McpServer server = mcp::testing_fixture::make_server(repo());
  // Written after the index run and the server's start: the index holds no row of it.
  dir_.write("repo/late/pick.h", std::string(kUnmarkedCppHeader));
  const auto tool = [&server](std::string_view name, mcp::Json arguments) {
    return mcp::testing_fixture::result_text(
        mcp::testing_fixture::call_tool(server, name, std::move(arguments)));
  };
  struct Case {
    std::string header;
    std::string visible;  // a line the header's language shows
    std::string hidden;   // a line only the other language would show ("" for none)
  };
  const Case cases[] = {
      // Its row says C: the folder "x.cpp" beside it makes no C++.
      {"odd/pick.h", "int plain(int a)", "int& pick(int& a)"},
      // Its row says C++, as the source beside it made it.
      {"cpp/pick.h", "int& pick(int& a)", ""},
      // No row: beside a C++ source, it is C++.
      {"late/pick.h", "int& pick(int& a)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // The context tool first: it would reuse a skeleton the skeleton tool kept.
    const std::string answers[] = {
        tool("context_for_task",
             {{"task", "scale"}, {"files_to_modify", {c.header}}, {"mode", "skeleton"}}),
        fenced(tool("get_skeleton", {{"files", {c.header}}})),
        fenced(tool("smart_read", {{"file", c.header}})),
        console_skeleton(c.header),
    };
    for (const std::string& answer : answers) {
      EXPECT_NE(answer.find(c.visible), std::string::npos) << answer;
      if (!c.hidden.empty()) {
        EXPECT_EQ(answer.find(c.hidden), std::string::npos) << answer;
      }
    }
  }
}

}  // namespace
}  // namespace tw::cli::console_test
