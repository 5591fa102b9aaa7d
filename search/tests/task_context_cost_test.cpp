// What a task context costs when the repository holds a symbol of many megabytes: the bytes
// allocated while it is built, counted by the replaced global allocation functions of this test
// binary (only while a count is running).
#include "tw/search/capsule.h"
#include "tw/search/task_context.h"

#include "search_fixture.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocated{0};

void* allocate(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) {
    g_allocated.fetch_add(size, std::memory_order_relaxed);
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The no-throw forms too (a stable sort's buffer takes one): every form is replaced, or a block
// from the library's form would reach the replaced delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace tw::capsule {
namespace {

class ContextCost : public search_testing::SearchFixture {};

// The pack of a task and the capsule of a query, each led by a symbol whose name alone is 4 MiB:
// what cannot fit the budget is left out without being copied and rendered over and over.
TEST_F(ContextCost, HugeIdentifierIsNotCopiedOverAndOver) {
  const std::string name(size_t{4} << 20, 'x');
  const std::string body = "pub fn " + name + "() -> u32 {\n    1\n}";
  const std::string text = body + "\n";
  repo_.write("src/huge.rs", text);
  std::vector<CodeNode> nodes = search_testing::fixture_nodes();
  nodes.push_back(
      search_testing::span_node("huge::" + name, name, "src/huge.rs", text, body, 1, true));
  table_ = SymbolTable::from_records(nodes);
  graph_ = CodeGraph::build(nodes, search_testing::fixture_edges());
  const std::vector<ranking::ScoredNode> ranking = {search_testing::ranked("huge::" + name, 0.9),
                                                    search_testing::ranked("util::helper", 0.5)};
  const search::RepoFiles repo_files = files(uint64_t{100} << 20);
  struct Case {
    const char* what;
    std::function<uint64_t()> build;
  };
  const Case cases[] = {
      {"task context",
       [&] {
         const TaskContextRequest request{"task",  Intent::Modify, {},
                                          ranking, 16000,          TaskContextMode::Full};
         return build_task_context(request, table_, graph_, repo_files).total_tokens;
       }},
      {"capsule",
       [&] { return build_capsule(ranking, table_, graph_, 16000, repo_files).total_tokens; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_allocated = 0;
    g_counting = true;
    const uint64_t tokens = c.build();
    g_counting = false;
    EXPECT_LE(tokens, 16000u);
    const uint64_t allocated = g_allocated.load();
    EXPECT_LT(allocated, 24 * name.size()) << allocated / name.size() << " times the name";
  }
}

}  // namespace
}  // namespace tw::capsule
