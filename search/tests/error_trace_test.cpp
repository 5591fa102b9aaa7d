// Error trace resolution against a small index: frames of the common languages, path matching on
// whole components, names, symbol matches and megabyte-sized traces.
#include "tw/search/error_trace.h"

#include "tw/store/files.h"
#include "tw/store/nodes.h"
#include "tw/store/repos.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tw::error_trace {
namespace {

// Compact form of one stored node; SetUp expands each into a full CodeNode.
struct NodeSpec {
  std::string_view fqn;
  std::string_view name;
  NodeKind kind;
  std::string_view file;
  uint32_t start_row;
  uint32_t end_row;
};

// Store order is by FQN; src/domain.rs comes before src/main.rs and its symbol is smaller, so a
// plain text suffix match of "main.rs" would pick it.
constexpr NodeSpec kNodes[] = {
    {"domain::domain_fn", "domain_fn", NodeKind::Function, "src/domain.rs", 0, 10},
    {"main::main", "main", NodeKind::Function, "src/main.rs", 0, 20},
    {"lib::Parser", "Parser", NodeKind::Struct, "src/lib.rs", 0, 30},
    {"lib::Parser::parse", "parse", NodeKind::Method, "src/lib.rs", 5, 15},
    {"routes::Router", "Router", NodeKind::Class, "src/api/routes.ts", 30, 60},
    {"routes::Router::handler", "handler", NodeKind::Method, "src/api/routes.ts", 39, 45},
    {"Foo::bar", "bar", NodeKind::Method, "src/main/java/com/acme/Foo.java", 40, 44},
    {"Acme::Foo::Run", "Run", NodeKind::Method, "src/Acme/Foo.cs", 38, 44},
    {"server::Serve", "Serve", NodeKind::Function, "pkg/server.go", 10, 20},
    {"decoder::JSONDecoder::decode", "decode", NodeKind::Method, "json/decoder.py", 330, 340},
    // Line 72 of a newer panicking.rs lies in another function than the trace's panic_fmt.
    {"panicking::panic_fmt", "panic_fmt", NodeKind::Function, "library/core/src/panicking.rs", 50,
     60},
    {"panicking::unreachable_display", "unreachable_display", NodeKind::Function,
     "library/core/src/panicking.rs", 65, 80},
};

// Fixture: a temporary repository with an index database under .tarn-wick, holding the kNodes
// symbols with one file record per distinct path.
class ErrorTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database file lives in this folder, so the folder must exist before open.
    std::filesystem::create_directories(repo_.path(".tarn-wick"));
    auto db = Database::open(repo_.path(".tarn-wick/index.db"));
    ASSERT_TRUE(db) << db.error();
    // Kept in an optional so the database is set only once open has succeeded.
    db_.emplace(std::move(*db));
    auto repo = store::repos::upsert_repo(*db_, "repo", repo_.root().native());
    ASSERT_TRUE(repo);
    repo_id_ = *repo;
    // insert_nodes takes one file id, so the nodes are gathered per path first; std::map gives the
    // files a fixed order.
    std::map<std::string, std::vector<CodeNode>> by_file;
    for (const NodeSpec& spec : kNodes) {
      CodeNode node;
      node.fqn = FQN(spec.fqn);
      node.name = std::string(spec.name);
      node.kind = spec.kind;
      node.file_path = std::string(spec.file);
      node.signature = std::string(spec.name) + "()";
      // Every node gets the same non-empty body hash and a signature of its name followed by ().
      node.body_hash = std::string(64, 'a');
      node.span.start_row = spec.start_row;
      node.span.end_row = spec.end_row;
      by_file[node.file_path].push_back(node);
    }
    for (const auto& [path, nodes] : by_file) {
      // Every file record is marked Rust with a fixed content hash, whatever its extension.
      auto file = store::files::upsert_file(*db_, repo_id_, path, std::string(64, '0'),
                                            Language::Rust, 10, 3);
      ASSERT_TRUE(file);
      ASSERT_TRUE(store::nodes::insert_nodes(*db_, *file, repo_id_, nodes));
    }
  }

  // Reads the symbol table back from the database, so resolution runs against the stored records.
  // If the read fails, the failure is recorded and an empty table keeps the call running.
  ErrorTraceResult resolve(std::string_view text) {
    auto symbols = SymbolTable::read(*db_, repo_id_);
    EXPECT_TRUE(symbols) << symbols.error();
    if (!symbols) return resolve_error(text, SymbolTable(), *db_, repo_id_);
    return resolve_error(text, *symbols, *db_, repo_id_);
  }

  testing::TempRepo repo_;
  std::optional<Database> db_;
  int64_t repo_id_ = 0;
};

