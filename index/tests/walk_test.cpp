/*
 * Tests of the repository walk: the order and set of files it lists, how it prunes folders, how it
 * fails on a bad root, and how it handles non-UTF-8 names, symbolic links and ignore files. Most
 * tests build a temporary tree, call `walk_repo` through `walked`, and compare the relative paths
 * with a literal list, so both order and content are checked. The differential tests run the git
 * binary through `run`, under `ScopedEnv` overrides of `HOME` and the git config variables so the
 * user's own settings cannot leak in. Git's listing is then compared with the sorted walk, or
 * git's ignore verdicts with the walk, the read policy and the read gate.
 */
#include "tw/index/walk.h"

#include "tw/core/config.h"
#include "tw/core/log.h"
#include "tw/index/read_policy.h"
#include "tw/testing/temp_repo.h"
#include "tw/testing/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>
#include <optional>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tw::index {
namespace {

// Gives the relative paths in the order the walk produced them, unsorted, so a literal expected
// vector also checks order; a failed walk records a test failure and gives an empty list.
std::vector<std::string> walked(const std::filesystem::path& root,
                                const WalkOptions& options = {}) {
  Result<WalkResult> result = walk_repo(root, options);
  EXPECT_TRUE(result) << result.error();
  std::vector<std::string> paths;
  if (!result) return paths;
  for (const WalkEntry& entry : result->files) {
    // Every entry's absolute path must be exactly the walk's root joined with its relative path.
    EXPECT_EQ(entry.path, (result->root / entry.rel_path).native());
    paths.push_back(entry.rel_path);
  }
  return paths;
}

// Takes its argument by value and sorts the copy, so the caller's vector is left in walk order.
std::vector<std::string> sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Wraps text in single quotes so a shell command keeps a path with spaces or `#` as one word.
std::string quote(const std::string& text) { return "'" + text + "'"; }

// Captures everything the command writes to standard output; its exit status is dropped. An empty
// result doubles as the test for a missing git, since `git --version` then prints nothing.
std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t got = 0;
  while ((got = ::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  ::pclose(pipe);
  return output;
}

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv {
 public:
  // The old value is read before it is changed, so the destructor can put it back; a `nullopt`
  // value means the variable is unset for the object's life. `name` is kept as a pointer, so it
  // must outlive the object.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Copying is deleted so that exactly one destructor restores the variable.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Bytewise order puts `README` before `a`, and `a`'s contents before `a.ts`, because a folder's
// files are listed when it is reached. Hidden names are skipped at every depth, for files and
// folders alike, so `src`, which holds only a hidden folder, contributes nothing.
TEST(Walk, SortedDepthFirstWithoutHiddenNames) {
  testing::TempRepo repo({{"b.ts", ""},
                          {"a/z.ts", ""},
                          {"a/b/c.ts", ""},
                          {"a.ts", ""},
                          {".hidden/x.ts", ""},
                          {".eslintrc.js", ""},
                          {"src/.storybook/main.ts", ""},
                          {"README", ""}});
  EXPECT_EQ(walked(repo.root()),
            (std::vector<std::string>{"README", "a/b/c.ts", "a/z.ts", "a.ts", "b.ts"}));
}

// The callback gets relative paths of folders and files alike. `asked` shows that a folder is
// asked about before its children and that `skip/deep` and `skip/a.ts` are never asked, because a
// rejected folder is not opened.
TEST(Walk, RejectedDirectoryIsNeverEntered) {
  testing::TempRepo repo({{"keep/a.ts", ""}, {"skip/a.ts", ""}, {"skip/deep/b.ts", ""}});
  std::vector<std::string> asked;
  WalkOptions options;
  options.reject = [&](std::string_view rel) {
    asked.emplace_back(rel);
    return rel == "skip";
  };
  EXPECT_EQ(walked(repo.root(), options), (std::vector<std::string>{"keep/a.ts"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"keep", "keep/a.ts", "skip"}));
}

// A missing root and a root that is a file both fail with an index error that carries the system's
// reason text.
TEST(Walk, UnreadableRootFails) {
  testing::TempRepo repo({{"file.ts", ""}});
  struct Case {
    std::filesystem::path root;
    std::string_view reason;
  };
  const Case cases[] = {
      {repo.path("missing"), "No such file or directory"},
      {repo.path("file.ts"), "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root.string());
    Result<WalkResult> result = walk_repo(c.root);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Index);
    EXPECT_NE(result.error().message.find("Cannot read repository root"), std::string::npos);
    EXPECT_NE(result.error().message.find(c.reason), std::string::npos) << result.error();
  }
}

// Root reads every folder: the walk runs as an unprivileged user.
TEST(Walk, RootWithoutPermissionFails) {
  // The root user reads any folder regardless of its mode, so the tree is handed to an
  // unprivileged user and the walk runs as that user.
  testing::TempRepo repo({{"locked/a.ts", ""}});
  testing::give_to_unprivileged(repo.root());
  ::chmod(repo.path("locked").c_str(), 0);
  // The lambda gives an empty string for the expected failure and a description of anything else,
  // so a single comparison reports what went wrong.
  const std::string failure = testing::run_unprivileged([&]() -> std::string {
    Result<WalkResult> result = walk_repo(repo.path("locked"));
    if (result) return "the walk read a folder without permission";
    return result.error().message.find("Permission denied") == std::string::npos
               ? result.error().message
               : std::string();
  });
  ::chmod(repo.path("locked").c_str(), 0755);
  // The mode is restored before this check, so the folder can still be deleted when the
  // expectation fails.
  EXPECT_EQ(failure, "");
}

// A folder is named by the walk; a file is listed for the index run to name and count.
TEST(Walk, NonUtf8PathsAreSkippedWithOneWarning) {
  // Each walk logs one warning, for the folder `dir\xfe`, not one per file inside it. The file
  // `bad\xff.ts` goes into `not_utf8` instead, with the bad byte shown as the UTF-8 replacement
  // character.
  testing::TempRepo repo(
      {{"ok.ts", ""}, {"bad\xff.ts", ""}, {"dir\xfe/a.ts", ""}, {"dir\xfe/b.ts", ""}});
  log::ScopedCapture capture;
  EXPECT_EQ(walked(repo.root()), (std::vector<std::string>{"ok.ts"}));
  Result<WalkResult> result = walk_repo(repo.root());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->not_utf8,
            std::vector<std::string>{result->root.string() + "/bad\xef\xbf\xbd.ts"});
  const std::vector<std::string> lines = capture.lines();
  // Two lines because the tree is walked twice above, once through `walked` and once directly.
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("WARN tarn_wick_index::indexer: Skipping path that is not valid UTF-8: "),
              std::string::npos)
        << line;
  }
}

