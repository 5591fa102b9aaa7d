/*
 * Exercises safe_file's reads, writes and link resolution against a fixture that puts a repository
 * beside an outside folder and fills it with links and special files. SetUp builds the tree and
 * opens one Root on repo/, which every test passes to the free functions. kReadCases is the shared
 * table: it runs through both resolvers and through read_pieces, with `outcome` folding each error
 * into a tag. Later tests cover refused links, size bounds, message texts, writes that must not
 * pass through links or hard links, and writes that fail or run unprivileged.
 */
#include "tw/core/safe_file.h"

#include "tw/testing/temp_repo.h"
#include "tw/testing/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::safe_file {
namespace {

namespace fs = std::filesystem;

// A repository `repo/` beside a folder `outside/` whose files must never be read or written
// through the repository.
class SafeFileTest : public ::testing::Test {
 protected:
  // Relative link targets resolve from the link's own folder: dotdot_in goes into sub and back,
  // up_out climbs two levels out of sub, and abs_sibling names a folder whose path is the root's
  // path plus "_sibling".
  void SetUp() override {
    dir_.write("outside/secret", "SECRET");
    dir_.write("outside/target", "OUTSIDE");
    dir_.write("repo/a.txt", "alpha");
    dir_.write("repo/sub/b.txt", "beta");
    // 2048 bytes is over the 1024-byte bound the read tables use, so those rows expect "too
    // large".
    dir_.write("repo/big.txt", std::string(2048, 'x'));
    fs::create_directories(dir_.path("repo/dir"));
    link("a.txt", "repo/link_in");
    link("sub", "repo/link_dir");
    link("sub/../a.txt", "repo/dotdot_in");
    link("../outside/secret", "repo/link_out");
    link("../../outside/secret", "repo/sub/up_out");
    link("/etc/hostname", "repo/abs_link");
    link(dir_.path("repo/a.txt").string(), "repo/abs_in");
    link(dir_.path("repo").string() + "_sibling/x", "repo/abs_sibling");
    link("/dev/zero", "repo/zero");
    link("missing.txt", "repo/dangling");
    // loop1 and loop2 name each other, so following either never ends and gives ELOOP.
    link("loop2", "repo/loop1");
    link("loop1", "repo/loop2");
    link("../outside", "repo/dir_out");
    // A FIFO lets the tests check that a non-regular file is refused and its kind is named in the
    // message.
    ASSERT_EQ(::mkfifo(dir_.path("repo/fifo").c_str(), 0644), 0);
    dir_.write("repo/sub/shared.txt", "SHARED");
    // hard_out shares an inode with outside/secret and hard_in shares one with sub/shared.txt;
    // link_hard is a symlink to hard_in, so all four names reach a file with more than one link.
    fs::create_hard_link(dir_.path("outside/secret"), dir_.path("repo/hard_out"));
    fs::create_hard_link(dir_.path("repo/sub/shared.txt"), dir_.path("repo/hard_in"));
    link("hard_in", "repo/link_hard");
    // The Root is opened only after the tree is complete; if opening fails, the ASSERT ends SetUp
    // and the test body does not run with an empty root_.
    Result<Root> root = Root::open(dir_.path("repo"));
    ASSERT_TRUE(root) << root.error();
    root_.emplace(std::move(*root));
  }

  // The target text is stored exactly as given, relative or absolute, and the link is placed
  // inside the temporary directory.
  void link(const std::string& target, std::string_view at) {
    fs::create_symlink(target, dir_.path(at));
  }

  const Root& root() const { return *root_; }