struct Expected {
  std::string file;
  uint32_t line;
  std::string fqn;             // empty: no symbol
  std::string unmatched = {};  // the frame's function when the line's symbol has another name
};

TEST_F(ErrorTrace, ResolvesFramesOfEachLanguage) {
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<Expected> locations;
  };
  // A trace line L is row L−1: routes.ts:42 is row 41, inside both Router (30..60) and handler
  // (39..45), and the smaller span wins. routes.ts:31 is row 30, held only by Router. lib.rs:10 is
  // row 9, inside parse (5..15). lib.rs:99 is row 98, outside every span. The expected file keeps
  // the leading ( or ` seen in the trace text.
  const std::vector<Case> cases = {
      // The parenthesis belongs to the file text; the method beats its class (smaller span).
      {"javascript",
       "    at handler (src/api/routes.ts:42:17)",
       {{"(src/api/routes.ts", 42, "routes::Router::handler"}}},
      {"typescript quoted",
       "error in `src/api/routes.ts:31`,",
       {{"`src/api/routes.ts", 31, "routes::Router"}}},
      {"rust panic",
       "thread 'main' panicked at src/main.rs:5:9:\nboom",
       {{"src/main.rs", 5, "main::main"}}},
      // Whole components: main.rs is src/main.rs, never src/domain.rs.
      {"bare file name", "main.rs:5", {{"main.rs", 5, "main::main"}}},
      {"go",
       "goroutine 1 [running]:\nmain.Serve()\n\t/home/u/proj/pkg/server.go:15 +0x1d",
       {{"/home/u/proj/pkg/server.go", 15, "server::Serve"}}},
      {"java",
       "java.lang.IllegalStateException\n\tat com.acme.Foo.bar(Foo.java:42)",
       {{"com.acme.Foo.bar(Foo.java", 42, "Foo::bar"}}},
      {"csharp",
       "   at Acme.Foo.Run() in C:\\src\\Acme\\Foo.cs:line 42",
       {{"C:\\src\\Acme\\Foo.cs", 42, "Acme::Foo::Run"}}},
      {"windows path",
       "C:\\work\\proj\\src\\lib.rs:10:5",
       {{"C:\\work\\proj\\src\\lib.rs", 10, "lib::Parser::parse"}}},
      {"repeated frames",
       "src/main.rs:5\nsrc/main.rs:5\n./src//main.rs:6",
       {{"src/main.rs", 5, "main::main"}, {"./src//main.rs", 6, "main::main"}}},
      // A line that does not fit names no symbol; line 0 stands for the first row.
      {"line too large", "src/main.rs:99999999999", {{"src/main.rs", 0, ""}}},
      {"line zero", "src/lib.rs:0", {{"src/lib.rs", 0, "lib::Parser"}}},
      {"unknown extension and unknown file",
       "main.c:12 lib.h:3 src/other.rs:4",
       {{"lib.h", 3, ""}, {"src/other.rs", 4, ""}}},
      {"line outside every symbol", "src/lib.rs:99", {{"src/lib.rs", 99, ""}}},
      {"python traceback",
       "Traceback (most recent call last):\n"
       "  File \"/usr/lib/python3.11/json/decoder.py\", line 337, in decode\n"
       "    obj, end = self.raw_decode(s, idx=_w(s, 0).end())\n"
       "json.decoder.JSONDecodeError: Expecting value: line 1 column 1 (char 0)",
       {{"/usr/lib/python3.11/json/decoder.py", 337, "decoder::JSONDecoder::decode"}}},
      {"pytest",
       "json/decoder.py:335: in decode\n    raise JSONDecodeError(\"x\", s, 0)",
       {{"json/decoder.py", 335, "decoder::JSONDecoder::decode"}}},
      // A frame names its function as well as its line: lines of another version lie elsewhere.
      {"rust backtrace of another version",
       "   0: core::panicking::panic_fmt\n"
       "             at /rustc/90b35a6/library/core/src/panicking.rs:72:14\n"
       "   1: core::panicking::panic_fmt::h0123456789abcdef\n"
       "             at /rustc/90b35a6/library/core/src/panicking.rs:73:14\n"
       "   2: core::panicking::panic_nounwind\n"
       "             at /rustc/90b35a6/library/core/src/panicking.rs:74:14",
       {{"/rustc/90b35a6/library/core/src/panicking.rs", 72, "panicking::panic_fmt"},
        {"/rustc/90b35a6/library/core/src/panicking.rs", 73, "panicking::panic_fmt"},
        {"/rustc/90b35a6/library/core/src/panicking.rs", 74, "", "panic_nounwind"}}},
      {"go frame of another version",
       "main.Serve(0x1)\n\t/home/u/proj/pkg/server.go:15 +0x1d\n"
       "main.Listen(0x1)\n\t/home/u/proj/pkg/server.go:16 +0x1d",
       {{"/home/u/proj/pkg/server.go", 15, "server::Serve"},
        {"/home/u/proj/pkg/server.go", 16, "", "Listen"}}},
      {"java frame of another version",
       "\tat com.acme.Foo.baz(Foo.java:42)",
       {{"com.acme.Foo.baz(Foo.java", 42, "", "baz"}}},
      {"python frame of another version",
       "  File \"/usr/lib/python3.11/json/decoder.py\", line 337, in raw_decode\n",
       {{"/usr/lib/python3.11/json/decoder.py", 337, "", "raw_decode"}}},
  };
  // Repeated frames at the same file and line collapse into one location. main.c yields none at
  // all, while lib.h and src/other.rs give locations without a symbol.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ErrorTraceResult result = resolve(c.text);
    // Sizes must agree first, because both loops index the two lists in step.
    ASSERT_EQ(result.locations.size(), c.locations.size());
    for (size_t i = 0; i < c.locations.size(); ++i) {
      // The unmatched name appears where a frame names a function other than the symbol holding
      // its line. Examples are panic_nounwind at panicking.rs:74 (row 73, inside
      // unreachable_display) and Listen at server.go:16.
      EXPECT_EQ(result.locations[i].unmatched_name, c.locations[i].unmatched);
    }
    for (size_t i = 0; i < c.locations.size(); ++i) {
      const ResolvedLocation& got = result.locations[i];
      EXPECT_EQ(got.file, c.locations[i].file);
      EXPECT_EQ(got.line, c.locations[i].line);
      // A location without a node compares as the empty FQN.
      EXPECT_EQ(got.node ? got.node->fqn : "", c.locations[i].fqn);
    }
  }
}