// Links to files inside the repository are listed under the link's own name, whether the target is
// absolute or relative. A link to a file outside, links to folders (one leaving the repository,
// one looping back into it) and a dangling link are all left out.
TEST(Walk, SymbolicLinks) {
  testing::TempRepo outside({{"secret.ts", "outside"}, {"dir/x.ts", ""}});
  testing::TempRepo repo({{"src/real.ts", ""}});
  const std::filesystem::path src = repo.path("src");
  std::filesystem::create_symlink(src / "real.ts", src / "inside_link.ts");
  std::filesystem::create_symlink("real.ts", src / "relative_link.ts");
  std::filesystem::create_symlink(outside.path("secret.ts"), src / "outside_link.ts");
  std::filesystem::create_symlink(outside.path("dir"), src / "linked_dir");
  std::filesystem::create_symlink(repo.path("src"), src / "loop");
  std::filesystem::create_symlink(repo.path("gone.ts"), src / "dangling.ts");
  EXPECT_EQ(walked(repo.root()), (std::vector<std::string>{"src/inside_link.ts", "src/real.ts",
                                                           "src/relative_link.ts"}));
}

// `HOME` points into the repository so no global git excludes apply. With no `.git` folder,
// `.ignore` files act and `.gitignore` does not, so `skipped.ts` stays, while `sub/.ignore`
// re-includes `keep.gen.ts` and drops `sub/local.ts`.
TEST(Walk, DotIgnoreEverywhereGitFilesOnlyInGit) {
  testing::TempRepo repo({{".ignore", "*.gen.ts\n"},
                          {".gitignore", "skipped.ts\n"},
                          {"sub/.ignore", "!keep.gen.ts\nlocal.ts\n"},
                          {"a.gen.ts", ""},
                          {"skipped.ts", ""},
                          {"sub/keep.gen.ts", ""},
                          {"sub/local.ts", ""},
                          {"local.ts", ""}});
  ScopedEnv home("HOME", repo.root().string());
  EXPECT_EQ(walked(repo.root()),
            (std::vector<std::string>{"local.ts", "skipped.ts", "sub/keep.gen.ts"}));
  std::filesystem::create_directory(repo.path(".git"));
  // Once `.git` exists, `.gitignore` counts too and `skipped.ts` at the top disappears.
  EXPECT_EQ(walked(repo.root()), (std::vector<std::string>{"local.ts", "sub/keep.gen.ts"}));
  // A `.ignore` whitelist wins over `.gitignore`.
  repo.write("sub/.ignore", "!skipped.ts\n");
  repo.write("sub/skipped.ts", "");
  // Walking `sub` still applies the parent's `.gitignore` and `.ignore`: `*.gen.ts` now drops
  // `keep.gen.ts`, which the rewritten `sub/.ignore` no longer re-includes, while its
  // `!skipped.ts` overrides the parent's `.gitignore`.
  EXPECT_EQ(walked(repo.path("sub")), (std::vector<std::string>{"local.ts", "skipped.ts"}));
}

