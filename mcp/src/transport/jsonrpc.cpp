#include "tw/mcp/jsonrpc.h"

#include <array>
#include <exception>
#include <fmt/format.h>
#include <utility>

namespace tw::mcp {
namespace {

// The members of a request object; a repeat of one of them is a fault.
constexpr std::array<std::string_view, 4> kMembers = {"jsonrpc", "id", "method", "params"};

// Thrown from the parse callback to stop the reader at once; caught in `parse_json` only.
struct ParseAbort : std::exception {
  explicit ParseAbort(std::string text) : message(std::move(text)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
};

// The reader's description without its "[json.exception.parse_error.101] " tag.
std::string describe(const std::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    const size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

Result<Json, std::string> parse_json(std::string_view text) {
  unsigned seen = 0;
  auto check = [&seen](int depth, Json::parse_event_t event, Json& parsed) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxJsonDepth) {
      throw ParseAbort(fmt::format("nesting deeper than {} levels", kMaxJsonDepth));
    }
    // Keys at depth 1 are the members of the top-level value, when that is an object.
    if (event == Json::parse_event_t::key && depth == 1) {
      const auto& key = parsed.get_ref<const std::string&>();
      for (size_t i = 0; i < kMembers.size(); ++i) {
        if (key != kMembers[i]) continue;
        if (seen & (1u << i)) throw ParseAbort(fmt::format("duplicate field `{}`", key));
        seen |= 1u << i;
      }
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), check);
  } catch (const ParseAbort& e) {
    return fail(e.message);
  } catch (const std::exception& e) {
    return fail(describe(e));
  }
}

// A present, non-null value; JSON null and a missing member both leave it absent.
std::optional<Json> optional_value(Json* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  return std::move(*value);
}

Result<std::string, std::string> required_text(Json* value, std::string_view name) {
  if (value == nullptr) return fail(fmt::format("missing field `{}`", name));
  if (!value->is_string()) {
    return fail(
        fmt::format("invalid type: {}, expected a string for `{}`", value->type_name(), name));
  }
  return std::move(value->get_ref<std::string&>());
}

Result<JsonRpcRequest, std::string> from_parts(Json* jsonrpc, Json* id, Json* method,
                                               Json* params) {
  JsonRpcRequest request;
  auto version = required_text(jsonrpc, "jsonrpc");
  if (!version) return fail(std::move(version).error());
  request.jsonrpc = std::move(*version);
  auto name = required_text(method, "method");
  if (!name) return fail(std::move(name).error());
  request.method = std::move(*name);
  request.id = optional_value(id);
  request.params = optional_value(params);
  return request;
}

Json* member(Json& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

JsonRpcResponse JsonRpcResponse::success(std::optional<Json> id, Json result) {
  JsonRpcResponse response;
  response.id = std::move(id);
  response.result = std::move(result);
  return response;
}

JsonRpcResponse JsonRpcResponse::failure(std::optional<Json> id, int64_t code,
                                         std::string message) {
  JsonRpcResponse response;
  response.id = std::move(id);
  response.error = JsonRpcError{code, std::move(message), std::nullopt};
  return response;
}

Result<JsonRpcRequest, std::string> parse_request(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return fail(std::move(parsed).error());
  Json& value = *parsed;
  if (value.is_object()) {
    return from_parts(member(value, "jsonrpc"), member(value, "id"), member(value, "method"),
                      member(value, "params"));
  }
  if (value.is_array()) {
    if (value.size() != 4) {
      return fail(fmt::format("invalid length {}, expected an array of 4 elements", value.size()));
    }
    return from_parts(&value[0], &value[1], &value[2], &value[3]);
  }
  return fail(
      fmt::format("invalid type: {}, expected a request object or array", value.type_name()));
}

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

Result<std::string, std::string> serialize_response(const JsonRpcResponse& response) {
  std::string out;
  out.reserve(128);
  try {
    out += R"({"jsonrpc":)";
    out += dump_json(Json(response.jsonrpc));
    if (response.id) {
      out += R"(,"id":)";
      out += dump_json(*response.id);
    }
    if (response.result) {
      out += R"(,"result":)";
      out += dump_json(*response.result);
    }
    if (response.error) {
      out += R"(,"error":{"code":)";
      out += std::to_string(response.error->code);
      out += R"(,"message":)";
      out += dump_json(Json(response.error->message));
      if (response.error->data) {
        out += R"(,"data":)";
        out += dump_json(*response.error->data);
      }
      out += '}';
    }
    out += '}';
  } catch (const std::exception& e) {
    return fail(describe(e));
  }
  return out;
}

}  // namespace tw::mcp
