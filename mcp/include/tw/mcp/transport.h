// The message transport of the protocol: one JSON-RPC request read at a time in one of two
// framings (one JSON text per line, or a Content-Length header block and a body), one response
// written and flushed at a time. Input goes through one persistent buffer; the byte source, the
// output and the diagnostics sink are parameters, so tests drive it from memory. Main thread only.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"
#include "tw/mcp/jsonrpc.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::mcp {

/// The largest message in either framing, in bytes.
inline constexpr size_t kMaxMessageBytes = 16777216;

enum class TransportMode { LineDelimited, ContentLength };

/// "LineDelimited" or "ContentLength".
std::string_view to_string(TransportMode mode);
/// `ContentLength` for exactly "content-length", `LineDelimited` for anything else.
TransportMode transport_mode_for(std::string_view configured);

/// Reads up to `capacity` bytes into `buffer`; 0 means the end of input.
using ByteSource = std::function<Result<size_t>(char* buffer, size_t capacity)>;
/// Writes all of `bytes`.
using ByteSink = std::function<Result<void>(std::string_view bytes)>;
/// Takes one diagnostic line, without its line feed.
using DiagnosticSink = std::function<void(std::string_view line)>;

/// The bytes read from a source and not yet taken; kept between messages, so that bytes after one
/// message are the start of the next.
class InputBuffer {
 public:
  explicit InputBuffer(ByteSource source);

  /// The bytes up to and including the next line feed, at most `limit` of them; fewer without a
  /// line feed only at the end of input, and empty at the end of input.
  Result<std::string> read_line(size_t limit);
  /// Exactly `count` bytes; an Io error when the input ends before.
  Result<std::string> read_exact(size_t count);
  /// Drops the bytes up to and including the next line feed (or to the end of input), holding no
  /// more than one buffer of them at a time; gives how many were dropped.
  Result<size_t> skip_line();

 private:
  ByteSource source_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

/// The three streams of one connection.
struct Channel {
  InputBuffer input;
  ByteSink output;
  DiagnosticSink diagnostics;

  /// Standard input, standard output and standard error (diagnostics written directly, one
  /// write per line, not through the logger).
  static Channel stdio();
};

/// One message read whole.
struct Incoming {
  /// Absent when the message does not read as a request: the fault has been written to the
  /// diagnostics, and the caller sends `reply`.
  std::optional<JsonRpcRequest> request;
  /// Without a request: the error answer (the message's id when readable, else null); absent for
  /// a message that gets none (a response the client sent).
  std::optional<JsonRpcResponse> reply;
  /// The connection ends once the reply is sent: a framing fault (no readable Content-Length, or
  /// one above the limit, or a header line at the limit) leaves the stream's position unknown.
  bool last = false;
};

/// The next message; none when the connection is over (end of input); an Io error for a read
/// error, a line or header line that is not valid UTF-8, or an end of input inside a framed body.
/// Empty lines between line-delimited messages are skipped. A line of `kMaxMessageBytes` or more
/// is answered as too large and skipped to its line feed; the next line is read as usual.
Result<std::optional<Incoming>> read_request(Channel& channel, TransportMode mode);

/// Serialises the response and writes it in the framing: "Content-Length: {}\r\n\r\n" and the
/// body, or the body and one line feed. The error is the first failing write.
Result<void> write_response(Channel& channel, const JsonRpcResponse& response, TransportMode mode);

}  // namespace tw::mcp
