// Names used where the graph has no edge: a word of another file's text.
#include "tw/search/mentions.h"

#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

namespace tw::search {
namespace {

CodeNode symbol(std::string_view name, std::string_view file) {
  CodeNode node;
  node.name = std::string(name);
  node.file_path = std::string(file);
  return node;
}

TEST(NamedElsewhere, WholeWordsOfOtherFiles) {
  testing::TempRepo repo;
  repo.write("a.go", "func onSave() {}\nfunc unused() {}\nfunc selfish() { selfish() }\n");
  repo.write("b.go", "register(onSave)\nvar x = unusedToo\n// selfish_x\n");
  repo.write("c.py", "def typed(p: Payload): pass\n");
  repo.write("d.py", "class Payload: pass\n");
  const CodeNode nodes[] = {symbol("onSave", "a.go"), symbol("unused", "a.go"),
                            symbol("selfish", "a.go"), symbol("Payload", "d.py"),
                            symbol("missing", "gone.go")};
  const std::vector<const CodeNode*> symbols = {&nodes[0], &nodes[1], &nodes[2], &nodes[3],
                                                &nodes[4]};
  const std::vector<std::string> paths = {"a.go", "b.go", "c.py", "d.py", "gone.go"};
  auto files = RepoFiles::open(repo.root(), 0);
  ASSERT_TRUE(files);
  // A value passed and a type in a declaration are uses; a part of a longer word, the own file
  // and an unreadable file are not.
  EXPECT_EQ(named_elsewhere(symbols, paths, *files),
            (std::vector<bool>{true, false, false, true, false}));
}

}  // namespace
}  // namespace tw::search