  tw::testing::TempRepo dir_;
  // Optional because a Root exists only once SetUp has opened it, after the fixture has been
  // constructed.
  std::optional<Root> root_;
};

struct ReadCase {
  std::string_view rel;
  /// The content, or an error: "missing", "outside", "not regular", "too large", "loop", "dir",
  /// `kHardLinked`.
  const char* expected;
};

// Every row is read with a 1024-byte bound. The zero link points outside the root, so it reports
// outside rather than not regular, and a path through a regular file such as a.txt/x reports
// missing.
constexpr ReadCase kReadCases[] = {
    {"a.txt", "alpha"},
    {"sub/b.txt", "beta"},
    {"./sub//b.txt", "beta"},
    {"link_in", "alpha"},
    {"link_dir/b.txt", "beta"},
    {"dotdot_in", "alpha"},
    {"sub/../a.txt", "alpha"},
    {"link_out", "outside"},
    {"sub/up_out", "outside"},
    {"abs_link", "outside"},
    {"abs_in", "alpha"},
    {"abs_sibling", "outside"},
    {"zero", "outside"},
    {"../outside/secret", "outside"},
    {"dir_out/secret", "outside"},
    {"/etc/hostname", "outside"},
    {"dangling", "missing"},
    {"nothing.txt", "missing"},
    {"a.txt/x", "missing"},
    {"fifo", "not regular"},
    {"big.txt", "too large"},
    {"loop1", "loop"},
    {"dir", "dir"},
    // Every name of a file with other hard links, the link's own target too.
    {"hard_out", kHardLinked.data()},
    {"hard_in", kHardLinked.data()},
    {"sub/shared.txt", kHardLinked.data()},
    {"link_hard", kHardLinked.data()},
    // A C path ends at the NUL: the text after it must not make another file open.
    {std::string_view("a.txt\0.ts", 9), "path holds a NUL byte"},
    {std::string_view("sub/b.txt\0/x", 12), "path holds a NUL byte"},
};

// Checks go in order: missing first, then the outside message, then errno values, then message
// prefixes. Anything else returns the full message, which is how kHardLinked and the NUL-byte text
// match the table directly.
std::string outcome(const Result<std::string>& read) {
  if (read) return *read;
  const Error& error = read.error();
  if (is_missing(error)) return "missing";
  if (error.message == kOutsideRoot) return "outside";
  if (error.os_error == ELOOP) return "loop";
  if (error.os_error == EISDIR) return "dir";
  // Either prefix counts, so both spellings of the message map to one tag.
  if (error.message.rfind("not regular", 0) == 0 || error.message.rfind("not a regular", 0) == 0) {
    return "not regular";
  }
  if (error.message.rfind("larger than", 0) == 0) return "too large";
  return error.message;
}

TEST_F(SafeFileTest, ReadResolvesBelowTheRootOnly) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.rel);
    // The same table must hold for both Resolver values, so a path that escapes under one resolver
    // but not the other fails here.
    EXPECT_EQ(outcome(read(root(), c.rel, 1024, Links::Follow, Resolver::Kernel)), c.expected);
    EXPECT_EQ(outcome(read(root(), c.rel, 1024, Links::Follow, Resolver::Walk)), c.expected);
  }
}

// The pieces joined, or the error, as `read` gives them.
Result<std::string> read_joined(const Root& root, std::string_view rel, uint64_t max_bytes,
                                Links links, size_t& largest) {
  std::string joined;
  largest = 0;
  Result<void> done = read_pieces(root, rel, max_bytes, links, [&](std::string& piece) {
    // largest keeps the biggest piece the callback saw, so the caller can check how large the
    // pieces get.
    largest = std::max(largest, piece.size());
    joined += piece;
  });
  if (!done) return fail(done.error());
  return joined;
}

