// Names used where the graph has no edge: a word of another file's text.
#include "tw/search/mentions.h"

#include "tw/graph/symbol_table.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tw::search {
namespace {

CodeNode symbol(std::string_view name, std::string_view file, uint32_t first, uint32_t last) {
  CodeNode node;
  node.name = std::string(name);
  node.file_path = std::string(file);
  node.span.start_row = first;
  node.span.end_row = last;
  return node;
}

TEST(NamedElsewhere, WholeWordsOutsideTheSymbolAndComments) {
  testing::TempRepo repo;
  repo.write("a.go",
             "func onSave() {}\n"
             "func unused() {}\n"
             "func selfish() { selfish() }\n"
             "// helper does the work; see also quiet\n"
             "func helper() {}\n"
             "var table = []func(){helper}\n"
             "func quiet() {}\n"
             "//go:linkname linked runtime.linked\n"
             "func linked() {}\n");
  repo.write("b.go", "register(onSave)\nvar x = unusedToo\n// selfish_x\n");
  repo.write("c.py", "def typed(p: Payload): pass\n");
  repo.write("d.py", "class Payload: pass\n");
  repo.write("e_arm.s", "\tJMP\truntime\u00b7fromAssembly(SB)\n");
  const CodeNode nodes[] = {symbol("onSave", "a.go", 0, 0),      symbol("unused", "a.go", 1, 1),
                            symbol("selfish", "a.go", 2, 2),     symbol("helper", "a.go", 4, 4),
                            symbol("quiet", "a.go", 6, 6),       symbol("Payload", "d.py", 0, 0),
                            symbol("missing", "gone.go", 0, 0),  symbol("linked", "a.go", 8, 8),
                            symbol("fromAssembly", "f.go", 0, 0)};
  const SymbolTable table = SymbolTable::from_records({std::begin(nodes), std::end(nodes)});
  std::vector<const tw::Symbol*> symbols;
  for (const tw::Symbol& symbol : table.symbols()) symbols.push_back(&symbol);
  const std::vector<TextFile> paths = {{"a.go", ""}, {"b.go", ""},    {"c.py", ""},
                                       {"d.py", ""}, {"gone.go", ""}, {"e_arm.s", ""}};
  auto files = RepoFiles::open(repo.root(), 0);
  ASSERT_TRUE(files);
  // A value passed (in another file or its own) and a type in a declaration are uses; a part of
  // a longer word, the symbol's own lines, a comment and an unreadable file are not; a compiler
  // directive and Go assembly's "package·name" are.
  EXPECT_EQ(named_elsewhere(symbols, paths, *files),
            (std::vector<bool>{true, false, false, true, false, true, false, true, true}));
}

// Every symbol of `table`, in its order.
std::vector<const tw::Symbol*> pointers(const SymbolTable& table) {
  std::vector<const tw::Symbol*> symbols;
  for (const tw::Symbol& symbol : table.symbols()) symbols.push_back(&symbol);
  return symbols;
}

TEST(NamedElsewhere, ANameHeldSeveralTimesCountsForEachHolderApart) {
  testing::TempRepo repo;
  repo.write("a.c",
             "int twin(void) { return 0; }\n"
             "// kept for later\n"
             "int kept(void) { return 1; }\n");
  repo.write("b.c", "int twin(void) { return 2; }\n");
  repo.write("c.c",
             "static int pair(void) { return 3; }\n"
             "/* pair, lone */\n"
             "static int pair(void) { return 4; }\n"
             "int lone(void) { return lone(); }\n");
  // Each "twin" is named only on its own row, but in the other's file; each "pair" on the other's
  // row of their one file; "lone" and "kept" only on their own rows and comment lines.
  const CodeNode nodes[] = {symbol("twin", "a.c", 0, 0), symbol("twin", "b.c", 0, 0),
                            symbol("pair", "c.c", 0, 0), symbol("pair", "c.c", 2, 2),
                            symbol("lone", "c.c", 3, 3), symbol("kept", "a.c", 2, 2)};
  const SymbolTable table = SymbolTable::from_records({std::begin(nodes), std::end(nodes)});
  const std::vector<TextFile> texts = {{"c.c", ""}, {"a.c", ""}, {"b.c", ""}};
  auto files = RepoFiles::open(repo.root(), 0);
  ASSERT_TRUE(files);
  EXPECT_EQ(named_elsewhere(pointers(table), texts, *files),
            (std::vector<bool>{true, true, true, true, false, false}));
}

// In C, C++ and C# "#" opens a preprocessor line, which is code; elsewhere it opens a comment.
TEST(NamedElsewhere, PreprocessorLinesAreCode) {
  testing::TempRepo repo;
  repo.write("gzip.c",
             "static int gzip_decompress(void) { return 0; }\n"
             "#define DECOMPRESS_FN gzip_decompress\n");
  repo.write("api.h", "int hdr_fn(void);\n#  define ALIAS(x) hdr_fn(x)\n");
  repo.write("Flags.cs", "class Flags {}\n#if Flags\n#endif\n");
  repo.write("tool.py", "def py_fn(): pass\n#define py_fn\n");
  repo.write("run.sh", "sh_fn() { :; }\n# sh_fn\n");
  const CodeNode nodes[] = {symbol("gzip_decompress", "gzip.c", 0, 0),
                            symbol("hdr_fn", "api.h", 0, 0), symbol("Flags", "Flags.cs", 0, 0),
                            symbol("py_fn", "tool.py", 0, 0), symbol("sh_fn", "run.sh", 0, 0)};
  const SymbolTable table = SymbolTable::from_records({std::begin(nodes), std::end(nodes)});
  const std::vector<TextFile> texts = {
      {"gzip.c", ""}, {"api.h", ""}, {"Flags.cs", ""}, {"tool.py", ""}, {"run.sh", ""}};
  auto files = RepoFiles::open(repo.root(), 0);
  ASSERT_TRUE(files);
  EXPECT_EQ(named_elsewhere(pointers(table), texts, *files),
            (std::vector<bool>{true, true, true, false, false}));
}

TEST(NamedElsewhere, WordsOfEveryLengthAtEveryPlaceOfAText) {
  testing::TempRepo repo;
  // A word at the start, one across the first 64 bytes' end, one of other characters, one longer
  // than sixteen bytes and one ending the file; a file shorter than a word's two pieces.
  repo.write("use.txt",
             "a " + std::string(54, '-') +
                 " sixteen_66666666 eight_88 nine_9999 fifteen_5555555 gr\xc3\xb6\xc3\x9f"
                 "e a_name_of_forty_bytes_for_the_long_path seventeen_7777777");
  repo.write("short.txt", "seven_7");
  const std::string_view names[] = {"a",
                                    "seven_7",
                                    "eight_88",
                                    "nine_9999",
                                    "fifteen_5555555",
                                    "sixteen_66666666",
                                    "seventeen_7777777",
                                    "a_name_of_forty_bytes_for_the_long_path",
                                    "gr\xc3\xb6\xc3\x9f"
                                    "e",
                                    "eight_8",
                                    "ixteen_66666666",
                                    "seventeen_777777",
                                    "zzz"};
  std::vector<CodeNode> nodes;
  for (const std::string_view name : names) nodes.push_back(symbol(name, "def.txt", 0, 0));
  const SymbolTable table = SymbolTable::from_records(nodes);
  auto files = RepoFiles::open(repo.root(), 0);
  ASSERT_TRUE(files);
  const std::vector<TextFile> texts = {{"use.txt", ""}, {"short.txt", ""}};
  // The last four are only parts of longer words, or nowhere.
  EXPECT_EQ(named_elsewhere(pointers(table), texts, *files),
            (std::vector<bool>{true, true, true, true, true, true, true, true, true, false, false,
                               false, false}));
}

TEST(NamedElsewhere, WalkedFilesAreReadAtTheirPathWithLinksRefused) {
  testing::TempRepo repo;
  repo.write("src/real.c", "call_a();\n");
  repo.write("src/other.c", "call_b();\n");
  std::filesystem::create_directory_symlink("src", repo.path("via"));
  const CodeNode nodes[] = {symbol("call_a", "def.c", 0, 0), symbol("call_b", "def.c", 0, 0)};
  const SymbolTable table = SymbolTable::from_records({std::begin(nodes), std::end(nodes)});
  auto files = RepoFiles::open(repo.root(), 0);
  ASSERT_TRUE(files);
  // A link's text is its target's; a link put on the way since the walk fails the read, which
  // the gate's own read would have followed.
  const std::vector<TextFile> walked = {{"link.c", "src/real.c"}, {"other.c", "via/other.c"}};
  EXPECT_EQ(named_elsewhere(pointers(table), walked, *files), (std::vector<bool>{true, false}));
  const std::vector<TextFile> gated = {{"via/other.c", ""}};
  EXPECT_EQ(named_elsewhere(pointers(table), gated, *files), (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace tw::search