TEST_F(ErrorTrace, MatchedNodeCarriesTheStoredFields) {
  // At row 41 the method handler lies inside its class's span and is picked over it.
  const ErrorTraceResult result = resolve("at handler (src/api/routes.ts:42:17)");
  ASSERT_EQ(result.locations.size(), 1u);
  const MatchedNode expected{
      "routes::Router::handler", "handler", "method", "src/api/routes.ts", "handler()", 40, 46};
  EXPECT_EQ(result.locations[0].node, expected);
  // The located symbol first; the name "handler" finds the same one, listed once.
  EXPECT_EQ(result.symbols, std::vector<std::string>{"handler"});
  ASSERT_EQ(result.symbol_matches.size(), 1u);
  EXPECT_EQ(result.symbol_matches[0], expected);
}

TEST_F(ErrorTrace, CollectsNames) {
  struct Case {
    std::string_view text;
    std::vector<std::string> names;
  };
  // Each row pairs a trace text with the names collected from it, in order. Qualified names keep
  // their dots or :: up to the parenthesis, and an empty text collects none.
  const std::vector<Case> cases = {
      {"format error", {"error"}},
      {"domain logic", {"logic"}},
      {"at new Widget", {"Widget"}},
      {"in x", {}},
      {"at com.acme.Foo.bar(", {"com.acme.Foo.bar"}},
      {"crate_a::mod_b::func(", {"crate_a::mod_b::func"}},
      // Word characters are the Unicode ones.
      {"at naïve_fn", {"naïve_fn"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(resolve(c.text).symbols, c.names);
  }
}

TEST_F(ErrorTrace, NamesMatchByNameOrQualifiedEnding) {
  // parse is the name of lib::Parser::parse and Serve that of server::Serve; the symbol matches
  // follow the order of the collected names.
  const ErrorTraceResult result = resolve("panicked in parse\nat Serve");
  std::vector<std::string> fqns;
  for (const MatchedNode& node : result.symbol_matches) fqns.push_back(node.fqn);
  // "parse" and "Serve" in that order ("in" comes before "at" in the expressions' order).
  EXPECT_EQ(result.symbols, (std::vector<std::string>{"Serve", "parse"}));
  EXPECT_EQ(fqns, (std::vector<std::string>{"server::Serve", "lib::Parser::parse"}));
}

TEST_F(ErrorTrace, EmptyTextGivesEmptyLists) {
  // An empty trace must leave all four result lists empty, the full-text hits included.
  const ErrorTraceResult result = resolve("");
  EXPECT_TRUE(result.locations.empty());
  EXPECT_TRUE(result.symbols.empty());
  EXPECT_TRUE(result.symbol_matches.empty());
  EXPECT_TRUE(result.fts_hits.empty());
}

TEST_F(ErrorTrace, FullTextHitsOfTheTrace) {
  // Parser is the name of a stored struct, so the full-text search has something to hit.
  const ErrorTraceResult result = resolve("Parser failed");
  ASSERT_FALSE(result.fts_hits.empty());
  EXPECT_GE(result.fts_hits[0].score, 0.0);
}

TEST_F(ErrorTrace, MegabyteTraceWithoutSpaces) {
  std::string text;
  while (text.size() < (1u << 20)) text += "a/";
  text += "src/main.rs:5";
  const ErrorTraceResult result = resolve(text);
  // The long run of a/ components sits in front of src/main.rs, so the whole-component suffix
  // still matches main::main.
  ASSERT_EQ(result.locations.size(), 1u);
  ASSERT_TRUE(result.locations[0].node);
  EXPECT_EQ(result.locations[0].node->fqn, "main::main");
  // Brackets only: no reference at all.
  EXPECT_TRUE(resolve(std::string(1u << 20, '(')).locations.empty());
}

TEST_F(ErrorTrace, MegabyteLogWithThousandsOfReferences) {
  std::string text;
  size_t lines = 0;
  // Each log line cites src/lib.rs at line N % 40 + 1 and names fn_N, so over a megabyte of text
  // only 40 distinct file and line pairs occur.
  while (text.size() < (1u << 20)) {
    text += "ERROR worker_" + std::to_string(lines) + " at fn_" + std::to_string(lines) +
            " (src/lib.rs:" + std::to_string(lines % 40 + 1) + ":3) failed\n";
    ++lines;
  }
  const ErrorTraceResult result = resolve(text);
  // Duplicate frames merge, leaving exactly one location per distinct line.
  ASSERT_EQ(result.locations.size(), 40u);
  // Each line's first frame names fn_N, which no symbol of the file is: where a symbol of another
  // name holds the line, the location says so.
  for (const ResolvedLocation& location : result.locations) {
    EXPECT_FALSE(location.node) << location.line;
    const std::string expected =
        location.line <= 31 ? "fn_" + std::to_string(location.line - 1) : "";
    EXPECT_EQ(location.unmatched_name, expected) << location.line;
  }
  // One name per line (fn_N); none of them is a symbol.
  EXPECT_EQ(result.symbols.size(), lines);
  EXPECT_TRUE(result.symbol_matches.empty());
}

TEST(TracePaths, NormaliseStripAndMatch) {
  // Backslashes become slashes, ./ and doubled slashes vanish, a trailing slash drops, a leading
  // // keeps one slash, and .. removes its parent.
  EXPECT_EQ(normalize_path_str("C:\\work\\proj\\src\\lib.rs"), "C:/work/proj/src/lib.rs");
  EXPECT_EQ(normalize_path_str("./src//a///b.rs"), "src/a/b.rs");
  EXPECT_EQ(normalize_path_str("././a.rs"), "a.rs");
  EXPECT_EQ(normalize_path_str("//srv/x/"), "/srv/x");
  EXPECT_EQ(normalize_path_str("src/lib/../main.rs"), "src/main.rs");

  // Surrounding brackets, quotes and punctuation are stripped, and for a Java frame only the text
  // after the last ( remains.
  EXPECT_EQ(trace_file_path("(src/api/routes.ts"), "src/api/routes.ts");
  EXPECT_EQ(trace_file_path("com.acme.Foo.bar(Foo.java"), "Foo.java");
  EXPECT_EQ(trace_file_path("[<\"'`a/b_c.ts\"'`>]),;"), "a/b_c.ts");
  EXPECT_EQ(trace_file_path("./.hidden/_x.py"), "./.hidden/_x.py");

  struct Case {
    std::string_view a;
    std::string_view b;
    bool match;
  };
  // Matching compares whole components from the end: lib.rs fits src/lib.rs, but src/main.rs never
  // fits xsrc/main.rs, and main.rs never fits domain.rs.
  for (const Case& c : std::initializer_list<Case>{
           {"src/lib.rs", "src/lib.rs", true},
           {"C:/work/src/lib.rs", "src/lib.rs", true},
           {"lib.rs", "src/lib.rs", true},
           {"main.rs", "src/domain.rs", false},
           {"src/main.rs", "xsrc/main.rs", false},
           {"/src/lib.rs", "src/lib.rs", true},
       }) {
    SCOPED_TRACE(std::string(c.a) + " " + std::string(c.b));
    EXPECT_EQ(paths_match(c.a, c.b), c.match);
  }
}

TEST(TracePaths, StoredPathsMatchInTheirFoldedForm) {
  // Stored paths whose last piece is not a plain name are compared folded, as every other one.
  const auto node = [](std::string_view fqn, std::string_view path) {
    CodeNode record;
    record.fqn = FQN(fqn);
    record.name = std::string(fqn);
    record.file_path = std::string(path);
    record.span.end_row = 9;
    return record;
  };
  // The stored paths fold to gen/win/api.rs, odd/dot.rs, up.rs and trail.rs, and each trace
  // matches that folded form. x.rs matches no file but still gives one location.
  const SymbolTable symbols = SymbolTable::from_records({
      node("api", "gen\\win\\api.rs"),
      node("dot", "odd/dot.rs/."),
      node("up", "up.rs/x/.."),
      node("trail", "trail.rs/"),
      node("plain", "src/plain.rs"),
  });
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"win/api.rs:2", "api"}, {"odd/dot.rs:2", "dot"}, {"up.rs:2", "up"},
      {"trail.rs:2", "trail"}, {"plain.rs:2", "plain"}, {"x.rs:2", ""},
  };
  for (const auto& [trace, fqn] : cases) {
    SCOPED_TRACE(trace);
    const std::vector<ResolvedLocation> found = resolve_locations(trace, symbols);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].node ? found[0].node->fqn : "", fqn);
  }
}