TEST_F(SafeFileTest, ReadPiecesAgreesWithRead) {
  // 3 * kPieceBytes + 5 bytes gives three full pieces and a 5-byte tail when split at kPieceBytes,
  // which is why largest must come out exactly kPieceBytes.
  dir_.write("repo/pieces.txt", std::string(3 * kPieceBytes + 5, 'p'));
  size_t largest = 0;
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.rel);
    EXPECT_EQ(outcome(read_joined(root(), c.rel, 1024, Links::Follow, largest)), c.expected);
  }
  // Reading in pieces keeps the same rules as read: Refuse rejects even an inside link with ELOOP,
  // and the bound gives the same "larger than" message.
  EXPECT_EQ(read_joined(root(), "link_in", 1024, Links::Refuse, largest).error().os_error, ELOOP);
  EXPECT_EQ(read_joined(root(), "big.txt", 2047, Links::Refuse, largest).error().message,
            "larger than 2047 bytes");
  // kNoLimit lifts the bound so the multi-piece file is read whole and compared with read's
  // result.
  EXPECT_EQ(*read_joined(root(), "pieces.txt", kNoLimit, Links::Refuse, largest),
            *read(root(), "pieces.txt", kNoLimit));
  EXPECT_EQ(largest, kPieceBytes);
}

// The system's own settings files and files named outside a repository are no sources: another
// name of theirs is no reason to refuse them.
TEST_F(SafeFileTest, HardLinkedFilesAreReadOnlyAsSettings) {
  // status refuses a hard-linked name while read_setting returns its content. A setting read still
  // refuses a path outside the root and a non-regular file. read_named takes a path with no Root,
  // so the outside hard link reads back its content.
  EXPECT_EQ(status(root(), "hard_in").error().message, kHardLinked);
  EXPECT_EQ(*read_setting(root(), "hard_in"), "SHARED");
  EXPECT_EQ(*read_setting_text(root(), "link_hard"), "SHARED");
  EXPECT_EQ(outcome(read_setting(root(), "link_out")), "outside");
  EXPECT_EQ(outcome(read_setting(root(), "fifo")), "not regular");
  EXPECT_EQ(*read_named(dir_.path("repo/hard_out"), 10), "SECRET");
}

TEST_F(SafeFileTest, RefusedLinksFailEvenInsideTheRoot) {
  for (Resolver resolver : {Resolver::Kernel, Resolver::Walk}) {
    // Refuse applies to a link anywhere on the path, not only the last name: link_dir/b.txt fails
    // though b.txt is a plain file.
    EXPECT_EQ(*read(root(), "sub/b.txt", 1024, Links::Refuse, resolver), "beta");
    EXPECT_EQ(read(root(), "link_in", 1024, Links::Refuse, resolver).error().os_error, ELOOP);
    EXPECT_EQ(read(root(), "link_dir/b.txt", 1024, Links::Refuse, resolver).error().os_error,
              ELOOP);
  }
}

TEST_F(SafeFileTest, BoundAndMessages) {
  // The bound is inclusive: the 2048-byte file reads under a bound of 2048 and fails under 2047.
  EXPECT_EQ(*read(root(), "big.txt", 2048), std::string(2048, 'x'));
  EXPECT_EQ(read(root(), "big.txt", 2047).error().message, "larger than 2047 bytes");
  EXPECT_EQ(read(root(), "fifo", 10).error().message, "not a regular file (a FIFO)");
  // read_named refuses a device by its kind, so an endless source such as /dev/zero is not read.
  EXPECT_EQ(read_named("/dev/zero", 10).error().message, "not a regular file (a character device)");
  EXPECT_EQ(outcome(read_named(dir_.path("outside/secret"), 10)), "SECRET");
  EXPECT_EQ(
      outcome(read_named(dir_.path("outside/secret").string() + std::string(1, '\0') + "x", 10)),
      "path holds a NUL byte");
  // The file ends in a byte that starts no valid sequence; read_text refuses such content with a
  // stream message.
  dir_.write("repo/latin1.txt", "caf\xe9");
  EXPECT_EQ(read_text(root(), "latin1.txt", 10).error().message,
            "stream did not contain valid UTF-8");
}

