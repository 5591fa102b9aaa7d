#include "tw/mcp/transport.h"

#include "tw/core/text.h"
#include "tw/core/try.h"

#include <fmt/format.h>

namespace tw::mcp {
namespace {

constexpr std::string_view kLengthHeader = "Content-Length:";

Error invalid_utf8_error() { return Error{ErrorKind::Io, "stream did not contain valid UTF-8", 0}; }

void report_too_large(Channel& channel, size_t bytes) {
  channel.diagnostics(
      fmt::format("JSON-RPC request too large ({} bytes, max {})", bytes, kMaxMessageBytes));
}

// The request in `text`, or an unreadable message after writing the parse fault.
Incoming parse_or_report(Channel& channel, std::string_view text) {
  auto request = parse_request(text);
  if (!request) {
    const RequestFault& fault = request.error();
    channel.diagnostics(fmt::format(
        "JSON-RPC {}: {}", fault.code == kInvalidRequest ? "invalid request" : "parse error",
        fault.message));
    return Incoming{std::nullopt, fault.code};
  }
  return Incoming{std::move(*request)};
}

// One line of either framing (header lines are capped like whole lines in line framing). None
// at the end of input, or after reporting a line that reached the limit; the size is tested
// before the encoding, since a line cut at the limit may end inside a character.
Result<std::optional<std::string>> read_checked_line(Channel& channel) {
  TW_TRY(line, channel.input.read_line(kMaxMessageBytes));
  if (line.empty()) return std::optional<std::string>();
  if (line.size() >= kMaxMessageBytes) {
    report_too_large(channel, line.size());
    return std::optional<std::string>();
  }
  if (!text::is_valid_utf8(line)) return fail(invalid_utf8_error());
  return std::optional<std::string>(std::move(line));
}

Result<std::optional<Incoming>> read_line_message(Channel& channel) {
  while (true) {
    TW_TRY(line, read_checked_line(channel));
    if (!line) return std::optional<Incoming>();
    const std::string_view trimmed = text::trim(*line);
    if (!trimmed.empty()) return std::optional<Incoming>(parse_or_report(channel, trimmed));
  }
}

Result<std::optional<Incoming>> read_framed_message(Channel& channel) {
  std::optional<uint64_t> length;
  while (true) {
    TW_TRY(line, read_checked_line(channel));
    if (!line) return std::optional<Incoming>();
    const std::string_view header = text::trim(*line);
    if (header.empty()) break;
    if (header.starts_with(kLengthHeader)) {
      length = text::parse_u64(text::trim(header.substr(kLengthHeader.size())));
    }
  }
  if (!length) {
    channel.diagnostics("Missing Content-Length header");
    return std::optional<Incoming>();
  }
  if (*length > kMaxMessageBytes) {
    channel.diagnostics(fmt::format("Content-Length {} exceeds maximum allowed size {}", *length,
                                    kMaxMessageBytes));
    return std::optional<Incoming>();
  }
  TW_TRY(body, channel.input.read_exact(static_cast<size_t>(*length)));
  return std::optional<Incoming>(parse_or_report(channel, body));
}

}  // namespace

std::string_view to_string(TransportMode mode) {
  return mode == TransportMode::ContentLength ? "ContentLength" : "LineDelimited";
}

TransportMode transport_mode_for(std::string_view configured) {
  return configured == "content-length" ? TransportMode::ContentLength
                                        : TransportMode::LineDelimited;
}

Result<std::optional<Incoming>> read_request(Channel& channel, TransportMode mode) {
  return mode == TransportMode::ContentLength ? read_framed_message(channel)
                                              : read_line_message(channel);
}

Result<void> write_response(Channel& channel, const JsonRpcResponse& response, TransportMode mode) {
  TW_TRY(body, serialize_response(response));
  if (mode == TransportMode::ContentLength) {
    TW_RETURN_IF_ERROR(channel.output(fmt::format("Content-Length: {}\r\n\r\n", body.size())));
    return channel.output(body);
  }
  body.push_back('\n');
  return channel.output(body);
}

}  // namespace tw::mcp