TEST(Walk, ParentDirectoryIgnoreFiles) {
  testing::TempRepo repo(
      {{".ignore", "from_ignore.ts\n"}, {"sub/from_ignore.ts", ""}, {"sub/x.ts", ""}});
  // Ignore files above the walk root apply too, even without a `.git` folder.
  EXPECT_EQ(walked(repo.path("sub")), (std::vector<std::string>{"x.ts"}));
}

// A `.git` file and the `commondir` it leads to may name anything: what they name is read only
// as a bounded regular file, so a FIFO or a device neither blocks the walk nor counts.
TEST(Walk, WorktreeGitFilesAreReadOnlyAsRegularFiles) {
  testing::TempRepo home;
  testing::TempRepo outside({{"common/info/exclude", "by_exclude.ts\n"},
                             {"common/config", "[core]\n\texcludesFile = my_excludes\n"},
                             {"common/worktrees/wt/gitdir", ""},
                             {"common/worktrees/wt/commondir", "../..\n"}});
  // The `.git` file points at `common/worktrees/wt`, and its `commondir` of `../..` leads back to
  // `common`. There `info/exclude` drops `by_exclude.ts`, and the config's excludes file
  // `my_excludes` drops `by_config.ts`.
  testing::TempRepo repo({{"by_exclude.ts", ""}, {"by_config.ts", ""}, {"kept.ts", ""}});
  repo.write("my_excludes", "by_config.ts\n");
  repo.write(".git", "gitdir: " + outside.path("common/worktrees/wt").string() + "\n");
  // These overrides keep the user's and the system's git configuration out of the result.
  ScopedEnv home_env("HOME", home.root().string());
  ScopedEnv xdg_env("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv no_system("GIT_CONFIG_NOSYSTEM", "1");
  ScopedEnv global("GIT_CONFIG_GLOBAL", std::nullopt);
  EXPECT_EQ(walked(repo.root()), (std::vector<std::string>{"kept.ts", "my_excludes"}));

  // The worktree's own folder holds neither file git reads for it.
  outside.write("common/worktrees/wt/info/exclude", "kept.ts\n");
  outside.write("common/worktrees/wt/config", "[core]\n\texcludesFile = /dev/null\n");
  // Files placed in the worktree's own folder change nothing: the list stays as before.
  EXPECT_EQ(walked(repo.root()), (std::vector<std::string>{"kept.ts", "my_excludes"}));
  outside.remove("common/worktrees/wt/info/exclude");
  outside.remove("common/worktrees/wt/config");

  const std::filesystem::path fifo = outside.path("fifo");
  // Each of the three files is in turn replaced by a link to a FIFO. Opening a FIFO for reading
  // blocks until a writer appears, so the walk finishing with `kept.ts` listed shows it neither
  // opened one nor took it as a rule. The original file is renamed aside and restored afterwards.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* file :
       {"common/worktrees/wt/commondir", "common/info/exclude", "common/config"}) {
    SCOPED_TRACE(file);
    const std::filesystem::path at = outside.path(file);
    const std::filesystem::path kept = at.string() + ".kept";
    std::filesystem::rename(at, kept);
    std::filesystem::create_symlink(fifo, at);
    const std::vector<std::string> paths = walked(repo.root());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "kept.ts"), paths.end());
    std::filesystem::remove(at);
    std::filesystem::rename(kept, at);
  }
  // With a gitdir that leads to no valid git folder, nothing is excluded, and all four non-hidden
  // files are listed; the hidden `.git` file is not.
  repo.write(".git", "gitdir: /dev\n");
  EXPECT_EQ(walked(repo.root()).size(), 4u);
}

