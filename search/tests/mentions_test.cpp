// Names used where the graph has no edge: a word of another file's text.
#include "tw/search/mentions.h"

#include "tw/graph/symbol_table.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

namespace tw::search {
namespace {

CodeNode symbol(std::string_view name, std::string_view file, uint32_t first, uint32_t last) {
  CodeNode node;
  node.name = std::string(name);
  node.file_path = std::string(file);
  node.start_row = first;
  node.end_row = last;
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

}  // namespace
}  // namespace tw::search
