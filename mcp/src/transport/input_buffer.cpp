/*
 * Reads lines and exact byte counts from a byte source through one 64 KiB buffer, with `begin_`
 * and `end_` marking its unread bytes. `read_line` and `skip_line` refill the buffer from its
 * start once it is used up. `read_exact` first drains the buffer, then reads the rest directly
 * into its result. The three calls can therefore be mixed on one stream without losing bytes.
 */
#include "tw/core/try.h"
#include "tw/mcp/transport.h"

#include <algorithm>
#include <cstring>

namespace tw::mcp {
namespace {

constexpr size_t kChunkBytes = 64 * 1024;

Error end_of_input_error() {
  return Error{ErrorKind::Io, "unexpected end of input inside a message body", 0};
}

}  // namespace

InputBuffer::InputBuffer(ByteSource source) : source_(std::move(source)), buffer_(kChunkBytes) {}

Result<std::string> InputBuffer::read_line(size_t limit) {
  std::string line;
  while (line.size() < limit) {
    // Scans no further than the room left under `limit`. A 10-byte line read with limit 4 returns
    // its first 4 bytes without the newline, and the rest stays for the next call.
    const size_t scan = std::min(end_ - begin_, limit - line.size());
    const char* start = buffer_.data() + begin_;
    if (const void* feed = std::memchr(start, '\n', scan)) {
      const size_t taken = static_cast<const char*>(feed) - start + 1;
      line.append(start, taken);
      begin_ += taken;
      return line;
    }
    line.append(start, scan);
    begin_ += scan;
    if (line.size() >= limit) break;
    // Everything buffered is taken: refill from the start.
    TW_TRY(got, source_(buffer_.data(), buffer_.size()));
    begin_ = 0;
    end_ = got;
    // A source returning zero bytes ends the read, so at end of input the caller gets whatever
    // partial line was gathered, possibly empty.
    if (end_ == 0) break;
  }
  return line;
}

Result<std::string> InputBuffer::read_exact(size_t count) {
  std::string bytes(count, '\0');
  const size_t buffered = std::min(end_ - begin_, count);
  std::memcpy(bytes.data(), buffer_.data() + begin_, buffered);
  begin_ += buffered;
  // The rest goes straight into the message, so nothing after it is read.
  for (size_t filled = buffered; filled < count;) {
    TW_TRY(got, source_(bytes.data() + filled, count - filled));
    // End of input before `count` bytes arrive means a truncated body, which is an error.
    if (got == 0) return fail(end_of_input_error());
    filled += got;
  }
  return bytes;
}

Result<size_t> InputBuffer::skip_line() {
  size_t dropped = 0;
  while (true) {
    const char* start = buffer_.data() + begin_;
    if (const void* feed = std::memchr(start, '\n', end_ - begin_)) {
      const size_t taken = static_cast<const char*>(feed) - start + 1;
      begin_ += taken;
      return dropped + taken;
    }
    dropped += end_ - begin_;
    TW_TRY(got, source_(buffer_.data(), buffer_.size()));
    begin_ = 0;
    end_ = got;
    // At end of input, returns the number of bytes dropped even though no newline was found.
    if (end_ == 0) return dropped;
  }
}

}  // namespace tw::mcp
