// Start-up checks of the pinned C libraries: the SQLite build has the options the index relies on
// and BLAKE3 gives the reference digests.
#include <blake3.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace {

TEST(Platform, SqliteBuildOptions) {
  EXPECT_EQ(sqlite3_compileoption_used("ENABLE_FTS5"), 1);
  EXPECT_EQ(sqlite3_compileoption_used("THREADSAFE=1"), 1);
  EXPECT_EQ(sqlite3_compileoption_used("OMIT_LOAD_EXTENSION"), 1);
  EXPECT_GE(sqlite3_libversion_number(), 3046000);
}

TEST(Platform, Blake3ReferenceDigest) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  uint8_t out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, out, BLAKE3_OUT_LEN);
  std::string hex;
  for (uint8_t byte : out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  EXPECT_EQ(hex, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

}  // namespace