// Differential checks against git itself: our walk must list exactly the untracked files that
// `git ls-files --others --exclude-standard` lists, less hidden names (which the walk skips).
struct GitCase {
  // `name` labels the case in failure traces.
  const char* name;
  // Relative paths and contents, written into a fresh repository before `git init`.
  std::vector<std::pair<std::string_view, std::string_view>> files;
  // When set, both git and the walk start from this folder below the git top.
  const char* subdir = "";
  // Written to `.git/info/exclude` after `git init`, which creates that folder.
  const char* info_exclude = nullptr;
  // Written as `~/.gitconfig`; whenever it is set, `~/my-excludes` is also written, naming
  // `globally.ts`.
  const char* global_config = nullptr;
  // Written as `~/.config/git/ignore`, the file git falls back to when `XDG_CONFIG_HOME` is unset.
  const char* xdg_ignore = nullptr;
};

// With `-z` git ends each path with a NUL, and the paths are relative to `dir`. The result is
// sorted because git's order is not the walk's.
std::vector<std::string> git_listing(const std::filesystem::path& dir) {
  const std::string out =
      run("git -C " + quote(dir.string()) + " ls-files --others --exclude-standard -z");
  std::vector<std::string> paths;
  size_t pos = 0;
  while (pos < out.size()) {
    const size_t end = out.find('\0', pos);
    std::string path = out.substr(pos, end - pos);
    pos = end + 1;
    // A path is hidden if it starts with a dot or any later component does.
    const bool hidden = path.front() == '.' || path.find("/.") != std::string::npos;
    if (!hidden) paths.push_back(std::move(path));
  }
  return sorted(paths);
}

// An ignore file of thousands of similar patterns, the few that the cases below meet among them.
const std::string& many_patterns() {
  // Built once and shared: 2000 rounds of six lines each give 12000 patterns.
  static const std::string text = [] {
    std::string out;
    for (int i = 0; i < 2000; ++i) {
      out += fmt::format("alpha_{}_*\n/beta_{}.ts\ngamma/out_{}/\n*delta{}.go\n", i, i, i, i);
      out += fmt::format("*_{}.log\n!keep_{}.log\n", i, i);
    }
    return out;
  }();
  return text;
}

