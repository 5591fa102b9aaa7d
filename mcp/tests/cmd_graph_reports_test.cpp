// `trace`, `hot-spots` and `duplicates` on fixture repositories: golden transcripts of their
// reports, the options and positional arguments, the failures and their exit statuses, and the
// missing index (nothing created).
#include "console_fixture.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::cli::console_test {
namespace {

// handle -> validate -> check, and a few symbols whose names contain "check".
void write_call_repo(const testing::TempRepo& dir) {
  dir.write("repo/src/app.py",
            "def handle():\n    return validate()\n\n\ndef validate():\n    return check()\n\n\n"
            "def check():\n    return 1\n");
  dir.write("repo/src/alpha.py", "def checker():\n    return 5\n");
  dir.write("repo/src/auth.py",
            "def check_token():\n    return 2\n\n\ndef login():\n    return check_token()\n");
  // An FQN longer than the report's columns, a two-byte character where hot-spots cuts it.
  dir.write("repo/src/long.py",
            "def a_rather_long_function_name_with_unicode_xé_then_thirty_more_bytes_0000000():\n"
            "    return 3\n");
}

// A sum copied under another name (exact) and a typed function of a length near its own
// (similar); a one-statement body copied (no finding), and a long body (too long to be similar).
void write_duplicate_repo(const testing::TempRepo& dir) {
  const std::string body =
      "    total = 0\n    for item in items:\n        total += item\n"
      "    return total\n";
  dir.write("repo/src/first.py", "def sum_items(items: list) -> int:\n" + body);
  dir.write("repo/src/second.py", "def add_all(items: list) -> int:\n" + body);
  std::string long_one = "def long_one(items: list) -> int:\n";
  for (int i = 0; i < 12; ++i) long_one += "    items = items[1:]\n";
  dir.write("repo/src/other.py",
            "def first_of(items: list) -> int:\n    return items[0]\n\n\n"
            "def head_of(items: list) -> int:\n    return items[0]\n\n\n"
            "def last_of(items: list) -> int:\n    value = items[-1]\n    value = value + 1\n"
            "    value = value * 2\n    value = value - 3\n    return value\n\n\n" +
                long_one + "    return items[0]\n");
}

class GraphReports : public Console {
 protected:
  /// Each run as "$ " and its arguments, its exit status, then what it printed on each stream.
  std::string transcript(const std::vector<std::vector<std::string>>& runs) const {
    std::string out;
    for (const std::vector<std::string>& args : runs) {
      out += "$";
      for (const std::string& arg : args) out += " " + arg;
      const ProcessResult result = run(args);
      out += "\n[exit " + std::to_string(result.exit_code) + "]\n" + result.out;
      if (!result.err.empty()) out += "[stderr]\n" + result.err;
    }
    return masked(out);
  }
};

TEST_F(GraphReports, MissingIndexFailsAndCreatesNothing) {
  write_call_repo(dir_);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"trace", "handle", "check"}, {"hot-spots"}, {"duplicates"}}) {
    SCOPED_TRACE(args.front());
    const ProcessResult result = run(args);
    EXPECT_EQ(result.exit_code, 1) << describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: No index found. Run 'tarn-wick-mcp index' first.\n");
    EXPECT_FALSE(fs::exists(repo() / ".tarn-wick"));
  }
}

TEST_F(GraphReports, Trace) {
  write_call_repo(dir_);
  index();
  expect_golden("trace.out",
                transcript({
                    // "check" is inside three FQNs; the one ending in "::check" is taken.
                    {"trace", "handle", "check"},
                    {"trace", "--depth", "1", "handle", "check"},
                    {"trace", "handle", "check", "--depth", "0"},
                    {"trace", "handle", "handle"},
                    {"trace", "check", "handle"},
                    {"trace", "login", "check_token", "--depth", "x"},
                    {"trace", "nowhere", "check"},
                    {"trace", "handle", "nowhere"},
                    {"trace", "handle"},
                    {"trace", "handle", ""},
                }));
}

