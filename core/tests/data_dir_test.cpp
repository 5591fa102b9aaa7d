#include "tw/core/data_dir.h"

#include "tw/core/log.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

namespace fs = std::filesystem;

TEST(DataDir, StaysInsideTheRoot) {
  tw::testing::TempRepo dir({{"repo/file.txt", ""}, {"other/app/index.db", "user data"}});
  fs::create_symlink("../other/app", dir.path("repo/link_out"));
  fs::create_symlink("inner", dir.path("repo/link_in"));
  fs::create_symlink(".", dir.path("repo/link_root"));
  const fs::path root = fs::canonical(dir.path("repo"));
  struct Case {
    std::string data_dir;
    /// The folder below the root, or "" for an error.
    std::string expected;
    bool warns;
  };
  const Case cases[] = {
      {".tarn-wick", ".tarn-wick", false},
      {"data/index", "data/index", false},
      {(root / "abs").string(), "abs", false},
      {"link_in/x", "inner/x", false},
      {"../other/app", ".tarn-wick", true},
      {"../../victim/proj/.tarn-wick", ".tarn-wick", true},
      {(root.parent_path() / "other/app").string(), ".tarn-wick", true},
      {"link_out", ".tarn-wick", true},
      // The root itself would put the databases among the sources, with no ignore file.
      {".", ".tarn-wick", true},
      {"", ".tarn-wick", true},
      {"./", ".tarn-wick", true},
      {"link_in/..", ".tarn-wick", true},
      {"link_root", ".tarn-wick", true},
      {root.string() + "/", ".tarn-wick", true},
      // A NUL byte would cut the name short at "nul": it names no folder.
      {std::string("nul\0/x", 6), ".tarn-wick", true},
      {std::string("\0", 1), ".tarn-wick", true},
      {"file.txt/x", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_dir);
    log::ScopedCapture capture;
    Result<fs::path> made = prepare_data_dir(root, c.data_dir);
    if (c.expected.empty()) {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error().message, "Cannot create data folder " + (root / c.data_dir).string() +
                                          ": Not a directory (os error 20)");
      continue;
    }
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, root / c.expected);
    EXPECT_TRUE(fs::is_directory(*made));
    // The readers find the same folder, without creating or logging anything.
    Result<fs::path> located = locate_data_dir(root, c.data_dir);
    ASSERT_TRUE(located) << located.error();
    EXPECT_EQ(*located, *made);
    EXPECT_EQ(capture.lines().size(), c.warns ? 1u : 0u);
  }
  EXPECT_EQ(dir.read("other/app/index.db"), "user data");
  EXPECT_FALSE(fs::exists(dir.path("victim")));
  EXPECT_FALSE(fs::exists(root / "nul"));
  EXPECT_FALSE(locate_data_dir(root, "missing/deeper"));
  EXPECT_FALSE(fs::exists(root / "missing"));
}

// A data folder that is created holds a ".gitignore" of "*"; one that exists is left as it is.
TEST(DataDir, ANewFolderIgnoresItselfForGit) {
  tw::testing::TempRepo dir({{"repo/kept/index.db", ""}, {"repo/file.txt", ""}});
  const fs::path root = fs::canonical(dir.path("repo"));
  struct Case {
    std::string data_dir;
    std::string ignore_file;
    bool written;
  };
  const Case cases[] = {
      {".tarn-wick", ".tarn-wick/.gitignore", true},
      {"data/index", "data/index/.gitignore", true},
      {"kept", "kept/.gitignore", false},
      {".", ".gitignore", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_dir);
    ASSERT_TRUE(prepare_data_dir(root, c.data_dir));
    if (c.written) {
      EXPECT_EQ(dir.read("repo/" + c.ignore_file), "*\n");
    } else {
      EXPECT_FALSE(fs::exists(root / c.ignore_file));
    }
  }
  EXPECT_FALSE(fs::exists(root / "data/.gitignore"));
  // Made once: a user's later change to it stays.
  dir.write("repo/.tarn-wick/.gitignore", "index.db\n");
  ASSERT_TRUE(prepare_data_dir(root, ".tarn-wick"));
  EXPECT_EQ(dir.read("repo/.tarn-wick/.gitignore"), "index.db\n");
}

}  // namespace
}  // namespace tw
