#include "tw/mcp/transport.h"

#include "tw/core/text.h"
#include "tw/core/try.h"

#include <fmt/format.h>

namespace tw::mcp {
namespace {

constexpr std::string_view kLengthHeader = "Content-Length:";

Error invalid_utf8_error() { return Error{ErrorKind::Io, "stream did not contain valid UTF-8", 0}; }

std::string too_large_text(size_t bytes) {
  return fmt::format("JSON-RPC request too large ({} bytes, max {})", bytes, kMaxMessageBytes);
}

// A message that is answered with an Invalid Request error naming the fault, id null.
Incoming refused(Channel& channel, std::string text, bool last) {
  channel.diagnostics(text);
  return Incoming{std::nullopt,
                  JsonRpcResponse::failure(Json(nullptr), kInvalidRequest, std::move(text)), last};
}

// The request in `text`, or the answer to it after writing the fault.
Incoming parse_or_report(Channel& channel, std::string_view text) {
  auto request = parse_request(text);
  if (request) return Incoming{std::move(*request), std::nullopt};
  RequestFault fault = std::move(request).error();
  if (fault.is_response) return Incoming{};
  const bool invalid = fault.code == kInvalidRequest;
  channel.diagnostics(
      fmt::format("JSON-RPC {}: {}", invalid ? "invalid request" : "parse error", fault.message));
  JsonRpcResponse reply =
      JsonRpcResponse::failure(fault.id ? std::move(fault.id) : Json(nullptr), fault.code,
                               invalid ? "Invalid Request" : "Parse error");
  reply.id_text = std::move(fault.id_text);
  return Incoming{std::nullopt, std::move(reply)};
}

Result<std::optional<Incoming>> read_line_message(Channel& channel) {
  while (true) {
    TW_TRY(line, channel.input.read_line(kMaxMessageBytes));
    if (line.empty()) return std::optional<Incoming>();
    // The size is tested before the encoding, since a line cut at the limit may end inside a
    // character. The rest of an over-long line is dropped unread, so the next line is a message.
    if (line.size() >= kMaxMessageBytes) {
      size_t bytes = line.size();
      if (line.back() != '\n') {
        TW_TRY(rest, channel.input.skip_line());
        bytes += rest;
      }
      return std::optional<Incoming>(refused(channel, too_large_text(bytes), /*last=*/false));
    }
    if (!text::is_valid_utf8(line)) return fail(invalid_utf8_error());
    const std::string_view trimmed = text::trim(line);
    if (!trimmed.empty()) return std::optional<Incoming>(parse_or_report(channel, trimmed));
  }
}

bool is_length_header(std::string_view header) {
  if (header.size() < kLengthHeader.size()) return false;
  for (size_t i = 0; i < kLengthHeader.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(header[i]) != lower(kLengthHeader[i])) return false;
  }
  return true;
}

Result<std::optional<Incoming>> read_framed_message(Channel& channel) {
  std::optional<uint64_t> length;
  while (true) {
    TW_TRY(line, channel.input.read_line(kMaxMessageBytes));
    if (line.empty()) return std::optional<Incoming>();
    if (line.size() >= kMaxMessageBytes) {
      return std::optional<Incoming>(refused(channel, too_large_text(line.size()), true));
    }
    if (!text::is_valid_utf8(line)) return fail(invalid_utf8_error());
    const std::string_view header = text::trim(line);
    if (header.empty()) break;
    if (!is_length_header(header)) continue;
    const std::string_view value = text::trim(header.substr(kLengthHeader.size()));
    length = text::parse_u64(value);
    if (!length) {
      return std::optional<Incoming>(
          refused(channel, fmt::format("Invalid Content-Length: {}", value), true));
    }
  }
  if (!length)
    return std::optional<Incoming>(refused(channel, "Missing Content-Length header", true));
  if (*length > kMaxMessageBytes) {
    return std::optional<Incoming>(refused(
        channel,
        fmt::format("Content-Length {} exceeds maximum allowed size {}", *length, kMaxMessageBytes),
        true));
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