TEST_F(SafeFileTest, ResolveGivesThePathWithoutLinks) {
  // resolve returns the root-relative path with every link followed. A dangling link still
  // resolves to the name it points at; only leaving the root is an error.
  EXPECT_EQ(*resolve(root(), "link_dir/b.txt"), "sub/b.txt");
  EXPECT_EQ(*resolve(root(), "dangling"), "missing.txt");
  EXPECT_EQ(*resolve(root(), "sub/../dotdot_in"), "a.txt");
  EXPECT_EQ(resolve(root(), "link_out").error().message, kOutsideRoot);
}

// A committed link may name any file: `.git/config`, a hook that does not exist yet, a file
// outside. A write or append through a link, anywhere on its path, changes and creates nothing.
TEST_F(SafeFileTest, WritesNeverGoThroughALink) {
  // These links point at a missing file outside, a real file under .git, and a hook whose folder
  // does not exist, so a write through any of them would overwrite or create something.
  link("../outside/new", "repo/dangling_out");
  dir_.write("repo/.git/config", "[core]\n");
  link(".git/config", "repo/CLAUDE.md");
  link(".git/hooks/post-checkout", "repo/hook");
  struct Case {
    const char* rel;
    std::string_view message;
  };
  const Case cases[] = {
      {"CLAUDE.md", kThroughLink},      {"hook", kThroughLink},
      {"link_in", kThroughLink},        {"dangling", kThroughLink},
      {"link_dir/b.txt", kThroughLink}, {"link_hard", kThroughLink},
      {"link_out", kThroughLink},       {"sub/up_out", kThroughLink},
      {"abs_link", kThroughLink},       {"abs_in", kThroughLink},
      {"dangling_out", kThroughLink},   {"dir_out/secret", kThroughLink},
      {"../x", kOutsideRoot},
  };
  // Each name is tried with both write and append, and both must fail with the same message; every
  // case but "../x" fails because a link lies on its path, even a link that stays inside the root.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    const Result<void> written = write(root(), c.rel, "X");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, c.message);
    const Result<void> appended = append(root(), c.rel, "X");
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().message, c.message);
  }
  // create_directories through dir_out is refused as outside rather than as a link.
  EXPECT_EQ(create_directories(root(), "dir_out/data").error().message, kOutsideRoot);
  // The checks after the loop confirm that no target changed, no file or folder was created, and
  // the links were not replaced by plain files.
  EXPECT_EQ(dir_.read("repo/.git/config"), "[core]\n");
  EXPECT_FALSE(fs::exists(dir_.path("repo/.git/hooks")));
  EXPECT_EQ(dir_.read("repo/a.txt"), "alpha");
  EXPECT_EQ(dir_.read("repo/sub/b.txt"), "beta");
  EXPECT_FALSE(fs::exists(dir_.path("repo/missing.txt")));
  EXPECT_EQ(dir_.read("outside/secret"), "SECRET");
  EXPECT_FALSE(fs::exists(dir_.path("outside/new")));
  EXPECT_FALSE(fs::exists(dir_.path("outside/data")));
  for (const char* name : {"CLAUDE.md", "hook", "link_in", "dangling"}) {
    EXPECT_TRUE(fs::is_symlink(dir_.path(std::string("repo/") + name))) << name;
  }
}

TEST_F(SafeFileTest, WritesRefuseSpecialFiles) {
  // Writes name the special file's kind the way reads do, and a directory gives EISDIR; an
  // ordinary append adds to the end of the old content.
  EXPECT_EQ(write(root(), "fifo", "X").error().message, "not a regular file (a FIFO)");
  EXPECT_EQ(append(root(), "fifo", "X").error().message, "not a regular file (a FIFO)");
  EXPECT_EQ(write(root(), "dir", "X").error().os_error, EISDIR);
  ASSERT_TRUE(append(root(), "a.txt", "+"));
  EXPECT_EQ(dir_.read("repo/a.txt"), "alpha+");
}