TEST(Walk, AgreesWithGit) {
  if (run("git --version").empty()) GTEST_SKIP() << "git is not installed";
  const std::vector<GitCase> cases = {
      {"basic",
       {{".gitignore", "*.log\nbuild/\n!important.log\n"},
        {"a.ts", ""},
        {"debug.log", ""},
        {"important.log", ""},
        {"build/x.ts", ""},
        {"src/build/y.ts", ""},
        {"lib/build", ""}}},
      {"anchoring",
       {{".gitignore", "/root.txt\ndoc/*.md\n/logs/\nsrc/tmp/\n"},
        {"root.txt", ""},
        {"sub/root.txt", ""},
        {"doc/a.md", ""},
        {"doc/sub/b.md", ""},
        {"x/doc/a.md", ""},
        {"logs/a.ts", ""},
        {"x/logs/a.ts", ""},
        {"src/tmp/a.ts", ""},
        {"a/src/tmp/b.ts", ""}}},
      {"double_star",
       {{".gitignore", "**/gen\nout/**\na/**/z.ts\nq/**/r/**\n"},
        {"gen/a.ts", ""},
        {"x/gen/b.ts", ""},
        {"out/c.ts", ""},
        {"out/d/e.ts", ""},
        {"a/z.ts", ""},
        {"a/b/c/z.ts", ""},
        {"a/b/y.ts", ""},
        {"q/r/s.ts", ""},
        {"q/m/n/r/s.ts", ""},
        {"q/r.ts", ""}}},
      {"nested_negation",
       {{".gitignore", "*.tmp\nlocal.ts\n"},
        {"sub/.gitignore", "!keep.tmp\n!local.ts\n"},
        {"x.tmp", ""},
        {"sub/keep.tmp", ""},
        {"sub/drop.tmp", ""},
        {"sub/local.ts", ""},
        {"local.ts", ""}}},
      {"excluded_parent",
       {{".gitignore", "d1/\n!d1/keep.ts\nd2/*\n!d2/keep.ts\nd3/**\n!d3/**/\n!d3/**/keep.ts\n"},
        {"d1/keep.ts", ""},
        {"d1/x.ts", ""},
        {"d2/keep.ts", ""},
        {"d2/x.ts", ""},
        {"d3/keep.ts", ""},
        {"d3/y/keep.ts", ""},
        {"d3/y/x.ts", ""}}},
      {"classes",
       {{".gitignore", "file[0-9].ts\n?.js\n[!a]b.py\n[[:upper:]]*.go\n"},
        {"file1.ts", ""},
        {"filex.ts", ""},
        {"a.js", ""},
        {"ab.js", ""},
        {"bb.py", ""},
        {"ab.py", ""},
        {"Main.go", ""},
        {"main.go", ""}}},
      {"escapes_and_spaces",
       {{".gitignore", "\\#hash.ts\nspace.ts   \n\\!bang.ts\ncr.ts\r\n# comment.ts\n"},
        {"#hash.ts", ""},
        {"space.ts", ""},
        {"!bang.ts", ""},
        {"cr.ts", ""},
        {"# comment.ts", ""}}},
      {"info_exclude_and_config_excludes",
       {{"excluded.ts", ""}, {"globally.ts", ""}, {"kept.ts", ""}, {"sub/globally.ts", ""}},
       "",
       "excluded.ts\n",
       "[user]\n\tname = x\n[core]\n\texcludesFile = ~/my-excludes\n"},
      {"xdg_default_excludes", {{"xdg.ts", ""}, {"kept.ts", ""}}, "", nullptr, nullptr, "xdg.ts\n"},
      {"gitignore_overrides_excludes",
       {{".gitignore", "!globally.ts\n"}, {"globally.ts", ""}, {"kept.ts", ""}},
       "",
       nullptr,
       "[core]\n\texcludesfile = ~/my-excludes\n"},
      {"pattern_set_order",
       {{".gitignore",
         "*.tmp\n!keep*\nbuild_*_out\n!build_7_*\n*z\n?\n[ab]*.c\n\\*star.ts\n*.tar.gz\n"
         "!x.tar.gz\nlog[0-9]/\n/gen/**/*.pb.go\n!/gen/keep/\nvendor/*/\n*\\?.ts\n"},
        {"keep.tmp", ""},
        {"drop.tmp", ""},
        {"build_1_out", ""},
        {"build_7_out", ""},
        {"fizz", ""},
        {"q", ""},
        {"qq", ""},
        {"a.c", ""},
        {"c.c", ""},
        {"*star.ts", ""},
        {"xstar.ts", ""},
        {"y.tar.gz", ""},
        {"x.tar.gz", ""},
        {"log1/a.ts", ""},
        {"logx/a.ts", ""},
        {"gen/a/b/m.pb.go", ""},
        {"gen/m.pb.go", ""},
        {"gen/keep/m.pb.go", ""},
        {"src/gen/m.pb.go", ""},
        {"vendor/v.ts", ""},
        {"vendor/lib/v.ts", ""},
        {"what?.ts", ""},
        {"what.ts", ""}}},
      {"thousands_of_patterns",
       {{".gitignore", many_patterns()},
        {"alpha_17_x.ts", ""},
        {"alpha_17.ts", ""},
        {"beta_1998.ts", ""},
        {"gamma/out_12/a.ts", ""},
        {"gamma/out_12b/a.ts", ""},
        {"src/delta123.go", ""},
        {"src/delta123x.go", ""},
        {"keep_500.log", ""},
        {"drop_500.log", ""},
        {"plain.ts", ""}}},
      {"root_below_git_top",
       {{".gitignore", "*.gen.ts\n/sub/top.ts\nsub/inner/\n"},
        {"sub/a.gen.ts", ""},
        {"sub/top.ts", ""},
        {"sub/b.ts", ""},
        {"sub/inner/c.ts", ""},
        {"sub/deeper/sub/top.ts", ""}},
       "sub"},
  };
  // Each case gets a fresh home and repository, and `XDG_CONFIG_HOME` is unset so that git looks
  // for its default ignore file under the fresh home.
  for (const GitCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempRepo home;
    testing::TempRepo repo;
    for (const auto& [path, content] : c.files) repo.write(path, content);
    ScopedEnv home_env("HOME", home.root().string());
    ScopedEnv xdg_env("XDG_CONFIG_HOME", std::nullopt);
    ASSERT_EQ(std::system(("git init -q " + quote(repo.root().string())).c_str()), 0);
    if (c.info_exclude) repo.write(".git/info/exclude", c.info_exclude);
    if (c.global_config) {
      home.write(".gitconfig", c.global_config);
      home.write("my-excludes", "globally.ts\n");
    }
    if (c.xdg_ignore) home.write(".config/git/ignore", c.xdg_ignore);
    const std::filesystem::path root = repo.root() / c.subdir;
    const std::vector<std::string> expected = git_listing(root);
    // A non-empty git listing keeps the comparison from passing merely because git produced no
    // output.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(sorted(walked(root)), expected);
  }
}

