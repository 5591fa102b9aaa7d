/*
 * Checks how repo_path folds the many spellings of one file into its stored form under an opened
 * root, and how fold treats paths it cannot resolve. Each table row pairs an input with either the
 * stored text or a short tag for an error. `outcome` maps the two known error messages to those
 * tags so that every row compares as a plain string.
 */
#include "tw/core/repo_path.h"

#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace tw::repo_path {
namespace {

struct StoredCase {
  std::string_view given;  // "@" stands for the root's absolute path
  /// The stored form, or "outside" / "control".
  std::string_view expected;
};

constexpr StoredCase kStoredCases[] = {
    {"src/main.py", "src/main.py"},
    {"./src/main.py", "src/main.py"},
    {"././src/main.py", "src/main.py"},
    {"src//main.py", "src/main.py"},
    {"src/./main.py", "src/main.py"},
    {"src/lib/../main.py", "src/main.py"},
    {"src/", "src"},
    {"src\\main.py", "src/main.py"},
    {"@/src/main.py", "src/main.py"},
    {"@//src/../src/main.py", "src/main.py"},
    {"@/src/", "src"},
    {"@", ""},
    {".", ""},
    {"../outside.py", "outside"},
    {"src/../../outside.py", "outside"},
    {"@/../outside.py", "outside"},
    {"/etc/passwd", "outside"},
    {"@x/sibling.py", "outside"},
    {std::string_view(".env\0.ts", 8), "control"},
    {"src/a\n.py", "control"},
    {"src/a\x7f.py", "control"},
    {"src/a\xc2\x80.py", "control"},
    {"src/a\xc2\x9b.py", "control"},
    {"src/a\xc2\x9f.py", "control"},
    {"src/a~\xc2\xa0.py", "src/a~\xc2\xa0.py"},
    {"src/\xc4\x80\xc2\xa0.py", "src/\xc4\x80\xc2\xa0.py"},
};

// Any other error message passes through unchanged, so an unexpected failure shows its own text in
// the test output rather than a tag.
std::string outcome(const Result<std::string>& stored) {
  if (stored) return *stored;
  if (stored.error().message == safe_file::kOutsideRoot) return "outside";
  if (stored.error().message == kControlCharacter) return "control";
  return stored.error().message;
}

TEST(RepoPath, ToStoredFoldsEveryFormOfOnePath) {
  tw::testing::TempRepo repo({{"src/main.py", "x = 1\n"}});
  Result<safe_file::Root> root = safe_file::Root::open(repo.root());
  ASSERT_TRUE(root) << root.error();
  for (const StoredCase& c : kStoredCases) {
    std::string given(c.given);
    // "@x/sibling.py" becomes the root's path with an "x" appended, a sibling folder whose name
    // starts with the root's name; it must still count as outside.
    if (given.starts_with('@')) given = root->canonical() + given.substr(1);
    SCOPED_TRACE(given);
    EXPECT_EQ(outcome(to_stored(*root, given)), c.expected);
  }
}

TEST(RepoPath, FoldKeepsWhatCannotBeFolded) {
  EXPECT_EQ(fold("/home/ci/./proj//src/a.py"), "/home/ci/proj/src/a.py");
  EXPECT_EQ(fold("../a.py"), "../a.py");
  EXPECT_EQ(fold("/../a.py"), "/a.py");
  EXPECT_EQ(fold(".\\src\\a.py"), "src/a.py");
}

}  // namespace
}  // namespace tw::repo_path
