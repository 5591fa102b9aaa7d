/*
 * Produces BLAKE3 digests as lowercase hex, either in one call or piece by piece through
 * Blake3Stream. Both paths end in finish_hex. Blake3Stream keeps its hasher inside a State type
 * defined only in this file, reached through a pointer.
 */
#include "tw/core/hash.h"

#include <blake3.h>

#include <cstdint>

namespace tw {

namespace {

// Each digest byte becomes two hex digits, high nibble first, so the text is 2 * BLAKE3_OUT_LEN
// characters long; byte 0xA7 gives "a7".
std::string finish_hex(const blake3_hasher& hasher) {
  uint8_t digest[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * BLAKE3_OUT_LEN);
  for (uint8_t byte : digest) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  }
  return out;
}

}  // namespace

std::string blake3_hex(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  return finish_hex(hasher);
}

struct Blake3Stream::State {
  blake3_hasher hasher;
};

Blake3Stream::Blake3Stream() : state_(std::make_unique<State>()) {
  blake3_hasher_init(&state_->hasher);
}
// After a move the source holds no State, so only assignment to it or its destruction applies.
Blake3Stream::Blake3Stream(Blake3Stream&&) noexcept = default;
Blake3Stream& Blake3Stream::operator=(Blake3Stream&&) noexcept = default;
Blake3Stream::~Blake3Stream() = default;

void Blake3Stream::update(std::string_view piece) {
  blake3_hasher_update(&state_->hasher, piece.data(), piece.size());
}

// Finalizing reads a const hasher, so hex may be called repeatedly and more updates may follow it.
std::string Blake3Stream::hex() const { return finish_hex(state_->hasher); }

}  // namespace tw
