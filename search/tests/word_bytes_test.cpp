// The word bytes of a block, each way this build has of finding them: a byte at a time always,
// sixteen at a time with SSE2 where the build has it.
#include "mentions/word_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::search::word_bytes {
namespace {

using Block = std::array<unsigned char, kBlock>;
using Way = uint64_t (*)(const unsigned char*, uint64_t&);

std::vector<std::pair<std::string_view, Way>> ways() {
  std::vector<std::pair<std::string_view, Way>> all = {{"scalar", &scalar},
                                                       {"of_block", &of_block}};
#if defined(__SSE2__)
  all.emplace_back("sse2", &sse2);
#endif
  return all;
}

// `text` from the block's start, zeros after it.
Block block_of(std::string_view text) {
  Block block{};
  std::memcpy(block.data(), text.data(), std::min(text.size(), kBlock));
  return block;
}

// Written out by range, apart from the ways' own tests.
bool is_word_byte(unsigned char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         c >= 0x80;
}

// The bits of `text` by the rule, the zeros after it none.
std::pair<uint64_t, uint64_t> expected(const Block& block) {
  uint64_t words = 0;
  uint64_t high = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    if (is_word_byte(block[i])) words |= uint64_t{1} << i;
    if (block[i] >= 0x80) high |= uint64_t{1} << i;
  }
  return {words, high};
}

// 'w' a word byte below 0x80, 'h' a byte from 0x80, '.' no word byte.
std::string marks(const Block& block, size_t length, Way way) {
  uint64_t high = 0;
  const uint64_t words = way(block.data(), high);
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    out += (high & bit) != 0 ? 'h' : (words & bit) != 0 ? 'w' : '.';
  }
  return out;
}

TEST(WordBytes, LettersDigitsUnderscoreAndHighBytes) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"a_1 Z9-x", "www.ww.w"},
      // The neighbours of each range: none is a word byte.
      {"@[`{/:^", "......."},
      {"gr\xc3\xb6\xc3\x9f"
       "e",
       "wwhhhhw"},
      {"runtime\xc2\xb7nanotime", "wwwwwwwhhwwwwwwww"},
      {std::string_view("\x7f\x80\xff\x00\t\n", 6), ".hh..."},
  };
  for (const auto& [way_name, way] : ways()) {
    for (const auto& [text, want] : rows) {
      EXPECT_EQ(marks(block_of(text), text.size(), way), want) << way_name << ": " << text;
    }
  }
}

TEST(WordBytes, EveryByteAtEveryOffsetOfTheBlock) {
  for (const auto& [way_name, way] : ways()) {
    for (const unsigned char background : {'\0', 'a', ' ', '\xff'}) {
      for (int c = 0; c < 256; ++c) {
        for (size_t at = 0; at < kBlock; ++at) {
          Block block;
          block.fill(background);
          block[at] = static_cast<unsigned char>(c);
          uint64_t high = 0;
          const uint64_t words = way(block.data(), high);
          ASSERT_EQ(std::make_pair(words, high), expected(block))
              << way_name << ": byte " << c << " at " << at << " among " << int{background};
        }
      }
    }
  }
}

TEST(WordBytes, MixedBlocksAgreeWithTheRule) {
  // Bytes drawn from the edges of each range, so that every part of a block is mixed.
  const std::string_view alphabet("_09azAZ@[`{/:\x7f\x80\xc2\xb7\xff \n", 21);
  std::mt19937 random(56);
  for (int round = 0; round < 2000; ++round) {
    Block block;
    for (unsigned char& byte : block) byte = alphabet[random() % alphabet.size()];
    for (const auto& [way_name, way] : ways()) {
      uint64_t high = 0;
      const uint64_t words = way(block.data(), high);
      ASSERT_EQ(std::make_pair(words, high), expected(block)) << way_name << " round " << round;
    }
  }
}

}  // namespace
}  // namespace tw::search::word_bytes