// Names written as the languages write them: Go's Marshal is stored under its file's stem, two
// types of strings/ have a WriteString method, and a Java class and a Python class both have a
// resize method.
TEST_F(GraphReports, TraceResolvesNamesAsTheServerDoes) {
  dir_.write("repo/encoding/json/encode.go",
             "package json\n\nfunc Marshal(v any) ([]byte, error) {\n\treturn nil, nil\n}\n");
  dir_.write("repo/strings/builder.go",
             "package strings\n\ntype Builder struct{}\n\n"
             "func (b *Builder) WriteString(s string) {\n}\n");
  dir_.write("repo/strings/replace.go",
             "package strings\n\ntype stringWriter struct{}\n\n"
             "func (w stringWriter) WriteString(s string) {\n}\n");
  dir_.write("repo/app/main.go",
             "package main\n\nimport \"encoding/json\"\n\nfunc run() {\n\tjson.Marshal(1)\n}\n");
  dir_.write("repo/java/util/HashMap.java",
             "package java.util;\n\npublic class HashMap {\n    void resize() {\n    }\n}\n");
  dir_.write("repo/py/base_events.py",
             "class BaseEventLoop:\n    def resize(self):\n        pass\n");
  index();
  expect_golden("trace_language_names.out",
                transcript({
                    {"trace", "run", "json.Marshal"},
                    {"trace", "main.run", "encoding.json.Marshal"},
                    {"trace", "strings.Builder.WriteString", "HashMap.resize"},
                    {"trace", "resize", "WriteString"},
                    {"trace", "run", "json.Unmarshal"},
                }));
}

TEST_F(GraphReports, HotSpots) {
  write_call_repo(dir_);
  index();
  // The default limit is larger than the graph; equal scores are listed by FQN.
  expect_golden(
      "hot_spots.out",
      transcript({{"hot-spots"}, {"hot-spots", "--limit", "2"}, {"hot-spots", "--limit", "many"}}));
}

TEST_F(GraphReports, HotSpotsOfAnEmptyGraph) {
  index();
  expect_golden("hot_spots_empty.out", transcript({{"hot-spots", "--limit", "3"}}));
}

TEST_F(GraphReports, Duplicates) {
  write_duplicate_repo(dir_);
  index();
  expect_golden("duplicates.out",
                transcript({{"duplicates"},
                            {"duplicates", "--threshold", "0.125"},
                            {"duplicates", "--threshold", "0.125", "--limit", "1"}}));
}

// A threshold outside 0 to 1, not finite or unreadable is a usage error found before the index
// is looked for.
TEST_F(GraphReports, DuplicatesThresholdOutsideZeroToOneIsRefused) {
  const std::string refused =
      "Invalid '--threshold': expected a number from 0 to 1\n"
      "Usage: tarn-wick-mcp duplicates [--threshold <0 to 1>] [--limit <n>] [--repo <path>]\n";
  const std::string no_index = "Error: No index found. Run 'tarn-wick-mcp index' first.\n";
  struct Case {
    std::string value;
    const std::string& err;
  };
  const Case cases[] = {
      {"1.5", refused}, {"-0.1", refused},  {"inf", refused},  {"-inf", refused},
      {"nan", refused}, {"1e999", refused}, {"5", refused},    {"x", refused},
      {"0", no_index},  {"1", no_index},    {"1e0", no_index},
  };
  for (const Case& c : cases) {
    const ProcessResult result = run({"duplicates", "--threshold", c.value});
    EXPECT_EQ(result.exit_code, &c.err == &refused ? 2 : 1) << describe(result);
    EXPECT_EQ(result.out, "") << c.value;
    EXPECT_EQ(result.err, c.err) << c.value;
    EXPECT_FALSE(fs::exists(repo() / ".tarn-wick")) << c.value;
  }
}

TEST_F(GraphReports, DuplicatesWithoutExactCopies) {
  write_call_repo(dir_);
  index();
  // Untyped functions of different bodies: no group at any threshold.
  expect_golden("duplicates_similar.out",
                transcript({{"duplicates"}, {"duplicates", "--threshold", "0.3"}}));
}

}  // namespace
}  // namespace tw::cli::console_test