TEST(TracePaths, AFrameIsTheFileOfItsPackageAndLongestPathNeverANamesake) {
  // Each file name several times over; the namesakes come first and hold the smaller symbols,
  // so merging the files of one name would pick them.
  const auto node = [](std::string_view fqn, std::string_view path, uint32_t end_row) {
    CodeNode record;
    record.fqn = FQN(fqn);
    record.name = std::string(fqn);
    record.file_path = std::string(path);
    record.span.end_row = end_row;
    return record;
  };
  // Namesakes are listed first with end_row 9, smaller than the intended records at 14 or 20, so a
  // pick by span or by list order would choose them.
  const std::vector<CodeNode> records = {
      node("pkcs11_config", "jdk.crypto.cryptoki/sun/security/pkcs11/Config.java", 9),
      node("root_config", "Config.java", 9),
      node("example_config", "src/main/java/com/example/Config.java", 20),
      node("app_main", "app/Main.java", 20),
      node("stdarch_main", "stdarch-gen/src/main.rs", 9),
      node("cli_main", "crates/cli/src/main.rs", 14),
      node("root_main", "src/main.rs", 20),
      node("b_lib", "b/src/lib.rs", 9),
      node("a_lib", "a/src/lib.rs", 20),
      node("root_handlers", "handlers.py", 9),
      node("app_handlers", "app/handlers.py", 20),
      node("json_decoder", "lib/json/decoder.py", 9),
      node("root_server", "server.go", 9),
      node("internal_server", "internal/server.go", 20),
      node("root_index", "index.js", 9),
      node("src_index", "src/index.js", 20),
      node("lib_loader", "lib/loader.js", 9),
  };
  const SymbolTable symbols = SymbolTable::from_records(records);
  // The file of the named record: the frames name functions these records are not, so the
  // location's file, not its symbol, tells the file chosen.
  const auto file_of = [&records](std::string_view fqn) {
    for (const CodeNode& record : records) {
      if (record.fqn.text == fqn) return record.file_path;
    }
    return std::string();
  };
  // Java frames map the class's package to folders, so com.example.Config finds
  // com/example/Config.java, ignoring an inner class or an app// prefix. org.other finds nothing,
  // and a package-less Config finds the root file. For Rust, src/main.rs matches the whole root
  // path over deeper copies, and bare main.rs fits three files and picks none.
  // /usr/lib/python3.11/json/decoder.py finds nothing, since lib/json/decoder.py is not a
  // component suffix of it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      // Java: the package of the frame's class names the folders.
      {"\tat com.example.Config.load(Config.java:5)", "example_config"},
      {"\tat com.example.Config$Loader.lambda$read$0(Config.java:5)", "example_config"},
      {"\tat app//com.example.Config.load(Config.java:5)", "example_config"},
      {"\tat org.other.Config.load(Config.java:5)", ""},
      {"\tat com.example.Main.main(Main.java:5)", ""},
      {"\tat Config.load(Config.java:5)", "root_config"},
      {"\tat Main.main(Main.java:5)", "app_main"},
      // Rust: the whole path before a copy nested deeper, the longest suffix before a shorter.
      {"panicked at src/main.rs:5:9", "root_main"},
      {"panicked at crates/cli/src/main.rs:5:9", "cli_main"},
      {"panicked at /home/u/proj/stdarch-gen/src/main.rs:5:9", "stdarch_main"},
      {"panicked at main.rs:5:9", ""},
      {"panicked at src/lib.rs:5:9", "a_lib"},
      // Python.
      {"  File \"/srv/app/handlers.py\", line 5, in get", "app_handlers"},
      {"  File \"handlers.py\", line 5, in <module>", "root_handlers"},
      {"  File \"/usr/lib/python3.11/json/decoder.py\", line 5, in decode", ""},
      // Go.
      {"\t/home/u/proj/internal/server.go:5 +0x1d", "internal_server"},
      {"\t/home/u/proj/server.go:5 +0x1d", "root_server"},
      // JavaScript.
      {"    at main (/home/u/app/src/index.js:5:1)", "src_index"},
      {"    at Module._compile (node:internal/modules/cjs/loader.js:5:14)", ""},
  };
  for (const auto& [trace, fqn] : cases) {
    SCOPED_TRACE(trace);
    const std::vector<ResolvedLocation> found = resolve_locations(trace, symbols);
    ASSERT_EQ(found.size(), 1u);
    // The stored file is compared rather than the node, since the frames' function names match
    // none of these records. An empty FQN maps to an empty path, meaning no file was chosen.
    EXPECT_EQ(found[0].stored_file, file_of(fqn));
  }
}