// A file with other hard links is left as it is, whether the write would rename a new file over
// the name or (a name too long for a temporary file beside it) write in place.
TEST_F(SafeFileTest, HardLinkedFilesAreNeverWritten) {
  // .gitignore and a 240-character name are both new hard links to outside/secret; the long name
  // leaves no room for a temporary name beside it, which sends the write down the in-place path.
  fs::create_hard_link(dir_.path("outside/secret"), dir_.path("repo/.gitignore"));
  const std::string long_name(240, 'n');
  fs::create_hard_link(dir_.path("outside/secret"), dir_.path("repo/" + long_name));
  for (const std::string& rel : {std::string(".gitignore"), long_name, std::string("hard_in")}) {
    SCOPED_TRACE(rel.size());
    const Result<void> appended = append(root(), rel, "X");
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().message, kHardLinked);
    const Result<void> written = write(root(), rel, "X");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, kHardLinked);
  }
  EXPECT_EQ(dir_.read("outside/secret"), "SECRET");
  EXPECT_EQ(dir_.read("repo/sub/shared.txt"), "SHARED");
  // outside/secret now has four names: itself, hard_out, .gitignore and the long name. A write
  // that replaced the file under one name would lower this count.
  EXPECT_EQ(fs::hard_link_count(dir_.path("repo/.gitignore")), 4u);  // hard_out too
  EXPECT_EQ(fs::hard_link_count(dir_.path("repo/hard_in")), 2u);
}

// Root writes to any folder: the write runs as an unprivileged user.
TEST_F(SafeFileTest, WriteInPlaceWhenTheFolderIsNotWritable) {
  // The tree is handed to an unprivileged user first because root could write into the 0555 folder
  // anyway.
  tw::testing::give_to_unprivileged(dir_.root());
  ::chmod(dir_.path("repo/sub").c_str(), 0555);
  // The lambda returns an empty string on success and the error text otherwise, so the outcome
  // comes back as one string.
  const std::string failure = tw::testing::run_unprivileged([&]() -> std::string {
    const Result<void> written = write(root(), "sub/b.txt", "in place");
    return written ? std::string() : to_string(written.error());
  });
  ::chmod(dir_.path("repo/sub").c_str(), 0755);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(dir_.read("repo/sub/b.txt"), "in place");
}

// A write that fails part way (here at a file size limit) leaves the old file and no temporary
// file beside it. Run in a child, whose limit ends with it.
TEST_F(SafeFileTest, FailedWriteLeavesNoTemporaryFile) {
  tw::testing::give_to_unprivileged(dir_.root());
  // SIGXFSZ is ignored so that going past the 4-byte limit makes the write fail with EFBIG instead
  // of ending the process; the new content is longer than 4 bytes.
  const std::string failure = tw::testing::run_unprivileged([&]() -> std::string {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4, 4};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
    const Result<void> written = write(root(), "sub/b.txt", "longer than the limit");
    if (written) return "the write went through";
    return written.error().os_error == EFBIG ? "" : to_string(written.error());
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(dir_.read("repo/sub/b.txt"), "beta");
  // The folder must hold exactly its original three names after the failure, so a leftover
  // temporary file would show up as an extra entry.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path("repo/sub"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "shared.txt", "up_out"}));
}

TEST_F(SafeFileTest, CreateDirectories) {
  // create_directories returns the created path relative to the root with links resolved, so
  // link_dir/y comes back as sub/y; a regular file on the path gives ENOTDIR. exists_no_follow
  // sees the dangling link itself though its target is missing.
  EXPECT_EQ(*create_directories(root(), "data/x"), "data/x");
  EXPECT_TRUE(fs::is_directory(dir_.path("repo/data/x")));
  EXPECT_EQ(*create_directories(root(), "link_dir/y"), "sub/y");
  EXPECT_EQ(create_directories(root(), "a.txt/z").error().os_error, ENOTDIR);
  EXPECT_TRUE(exists_no_follow(root(), "dangling"));
  EXPECT_FALSE(exists_no_follow(root(), "nothing"));
}

}  // namespace
}  // namespace tw::safe_file
