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

// A link at ".tarn-wick", wherever it leads (the root, the sources, another project, nowhere yet):
// both the writer and the readers refuse it with a message naming it, leave it in place and
// create nothing, neither in its place nor where it leads.
TEST(DataDir, ALinkAtTheDefaultFolderIsRefused) {
  tw::testing::TempRepo dir({{"repo/src/a.py", ""}, {"other/.tarn-wick/index.db", "theirs"}});
  const fs::path root = fs::canonical(dir.path("repo"));
  const char* const targets[] = {".", "src", "../other/.tarn-wick", "missing"};
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    fs::remove(root / ".tarn-wick");
    fs::create_directory_symlink(target, root / ".tarn-wick");
    for (const std::string data_dir : {".tarn-wick", "./.tarn-wick", "."}) {
      SCOPED_TRACE(data_dir);
      for (const bool creating : {true, false}) {
        Result<fs::path> found =
            creating ? prepare_data_dir(root, data_dir) : locate_data_dir(root, data_dir);
        ASSERT_FALSE(found) << *found;
        EXPECT_EQ(found.error().message,
                  "Data folder " + (root / ".tarn-wick").string() +
                      " is a link; the index and memory are never kept through a link");
        EXPECT_TRUE(is_linked_data_dir(found.error()));
      }
    }
    EXPECT_TRUE(fs::is_symlink(root / ".tarn-wick"));
    EXPECT_FALSE(fs::exists(root / "missing"));
    // A configured folder of its own needs no default.
    EXPECT_EQ(prepare_data_dir(root, "data").value(), root / "data");
    EXPECT_EQ(locate_data_dir(root, "data").value(), root / "data");
    EXPECT_FALSE(fs::exists(root / ".gitignore"));
    EXPECT_FALSE(fs::exists(root / "src/.gitignore"));
  }
  EXPECT_EQ(dir.read("other/.tarn-wick/index.db"), "theirs");
  EXPECT_FALSE(fs::exists(dir.path("other/.tarn-wick/.gitignore")));
}

// A configured data_dir that is a link falls back to ".tarn-wick", as one that leads out does.
TEST(DataDir, ALinkAtAConfiguredFolderFallsBack) {
  tw::testing::TempRepo dir({{"repo/inner/x", ""}});
  const fs::path root = fs::canonical(dir.path("repo"));
  fs::create_directory_symlink("inner", root / "link_in");
  log::ScopedCapture capture;
  Result<fs::path> made = prepare_data_dir(root, "link_in");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, root / ".tarn-wick");
  EXPECT_EQ(locate_data_dir(root, "link_in").value(), root / ".tarn-wick");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find("data_dir link_in is a link, using .tarn-wick"),
            std::string::npos)
      << capture.lines()[0];
  EXPECT_FALSE(fs::exists(root / "inner/.gitignore"));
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