// The built-in patterns name folders (`logs`, `build`, `vendor`, ...) that a repository's ignore
// files may leave out in part and re-include in part with negations: the walk and the read
// policy keep exactly what `git check-ignore` keeps there. Where git's files say nothing, the
// built-in patterns still hold (the rows marked `by_pattern`). A negation never brings back a
// secret file (the rows marked `secret`): git keeps it, the walk, the policy and the read gate
// refuse it as secret.
struct NegationCase {
  // Relative path of a file written into the repository.
  const char* path;
  // Set where no git rule ignores the path and only the built-in patterns should refuse it.
  bool by_pattern = false;
  // Set where a negation re-includes a secret file that the walk, the policy and the gate must
  // still refuse.
  bool secret = false;
};

TEST(Walk, NegationsOverThePatternsAgreeWithGit) {
  if (run("git --version").empty()) GTEST_SKIP() << "git is not installed";
  const std::vector<std::pair<const char*, std::vector<NegationCase>>> cases = {
      {"logs/**\n!logs/important/\n!logs/important/**\n",
       {{"logs/important/keep.ts"},
        {"logs/important/deep/keep.ts"},
        {"logs/important/node_modules/m.ts"},
        {"logs/other.ts"},
        {"logs/sub/other.ts"},
        {"src/logs/a.ts", true},
        {"node_modules/x.ts", true}}},
      {"logs/**\n!logs/important/\n", {{"logs/important/keep.ts"}, {"logs/a.ts"}}},
      {"logs/\n!logs/important/\n!logs/important/**\n", {{"logs/important/keep.ts"}}},
      {"build/*\n!build/gen/\nbuild/gen/*.tmp.ts\n",
       {{"build/gen/a.ts"},
        {"build/gen/deep/b.ts"},
        {"build/gen/c.tmp.ts"},
        {"build/x.ts"},
        {"build/gen/dist/d.ts", true}}},
      {"/dist/*\n!/dist/keep.ts\n",
       {{"dist/keep.ts"}, {"dist/drop.ts"}, {"web/dist/keep.ts", true}}},
      {"vendor/**\n!vendor/ours/**\n!vendor/ours/**/\n",
       {{"vendor/ours/a.ts"}, {"vendor/ours/sub/b.ts"}, {"vendor/theirs/c.ts"}}},
      {"target/**\n!target/**/\n!target/**/keep.ts\n",
       {{"target/keep.ts"}, {"target/a/keep.ts"}, {"target/a/drop.ts"}}},
      {"out/*\n!out/keep/\n!out/[ab]*/\n",
       {{"out/keep/a.ts"}, {"out/alpha/a.ts"}, {"out/gamma/a.ts"}, {"out/x.ts"}}},
      {"*.ts\n!keep.ts\n", {{"keep.ts"}, {"drop.ts"}, {"coverage/keep.ts", true}}},
      {"!.env\n!.env.local\n!secrets/\n!secrets/**\n!*.pem\n!id_rsa\n!credentials.json\n"
       "!api_token.txt\n",
       {{.path = ".env", .secret = true},
        {.path = ".env.local", .secret = true},
        {.path = "secrets/app.ts", .secret = true},
        {.path = "secrets/deep/b.ts", .secret = true},
        {.path = "app/server.pem", .secret = true},
        {.path = "app/id_rsa", .secret = true},
        {.path = "app/credentials.json", .secret = true},
        {.path = "api_token.txt", .secret = true},
        {.path = "app/main.ts"}}},
      {"secrets/\n.env\n*.pem\n!secrets/\n!.env\n!*.pem\n",
       {{.path = "secrets/app.ts", .secret = true},
        {.path = ".env", .secret = true},
        {.path = "web/site.pem", .secret = true}}},
      {"/*\n!/secrets/\n!/.env\n!/private_keys/\n",
       {{.path = "secrets/app.ts", .secret = true},
        {.path = ".env", .secret = true},
        {.path = "private_keys/k.ts", .secret = true},
        {.path = "other.ts"}}},
      {"*\n!*/\n!*.ts\n!*.pem\n!.env\n",
       {{.path = "app/secrets/a.ts", .secret = true},
        {.path = "app/passwords/b.ts", .secret = true},
        {.path = "app/tls.pem", .secret = true},
        {.path = "app/.env", .secret = true},
        {.path = "app/main.ts"},
        {.path = "app/notes.md"}}},
  };
  // The same built-in patterns feed the policy, the gate's config and, through the policy, the
  // walk.
  const std::vector<std::string> patterns = config::default_ignore_patterns();
  for (const auto& [gitignore, rows] : cases) {
    SCOPED_TRACE(gitignore);
    testing::TempRepo home;
    testing::TempRepo repo;
    ScopedEnv home_env("HOME", home.root().string());
    ScopedEnv xdg_env("XDG_CONFIG_HOME", std::nullopt);
    // Both git overrides keep system and global git configuration out of `check-ignore`.
    ScopedEnv no_system("GIT_CONFIG_NOSYSTEM", "1");
    ScopedEnv global("GIT_CONFIG_GLOBAL", std::nullopt);
    ASSERT_EQ(std::system(("git init -q " + quote(repo.root().string())).c_str()), 0);
    repo.write(".gitignore", gitignore);
    std::string paths;
    for (const NegationCase& row : rows) {
      repo.write(row.path, "export const x = 1;\n");
      paths += " " + quote(row.path);
    }
    // With `--no-index`, git judges every named path by the ignore rules alone and prints each
    // ignored one followed by a line feed.
    const std::string git_ignored =
        run("git -C " + quote(repo.root().string()) + " check-ignore --no-index" + paths);
    Result<ReadPolicy> policy = ReadPolicy::open(repo.root(), patterns, true);
    ASSERT_TRUE(policy) << policy.error();
    Config config;
    config.ignore_patterns = patterns;
    const ReadGate gate = read_gate(repo.root(), config);
    // The walk takes its pruning rules from the policy, so all three layers are judged on the same
    // tree.
    const std::vector<std::string> kept = walked(repo.root(), policy->walk_options());
    for (const NegationCase& row : rows) {
      SCOPED_TRACE(row.path);
      const bool by_git = git_ignored.find(std::string(row.path) + "\n") != std::string::npos;
      // A row meant for the patterns or the secret rules is only informative when git keeps the
      // file; otherwise git alone would explain the refusal.
      if (row.by_pattern || row.secret) {
        EXPECT_FALSE(by_git) << "git ignores a row meant for the patterns or the secret rules";
      }
      // A path should be refused when git ignores it, when only the patterns cover it, or when it
      // is secret. For example, `src/logs/a.ts` in the first case is kept by git but refused by
      // pattern.
      const bool expected = by_git || row.by_pattern || row.secret;
      // The policy, the walk and the gate must each reach that same verdict.
      EXPECT_EQ(policy->refusal(row.path).has_value(), expected);
      EXPECT_EQ(std::find(kept.begin(), kept.end(), row.path) == kept.end(), expected);
      const std::optional<std::string> gated = gate(row.path);
      EXPECT_EQ(gated.has_value(), expected);
      if (row.secret) {
        // A secret file is refused with the fixed `kSecretFile` reason, not a pattern's.
        EXPECT_EQ(gated.value_or(""), kSecretFile);
      }
    }
  }
}

}  // namespace
}  // namespace tw::index
