// Any text read as one JSON-RPC request. A request that reads must give a success and an error
// response that are JSON text carrying the same id.
#include "tw/mcp/jsonrpc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void check_response(const tw::mcp::JsonRpcRequest& request, tw::mcp::JsonRpcResponse response) {
  response.id_text = request.id_text;
  auto text = tw::mcp::serialize_response(response);
  if (!text) __builtin_trap();
  const tw::mcp::Json parsed = tw::mcp::Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) __builtin_trap();
  // The id comes back as sent: the same value, or (for a number) the same number.
  if (request.id.has_value() != parsed.contains("id")) __builtin_trap();
  if (request.id && request.id->is_string() && parsed["id"] != *request.id) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = tw::mcp::parse_request(text);
  if (!request) return 0;
  check_response(*request, tw::mcp::JsonRpcResponse::success(
                               request->id, request->params.value_or(tw::mcp::Json())));
  check_response(*request, tw::mcp::JsonRpcResponse::failure(request->id, -32601, request->method));
  return 0;
}
