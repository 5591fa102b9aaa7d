// Byte streams of any content read as a connection: the first byte chooses the framing (low bit)
// and how many bytes each read hands out (the rest), the remaining bytes are the input. Every
// request read is answered with its own id and params, and every answer must be JSON text.
#include "tw/mcp/jsonrpc.h"
#include "tw/mcp/transport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto mode = (data[0] & 1) != 0 ? tw::mcp::TransportMode::ContentLength
                                       : tw::mcp::TransportMode::LineDelimited;
  const size_t chunk = static_cast<size_t>(data[0] >> 1) + 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t consumed = 0;
  std::string output;
  tw::mcp::Channel channel{
      tw::mcp::InputBuffer([&](char* buffer, size_t capacity) -> tw::Result<size_t> {
        const size_t n = std::min({capacity, chunk, input.size() - consumed});
        std::memcpy(buffer, input.data() + consumed, n);
        consumed += n;
        return n;
      }),
      [&](std::string_view bytes) -> tw::Result<void> {
        output.assign(bytes);
        return {};
      },
      [](std::string_view) {}};
  for (int i = 0; i < 64; ++i) {
    auto message = tw::mcp::read_request(channel, mode);
    if (!message || !*message) break;
    const std::optional<tw::mcp::JsonRpcRequest>& request = (*message)->request;
    if (!request) continue;
    tw::mcp::JsonRpcResponse response =
        tw::mcp::JsonRpcResponse::success(request->id, request->params.value_or(tw::mcp::Json()));
    response.id_text = request->id_text;
    if (!tw::mcp::write_response(channel, response, tw::mcp::TransportMode::LineDelimited)) {
      __builtin_trap();
    }
    if (!tw::mcp::Json::accept(output)) __builtin_trap();
  }
  return 0;
}
