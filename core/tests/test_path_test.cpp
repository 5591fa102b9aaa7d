#include "tw/core/test_path.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tw::test_path {
namespace {

struct Case {
  std::string_view path;
  bool test_file;  // filters and counts of test files
  bool test_code;  // the search rank penalty
};

constexpr Case kCases[] = {
    {"src/main.rs", false, false},      {"", false, false},
    {"tests/a.rs", true, false},  // no "/tests/": directly under the root
    {"pkg/tests/a.rs", true, true},     {"pkg/test/a.py", true, true},
    {"web/__tests__/a.js", true, true}, {"src/contest.rs", true, false},  // "test" inside a word
    {"src/inspector.ts", true, false},                                    // "spec" inside a word
    {"src/Test.rs", false, false},    // case matters for test files
    {"PKG/TESTS/A.RS", false, true},  // not for test code
    {"src/app.spec.ts", true, true},    {"src/app.test.ts", true, true},
    {"src/app.test.tsx", true, false},  {"src/lib_test.rs", true, true},
    {"pkg/server_test.go", true, true}, {"src/FooTest.java", false, true},
    {"src/FooTests.java", false, true}, {"app/test_models.py", true, true},
    {"app/models_test.py", true, true}, {"app/latest.py", true, false},
    {"src/FooTest.cs", false, false},
};

TEST(TestPath, OneRuleForTestFilesAndOneForTestCode) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_test_path(c.path), c.test_file);
    EXPECT_EQ(is_test_code_path(c.path), c.test_code);
  }
}

}  // namespace
}  // namespace tw::test_path
