// JSON-RPC 2.0 messages of the protocol: the request, response and error records, reading a
// request from JSON text and writing a response as compact JSON text. Pure functions, any thread;
// results are owned by the caller.
#pragma once

#include "tw/core/result.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tw::mcp {

/// Objects are sorted maps: every object the server builds is written with its member names in
/// ascending byte order.
using Json = nlohmann::json;

/// Deepest nesting of arrays and objects a request may hold; deeper input is a parse fault, so
/// that no later copy or serialisation of a request value recurses without bound.
inline constexpr int kMaxJsonDepth = 256;

/// A message that does not read as JSON.
inline constexpr int64_t kParseError = -32700;
/// A JSON value that is no valid request: a "jsonrpc" other than "2.0", a missing or non-text
/// "method", an id other than a string, a number or null, or a batch (batches are not supported).
inline constexpr int64_t kInvalidRequest = -32600;

/// Why a message is no request: its error code, a description of the fault, and the id to answer
/// it with when the message has a readable one.
struct RequestFault {
  int64_t code = kParseError;
  std::string message;
  std::optional<Json> id;
  /// As `JsonRpcRequest::id_text`.
  std::optional<std::string> id_text;
  /// A response object the client sent (an id with "result" or "error", no "method"): JSON-RPC
  /// gives it no answer.
  bool is_response = false;
};

struct JsonRpcRequest {
  /// Any text is accepted.
  std::string jsonrpc;
  /// Absent when the member is missing or JSON null.
  std::optional<Json> id;
  /// The id's text as received, when it is a number that JSON cannot carry exactly (an integer
  /// beyond 64 bits, a fraction, an exponent): the response writes it back verbatim.
  std::optional<std::string> id_text;
  std::string method;
  /// Absent when the member is missing or JSON null.
  std::optional<Json> params;

  /// A message without an id: JSON-RPC forbids answering it.
  bool is_notification() const { return !id.has_value(); }
};

/// The error member of a response: the protocol's code goes to the client with the message, so
/// this is not the shared `Error`.
struct JsonRpcError {
  int64_t code = 0;
  std::string message;
  std::optional<Json> data;
};

struct JsonRpcResponse {
  std::string jsonrpc = "2.0";
  /// The request's id, unchanged.
  std::optional<Json> id;
  /// When present, written in place of `id`: the request's own text of a number id.
  std::optional<std::string> id_text;
  /// Present (possibly JSON null) on success.
  std::optional<Json> result;
  std::optional<JsonRpcError> error;

  static JsonRpcResponse success(std::optional<Json> id, Json result);
  /// An error response with no data.
  static JsonRpcResponse failure(std::optional<Json> id, int64_t code, std::string message);
};

/// Reads one request from JSON text holding exactly one value (whitespace around it allowed): an
/// object read by member name ("jsonrpc" the text "2.0" and "method" a text, both required; other
/// members skipped; a repeated "jsonrpc", "id", "method" or "params" is a fault, while inside
/// "params" the last duplicate wins) or an array of exactly four elements (jsonrpc, id, method,
/// params). The error describes the fault. Nesting deeper than `kMaxJsonDepth` is a fault, and so
/// is a NUL byte anywhere in the text. A lone surrogate escape ("\ud800") is valid JSON text that
/// the reader refuses: it is read as U+FFFD. Text that is no JSON value, a NUL byte, too deep a
/// nesting and a repeated member are `kParseError`; any other JSON value that is no valid request
/// is `kInvalidRequest`, carrying the id when it is a string or a number.
Result<JsonRpcRequest, RequestFault> parse_request(std::string_view text);

/// The compact JSON text of any value, invalid UTF-8 in texts written as U+FFFD.
std::string dump_json(const Json& value);

/// The response as compact JSON text: envelope members in the order jsonrpc, id, result, error
/// (absent ones left out), error members code, message, data. Invalid UTF-8 in any text is
/// written as U+FFFD. The error is an Io error (no system error number) holding the serialiser's
/// fault description.
Result<std::string> serialize_response(const JsonRpcResponse& response);

}  // namespace tw::mcp
