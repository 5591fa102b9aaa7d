// Content hashes: BLAKE3 of a byte string written as 64 lowercase hex digits. Any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tw {

/// BLAKE3 of `bytes`, as 64 lowercase hexadecimal digits.
std::string blake3_hex(std::string_view bytes);

/// BLAKE3 of bytes given in pieces: `update` with each piece in order, then `hex` gives what
/// `blake3_hex` gives for all of them together. Move-only.
class Blake3Stream {
 public:
  Blake3Stream();
  Blake3Stream(Blake3Stream&&) noexcept;
  Blake3Stream& operator=(Blake3Stream&&) noexcept;
  ~Blake3Stream();

  void update(std::string_view piece);
  std::string hex() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tw
