/*
 * Checks the hasher: `hash_bytes` on memory, `hash_file` on a path, and `read_and_hash` and
 * `digest_file`, which read under a `safe_file::Root` with a byte limit. All of them must give the
 * same hex digest for the same bytes. `digest_file` also reports size, UTF-8 validity and longest
 * line, and keeps the bytes only when the file fits in one `safe_file::kPieceBytes` piece. A limit
 * of 0 reads any size, and links are not followed.
 */
#include "tw/index/hasher.h"

#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

namespace tw::index::hasher {
namespace {

// Fixed digests pin the algorithm and the hex form, the empty input included.
TEST(Hasher, KnownDigests) {
  struct Case {
    std::string_view input;
    std::string_view hex;
  };
  constexpr Case kCases[] = {
      {"", "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
      {"abc", "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(hash_bytes(c.input), c.hex);
  }
}

TEST(Hasher, FileHashEqualsHashOfItsBytes) {
  // Larger than one read chunk, with bytes that are not UTF-8.
  std::string content(200000, 'x');
  // A 0xff byte and a trailing NUL check that the bytes are hashed raw, not as text.
  content[7] = '\xff';
  content.back() = '\0';
  testing::TempRepo repo;
  repo.write("big.bin", content);
  Result<safe_file::Root> root = safe_file::Root::open(repo.root());
  ASSERT_TRUE(root) << root.error();
  Result<FileContent> read = read_and_hash(*root, "big.bin", 0);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->bytes, content);
  EXPECT_EQ(read->hash, hash_bytes(content));
  Result<std::string> hash = hash_file(repo.path("big.bin"));
  ASSERT_TRUE(hash) << hash.error();
  EXPECT_EQ(*hash, read->hash);
}

// The longest line of `text`, a line at a time; a lone "\r" ends a line as "\n" does.
uint64_t longest_by_lines(std::string_view text) {
  // Each "\n" or "\r" resets the count, so "\r\n" is one break counted twice and adds no length:
  // "ab\r\ncd\r\n" gives 2.
  uint64_t longest = 0;
  uint64_t current = 0;
  for (const char c : text) {
    current = c == '\n' || c == '\r' ? 0 : current + 1;
    longest = std::max(longest, current);
  }
  return longest;
}

// "a\rbb\rccc\r\rdddd" gives 4, from "dddd".
TEST(Hasher, LongestLineOfATextInTwoPiecesSplitAnywhere) {
  // The counter itself on the texts with carriage returns.
  EXPECT_EQ(longest_by_lines("a\rbb\rccc\r\rdddd"), 4u);
  EXPECT_EQ(longest_by_lines("ab\r\ncd\r\n"), 2u);
  const std::string texts[] = {
      "",
      "\n\n\n",
      "one line without an end",
      "a\nbb\nccc\n\ndddd",
      "short\n" + std::string(70, 'x') + "\nshort\n" + std::string(69, 'y') + "\n",
      std::string(40, 'l') + "\n" + std::string(10, 's') + "\n" + std::string(41, 'm') + "\nend",
      "ab\n" + std::string(30, 'z') + "\n\n" + std::string(30, 'w') + "\n" + std::string(31, 'v'),
      "a\rbb\rccc\r\rdddd",
      "short\r" + std::string(70, 'x') + "\rshort\r" + std::string(69, 'y') + "\r",
      "crlf\r\n" + std::string(40, 'c') + "\r\n" + std::string(41, 'd') + "\r\n\r\nend",
      std::string(30, 'n') + "\n" + std::string(31, 'r') + "\r" + std::string(32, 'm') + "\n" +
          std::string(20, 'e'),
  };
  for (const std::string& text : texts) {
    // Every split point from 0 to the full size is tried, so `LongestLine::add` must carry the
    // open line's length from one piece to the next, e.g. 70 'x' split 30/40 still counts 70.
    for (size_t split = 0; split <= text.size(); ++split) {
      SCOPED_TRACE(::testing::Message() << text << " split at " << split);
      LongestLine lines;
      lines.add(std::string_view(text).substr(0, split));
      lines.add(std::string_view(text).substr(split));
      EXPECT_EQ(lines.longest, longest_by_lines(text));
    }
  }
}

TEST(Hasher, DigestHoldsTheBytesOfOnePieceOnly) {
  // An accented letter across the end of the first piece.
  std::string straddling(safe_file::kPieceBytes - 1, 'a');
  straddling += "\xc3\xa9 tail";
  std::string not_utf8(200000, 'x');
  not_utf8[150000] = '\xff';
  struct Case {
    std::string name;
    std::string content;
    bool held;
    bool valid_utf8;
    uint64_t longest_line;
  };
  // `held` is true only up to one full piece: `one_piece.ts` keeps its bytes, `straddling.ts` is
  // past the piece and does not; `small.ts`'s longest line "let a = 1;" is 10.
  const Case cases[] = {
      {"empty.ts", "", true, true, 0},
      {"small.ts", "let a = 1;\nb\n", true, true, 10},
      {"one_piece.ts", std::string(safe_file::kPieceBytes, 'b'), true, true,
       safe_file::kPieceBytes},
      {"straddling.ts", straddling, false, true, straddling.size()},
      {"not_utf8.ts", not_utf8, false, false, not_utf8.size()},
  };
  testing::TempRepo repo;
  for (const Case& c : cases) repo.write(c.name, c.content);
  Result<safe_file::Root> root = safe_file::Root::open(repo.root());
  ASSERT_TRUE(root) << root.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<FileDigest> digest = digest_file(*root, c.name, 0);
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(digest->hash, hash_bytes(c.content));
    EXPECT_EQ(digest->byte_size, c.content.size());
    EXPECT_EQ(digest->valid_utf8, c.valid_utf8);
    EXPECT_EQ(digest->bytes.has_value(), c.held);
    EXPECT_EQ(digest->longest_line, c.longest_line);
    if (digest->bytes) {
      EXPECT_EQ(*digest->bytes, c.content);
    }
  }
  std::filesystem::create_symlink("small.ts", repo.path("link.ts"));
  // "small.ts" is 13 bytes, so a limit of 4 fails with the size message.
  EXPECT_EQ(digest_file(*root, "small.ts", 4).error().message, "larger than 4 bytes");
  // The link fails with ELOOP: `digest_file` opens no symbolic link.
  EXPECT_EQ(digest_file(*root, "link.ts", 0).error().os_error, ELOOP);
}

TEST(Hasher, SourceReadIsBoundedAndFollowsNoLink) {
  testing::TempRepo repo({{"a.ts", "12345"}});
  std::filesystem::create_symlink("a.ts", repo.path("link.ts"));
  Result<safe_file::Root> root = safe_file::Root::open(repo.root());
  ASSERT_TRUE(root) << root.error();
  // A limit equal to the size (5 bytes) is allowed; only one byte less fails.
  EXPECT_TRUE(read_and_hash(*root, "a.ts", 5));
  EXPECT_EQ(read_and_hash(*root, "a.ts", 4).error().message, "larger than 4 bytes");
  EXPECT_EQ(read_and_hash(*root, "link.ts", 0).error().os_error, ELOOP);
}

TEST(Hasher, MissingFileIsAnIoError) {
  testing::TempRepo repo;
  Result<std::string> hash = hash_file(repo.path("nope.ts"));
  ASSERT_FALSE(hash);
  // A missing file is an `ErrorKind::Io` error that carries the system's ENOENT.
  EXPECT_EQ(hash.error().kind, ErrorKind::Io);
  EXPECT_EQ(hash.error().os_error, ENOENT);
}

TEST(Hasher, DirectoryIsAnIoError) {
  testing::TempRepo repo;
  Result<std::string> hash = hash_file(repo.root());
  ASSERT_FALSE(hash);
  // Hashing a folder fails with EISDIR rather than hashing nothing.
  EXPECT_EQ(hash.error().os_error, EISDIR);
}

}  // namespace
}  // namespace tw::index::hasher
