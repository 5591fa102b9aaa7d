// Content hashes: BLAKE3 of a byte string written as 64 lowercase hex digits. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace tw {

/// BLAKE3 of `bytes`, as 64 lowercase hexadecimal digits.
std::string blake3_hex(std::string_view bytes);

}  // namespace tw
