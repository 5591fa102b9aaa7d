// Symbols an agent names as its language writes them (json.Marshal, HashMap.resize,
// subprocess.run) or through a pasted trace lead the search and context answers, whatever other
// words of the text find; small budgets show the leading symbols' source.
#include "tw/mcp/server.h"
#include "tw/testing/temp_repo.h"

#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <string>

namespace tw::mcp {
namespace {

using testing::TempRepo;
using testing_fixture::call_tool;
using testing_fixture::make_server;
using testing_fixture::result_text;

// `count` small functions of a language's shape, named after `stem`, each calling the next.
std::string filler(std::string_view shape, std::string_view stem, int count) {
  // The shape is formatted with {0} as the stem, {1} as i and {2} as i + 1, so each function calls
  // the next one. fmt::runtime is needed because the shape is not a compile-time format string.
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += fmt::format(fmt::runtime(shape), stem, i, i + 1);
  }
  return out;
}

// Doubled braces in the shapes come out as literal braces. The Go shape camel-cases the stem into
// names such as encodeStep3.
constexpr std::string_view kGoFiller =
    "func {0}Step{1}(v int) int {{\n\tv += {1}\n\tv *= 3\n\treturn {0}Step{2}(v)\n}}\n\n";
constexpr std::string_view kPyFiller =
    "def {0}_step{1}(value):\n    value += {1}\n    value *= 3\n    return {0}_step{2}(value)\n\n";
// The Java shape never uses {0} and is indented as class members, so the stem passed with it has
// no effect and the methods are step0 to step49.
constexpr std::string_view kJavaFiller =
    "    int step{1}(int v) {{\n        v += {1};\n        v *= 3;\n        return step{2}(v);\n"
    "    }}\n\n";

// Go, Java and Python sources holding a named symbol beside decoys whose words match better.
void write_sources(const TempRepo& repo) {
  repo.write(".tarn-wick.toml", "watch = false\n");
  // The defining file is padded with 50 filler functions, so the named symbol has to outrank many
  // words that match weakly.
  repo.write("encoding/json/encode.go",
             "package json\n\n// Marshal returns the encoding of v.\nfunc Marshal(v any) ([]byte, "
             "error) {\n\treturn marshalValue(v, true)\n}\n\nfunc marshalValue(v any, escape bool) "
             "([]byte, error) {\n\treturn nil, nil\n}\n\n" +
                 filler(kGoFiller, "encode", 50));
  // Decoy: its comments repeat "json" and "Marshal", so plain word matching favours this file over
  // encode.go.
  repo.write("math/big/intmarsh.go",
             "package big\n\ntype Int struct{}\n\n// MarshalJSON json Marshal json marshal json.\n"
             "func (x *Int) MarshalJSON() ([]byte, error) {\n\treturn nil, nil\n}\n\n"
             "// UnmarshalJSON json Marshal json.\nfunc (x *Int) UnmarshalJSON(b []byte) error {\n"
             "\treturn nil\n}\n");
  repo.write("java/util/HashMap.java",
             "package java.util;\n\npublic class HashMap {\n    final void resize() {\n"
             "        int oldCap = 16;\n        int newCap = oldCap << 1;\n    }\n\n"
             "    final void treeifyBin() {\n        resize();\n    }\n\n" +
                 filler(kJavaFiller, "", 50) + "}\n");
  // Decoy for HashMap.resize: its comments repeat HashMap, resize and timeout.
  repo.write("jdk/internal/SymbolTable.java",
             "package jdk.internal;\n\n/** Adds a HashMap entry with a timeout; resize the "
             "HashMap table. */\npublic class SymbolTable {\n    /** Add with a timeout, add a "
             "timeout to the HashMap, resize. */\n    int add(int timeout) {\n        return "
             "timeout;\n    }\n}\n");
  repo.write("subprocess.py",
             "def run(*popenargs, timeout=None):\n    \"\"\"Run command with arguments.\"\"\"\n"
             "    return _communicate(popenargs, timeout)\n\n\ndef _communicate(args, timeout):\n"
             "    return args\n\n\n" +
                 filler(kPyFiller, "subprocess", 50));
  // Decoy for subprocess.run: its name and docstring repeat subprocess, run and timeout.
  repo.write("test/runtest_mp.py",
             "def run_test_in_subprocess(test_name, timeout):\n    \"\"\"Run a subprocess test "
             "in a subprocess with a timeout; kills grandchildren of the subprocess run.\"\"\"\n"
             "    return test_name\n");
}

// The first row of a search table: its symbol cell and its file.
std::pair<std::string, std::string> first_row(const std::string& text) {
  // The row is the first line starting with "| `". The symbol cell is everything up to the first "
  // |". The file is the first backtick cell found from three characters past the first " | ". For
  // "| `a` | fn | `f.go` |" the separator is at 5, "| `" is found at 11, and the result is {"|
  // `a`", "f.go"}. With no row both parts are empty, so the comparison fails.
  const size_t row = text.find("\n| `");
  if (row == std::string::npos) return {};
  const size_t end = text.find('\n', row + 1);
  const std::string line = text.substr(row + 1, end - row - 1);
  const size_t file = line.find("| `", line.find(" | ") + 3);
  const size_t file_end = line.find('`', file + 3);
  return {line.substr(0, line.find(" |")), line.substr(file + 3, file_end - file - 3)};
}

// One server indexes all six files. Each dotted name must put the file that defines it in the
// first row, ahead of the decoys that repeat its words.
TEST(NamedSymbols, SearchListsTheSymbolANameWrittenAsItsLanguageWritesItStandsForFirst) {
  TempRepo repo;
  write_sources(repo);
  McpServer server = make_server(repo.root());
  struct Case {
    std::string_view query;
    std::string_view file;
  };
  const Case cases[] = {
      {"json.Marshal", "encoding/json/encode.go"},
      {"HashMap.resize", "java/util/HashMap.java"},
      {"subprocess.run", "subprocess.py"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string text = result_text(call_tool(server, "search", {{"query", c.query}}));
    EXPECT_EQ(first_row(text).second, c.file) << text;
  }
}

// The search pipeline behind the console `search` and the capsule tool leads with the named
// symbol too: its file comes before the decoy's.
TEST(NamedSymbols, PipelineLeadsWithTheNamedSymbolsFile) {
  TempRepo repo;
  write_sources(repo);
  McpServer server = make_server(repo.root());
  struct Case {
    std::string_view task;
    std::string_view file;
    std::string_view decoy;
  };
  const Case cases[] = {
      {"json.Marshal", "encoding/json/encode.go", "math/big/intmarsh.go"},
      {"add a timeout to HashMap.resize", "java/util/HashMap.java",
       "jdk/internal/SymbolTable.java"},
      {"subprocess.run", "subprocess.py", "test/runtest_mp.py"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task);
    // Only order is checked: the named file's first mention must come before the decoy's. A decoy
    // that never appears counts as later, because find returns npos.
    const std::string text =
        result_text(call_tool(server, "run_pipeline", {{"task", std::string(c.task)}}));
    const size_t file = text.find(c.file);
    ASSERT_NE(file, std::string::npos) << text;
    EXPECT_LT(file, text.find(c.decoy)) << text;
  }
}

// The text shown under the first "[T]" head, up to the next blank-line-separated head.
std::string first_target_block(const std::string& text, std::string* path) {
  // The head line has the form "[T] path (...": the path is what comes before " (". The block runs
  // from the next line to the next "\n\n[" or to the end. With no head, *path is left untouched
  // and the block is empty.
  const size_t head = text.find("\n[T] ");
  if (head == std::string::npos) return {};
  const size_t line_end = text.find('\n', head + 1);
  const std::string line = text.substr(head + 5, line_end - head - 5);
  *path = line.substr(0, line.find(" ("));
  size_t end = text.find("\n\n[", line_end);
  if (end == std::string::npos) end = text.size();
  return text.substr(line_end + 1, end - line_end - 1);
}

TEST(NamedSymbols, ContextLeadsWithTheNamedSymbolsFileAndBodyAtEveryBudget) {
  TempRepo repo;
  write_sources(repo);
  McpServer server = make_server(repo.root());
  struct Case {
    std::string_view task;
    std::string_view file;
    std::string_view body;
  };
  const Case cases[] = {
      {"add a timeout to HashMap.resize", "java/util/HashMap.java", "int newCap = oldCap << 1;"},
      {"fix json.Marshal so it honours SetEscapeHTML", "encoding/json/encode.go",
       "return marshalValue(v, true)"},
      {"fix subprocess.run so a timeout also kills grandchildren", "subprocess.py",
       "return _communicate(popenargs, timeout)"},
  };
  for (const Case& c : cases) {
    // At every budget, from 16000 down to 600, the first target must be the named file and its
    // block must hold the symbol's own body line, not just an outline.
    for (const uint64_t budget : {16000, 8000, 2000, 600}) {
      SCOPED_TRACE(fmt::format("{} at {}", c.task, budget));
      const std::string text =
          result_text(call_tool(server, "context", {{"task", c.task}, {"max_tokens", budget}}));
      std::string path;
      const std::string block = first_target_block(text, &path);
      EXPECT_EQ(path, c.file) << text;
      EXPECT_NE(block.find(c.body), std::string::npos) << text;
    }
  }
}

// A function among many in a long file, named by plain words: its source is shown at a small
// budget rather than the file's outline alone.
TEST(NamedSymbols, SmallBudgetShowsTheBestRankedSymbolsSourceBeforeTheOutline) {
  TempRepo repo;
  repo.write(".tarn-wick.toml", "watch = false\n");
  // Long bodies: the outline alone fits a small budget, the whole file does not.
  std::string fair =
      "package sched\n\nfunc pickNextTaskFair(rq int) int {\n\tnext := rq + 7\n"
      "\treturn fairStep0(next)\n}\n\n";
  // Twelve helpers of 30 lines each make the whole file too large for a budget of 2000 tokens.
  for (int i = 0; i < 12; ++i) {
    fair += fmt::format("func fairStep{}(v int) int {{\n", i);
    for (int line = 0; line < 30; ++line) fair += fmt::format("\tv = v*{} + {}\n", line, i);
    fair += "\treturn v\n}\n\n";
  }
  repo.write("sched/fair.go", fair);
  McpServer server = make_server(repo.root());
  // The task names the function in plain words, with no dotted name or trace. Its body line "next
  // := rq + 7" must still be shown.
  const std::string text = result_text(call_tool(
      server, "context", {{"task", "how does pickNextTaskFair choose"}, {"max_tokens", 2000}}));
  std::string path;
  const std::string block = first_target_block(text, &path);
  EXPECT_EQ(path, "sched/fair.go") << text;
  EXPECT_NE(block.find("next := rq + 7"), std::string::npos) << text;
}

// In the Python traceback the innermost frame is the last one, raw_decode in decoder.py. In the
// Rust backtrace it is frame 0, RefCell<T>::borrow_mut. decoder.py is padded with 60 fillers, so
// the raising body has to be picked out at a budget of 2000 too.
TEST(NamedSymbols, TraceShowsTheInnermostFramesFileAndBodyFirst) {
  TempRepo repo;
  repo.write(".tarn-wick.toml", "watch = false\n");
  repo.write("json/__init__.py",
             "from .decoder import JSONDecoder\n\n\ndef loads(s):\n    \"\"\"Deserialize s.\"\"\"\n"
             "    return JSONDecoder().decode(s)\n");
  repo.write("json/decoder.py",
             "class JSONDecoder:\n    def decode(self, s):\n        obj = self.raw_decode(s)\n"
             "        return obj\n\n    def raw_decode(self, s, idx=0):\n"
             "        raise ValueError('Expecting value', s, idx)\n\n\n" +
                 filler(kPyFiller, "decoder", 60));
  repo.write("core/src/cell.rs",
             "pub struct RefCell<T> {\n    value: T,\n}\n\nimpl<T> RefCell<T> {\n"
             "    pub fn borrow_mut(&self) -> &T {\n        panic!(\"already borrowed\")\n    }\n"
             "}\n");
  McpServer server = make_server(repo.root());
  struct Case {
    std::string_view trace;
    std::string_view file;
    std::string_view body;
  };
  const Case cases[] = {
      {"Traceback (most recent call last):\n  File \"json/__init__.py\", line 6, in loads\n"
       "    return JSONDecoder().decode(s)\n  File \"json/decoder.py\", line 3, in decode\n"
       "    obj = self.raw_decode(s)\n  File \"json/decoder.py\", line 7, in raw_decode\n"
       "    raise ValueError('Expecting value', s, idx)\n"
       "json.decoder.JSONDecodeError: Expecting value: line 1 column 1 (char 0)\n",
       "json/decoder.py", "raise ValueError('Expecting value', s, idx)"},
      {"thread 'main' panicked at 'already borrowed: BorrowMutError'\nstack backtrace:\n"
       "   0: core::cell::RefCell<T>::borrow_mut\n   1: app::main\n",
       "core/src/cell.rs", "panic!(\"already borrowed\")"},
  };
  for (const Case& c : cases) {
    for (const uint64_t budget : {12000, 2000}) {
      SCOPED_TRACE(fmt::format("{} at {}", c.file, budget));
      const std::string text =
          result_text(call_tool(server, "context", {{"task", c.trace}, {"max_tokens", budget}}));
      std::string path;
      const std::string block = first_target_block(text, &path);
      EXPECT_EQ(path, c.file) << text;
      EXPECT_NE(block.find(c.body), std::string::npos) << text;
    }
  }
}

// Both classes define resize, but only HashMap's is called, by put and putAll. A bare "resize"
// therefore resolves to HashMap's, shown by its full name HashMap::HashMap::resize.
TEST(NamedSymbols, SharedBareNameTakesTheMostCentralSymbol) {
  TempRepo repo;
  repo.write(".tarn-wick.toml", "watch = false\n");
  repo.write("applet/Applet.java",
             "public class Applet {\n    void resize() {\n        int w = 1;\n    }\n}\n");
  repo.write("util/HashMap.java",
             "public class HashMap {\n    void resize() {\n        int n = 2;\n    }\n"
             "    void put() {\n        resize();\n    }\n    void putAll() {\n        resize();\n"
             "    }\n}\n");
  McpServer server = make_server(repo.root());
  const std::string text = result_text(
      call_tool(server, "navigate", {{"action", "deps"}, {"symbol", "resize"}, {"depth", 1}}));
  EXPECT_NE(text.find("## Impact Graph: `HashMap::HashMap::resize`"), std::string::npos) << text;
}

TEST(NamedSymbols, TextsSayWhatIsTrue) {
  TempRepo repo;
  repo.write(".tarn-wick.toml", "watch = false\n");
  repo.write("src/lonely.py", "def lonely():\n    return 1\n");
  repo.write("src/errors.go",
             "package errs\n\ntype A struct{}\n\nfunc (A) Error() string { return \"a\" }\n\n"
             "type B struct{}\n\nfunc (B) Error() string { return \"b\" }\n");
  repo.write("src/io.c",
             "#include <stdio.h>\n#include \"io.h\"\n\nint read_all(int fd) {\n  return fd;\n}\n");
  repo.write("src/Foo.java", "package src;\n\nclass Foo {\n    void bar() {\n    }\n}\n");
  McpServer server = make_server(repo.root());

  const std::string impact = result_text(
      call_tool(server, "navigate", {{"action", "impact"}, {"symbol", "lonely::lonely"}}));
  // A function nobody calls gets a plain statement, never a count of zero callers.
  EXPECT_NE(impact.find("**Nothing calls `lonely::lonely`**"), std::string::npos) << impact;
  EXPECT_EQ(impact.find("at least 0 direct callers"), std::string::npos) << impact;

  const std::string go = result_text(
      call_tool(server, "context", {{"task", "change Error"}, {"files", {"src/errors.go"}}}));
  // Two Go types each have an Error method, yet the file's keys list Error only once, between A
  // and B.
  EXPECT_NE(go.find("keys: A, Error, B)"), std::string::npos) << go;

  const std::string c = result_text(
      call_tool(server, "context", {{"task", "change read_all"}, {"files", {"src/io.c"}}}));
  // The C file's keys hold its function only: the #include lines are not listed as keys.
  EXPECT_NE(c.find("keys: read_all)"), std::string::npos) << c;
  EXPECT_EQ(c.find("keys: #include"), std::string::npos) << c;

  const std::string java = result_text(call_tool(
      server, "context",
      {{"task", "java.lang.IllegalStateException: bad\n\tat src.Foo.bar(Foo.java:4)\n"}}));
  // A Java stack frame pasted with "at" is listed in bold exactly as written, followed by an
  // arrow.
  EXPECT_NE(java.find("- **src.Foo.bar(Foo.java:4)** -> "), std::string::npos) << java;
}

}  // namespace
}  // namespace tw::mcp