TEST(TracePaths, FullTextQueryKeepsTheFirstDistinctTerms) {
  // Within the 128-term limit the text passes through unchanged.
  EXPECT_EQ(full_text_query("TypeError: x is not a function", 128),
            "TypeError: x is not a function");
  // The repeat of a1 counts once, so the first three distinct terms remain and d4 drops; a text
  // within the limit keeps its repeat, as the next row shows.
  EXPECT_EQ(full_text_query("a1 b2 a1 c3 d4", 3), "a1 b2 c3");
  EXPECT_EQ(full_text_query("a1 b2 a1 c3", 3), "a1 b2 a1 c3");
}

TEST(TraceFiller, FramingWordsAndOffsetsAreNotSearched) {
  // Removed are the Python Traceback header, File, line and in, Go's goroutine and [running]: with
  // hex offsets like +0x3c, Rust's thread and panicked at, and JavaScript's at. 0xZZ and a bare 0x
  // are no offsets and stay.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Traceback (most recent call last):\n  File \"json/decoder.py\", line 337, in decode",
       "\"json/decoder.py\", 337, decode"},
      {"panic: assignment to entry in nil map\n\ngoroutine 1 [running]:\nmain.main()\n"
       "\t/tmp/app/main.go:15 +0x3c",
       "panic: assignment to entry nil map 1 main.main() /tmp/app/main.go:15"},
      {"thread 'main' panicked at src/ledger.rs:19:9:", "'main' src/ledger.rs:19:9:"},
      {"    at handler (src/api/routes.ts:42:17)", "handler (src/api/routes.ts:42:17)"},
      // Only whole words are framing: names that hold them stay.
      {"gentraceback atomic inline profile", "gentraceback atomic inline profile"},
      {"most recent value", "most recent value"},
      {"0xZZ 0x", "0xZZ 0x"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(without_trace_filler(text), expected);
  }
}

TEST_F(ErrorTrace, FramingWordsFindNoSymbol) {
  // A stored function named at would match the framing word of the Rust panic line below if that
  // word were searched.
  CodeNode at;
  at.fqn = FQN("util::at");
  at.name = "at";
  at.signature = "at(i)";
  at.body_hash = std::string(64, 'a');
  at.file_path = "util.rs";
  auto file = store::files::upsert_file(*db_, repo_id_, "util.rs", std::string(64, '0'),
                                        Language::Rust, 10, 3);
  ASSERT_TRUE(file);
  ASSERT_TRUE(store::nodes::insert_nodes(*db_, *file, repo_id_, std::vector<CodeNode>{at}));
  const ErrorTraceResult result = resolve("thread 'main' panicked at src/main.rs:5:9:");
  // No full-text hit may name at, because framing words are removed before the search.
  for (const FtsHit& hit : result.fts_hits) EXPECT_NE(hit.name, "at");
}

}  // namespace
}  // namespace tw::error_trace
