// Which bytes of a 64-byte block of a text can be part of a word: the first step of splitting a
// text into words. Sixteen bytes at a time with SSE2 where the build has it, a byte at a time
// otherwise; both ways are compiled wherever they can be, so that a test holds them to the same
// answer. Pure, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tw::search::word_bytes {

/// Texts are split into words a block of bytes at a time.
constexpr size_t kBlock = 64;

/// Bit i set: byte i of the block is a letter, a digit, "_" or a byte from 0x80; `high` gets the
/// bits of the bytes from 0x80.
inline uint64_t scalar(const unsigned char* block, uint64_t& high) {
  uint64_t words = 0;
  high = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    const unsigned char c = block[i];
    const auto lower = static_cast<unsigned char>(c | 0x20);
    if (c >= 0x80) high |= uint64_t{1} << i;
    if (c == '_' || (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'z')) {
      words |= uint64_t{1} << i;
    }
  }
  return words | high;
}

#if defined(__SSE2__)
/// `scalar`, sixteen bytes at a time.
inline uint64_t sse2(const unsigned char* block, uint64_t& high) {
  uint64_t words = 0;
  high = 0;
  for (size_t part = 0; part < kBlock / 16; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    // Signed compares: the bytes from 0x80 are negative and fall in neither range.
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    const __m128i word =
        _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')));
    const auto shift = static_cast<int>(16 * part);
    words |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(word))} << shift;
    high |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(bytes))} << shift;
  }
  return words | high;
}
#endif

/// The word bytes of the block, the fastest way this build has.
inline uint64_t of_block(const unsigned char* block, uint64_t& high) {
#if defined(__SSE2__)
  return sse2(block, high);
#else
  return scalar(block, high);
#endif
}

}  // namespace tw::search::word_bytes
