#include "tw/mcp/jsonrpc.h"

#include <array>
#include <exception>
#include <fmt/format.h>
#include <utility>
#include <vector>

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

Result<Json> parse_json(std::string_view text) {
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
    return fail(Error::parse(e.message));
  } catch (const std::exception& e) {
    return fail(Error::parse(describe(e)));
  }
}

// The value of four hex digits at `at`, if there are four.
std::optional<unsigned> hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text with every lone surrogate escape inside a string written as "\ufffd" (same length);
// none when it holds none. A high surrogate followed by a low one is a pair and kept; anything
// malformed is left for the reader to report.
std::optional<std::string> without_lone_surrogates(std::string_view text) {
  std::optional<std::string> out;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      in_string = !in_string;
      continue;
    }
    if (!in_string || c != '\\' || i + 1 >= text.size()) continue;
    if (text[i + 1] != 'u') {
      ++i;  // a one-character escape, such as \" or \\.
      continue;
    }
    const auto unit = hex4(text, i + 2);
    if (!unit) continue;
    if (is_high_surrogate(*unit) && text.substr(i + 6, 2) == "\\u") {
      const auto next = hex4(text, i + 8);
      if (next && is_low_surrogate(*next)) {
        i += 11;
        continue;
      }
    }
    if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
      if (!out) out.emplace(text);
      out->replace(i, 6, "\\ufffd");
    }
    i += 5;
  }
  return out;
}

// Finds the text of a number id: the value of the member "id" of a top-level object, or the
// second element of a top-level array. Used only on text that has already parsed.
class IdTextFinder : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::string> found;

  bool null() override { return element(); }
  bool boolean(bool) override { return element(); }
  bool number_integer(number_integer_t) override { return element(); }
  bool number_unsigned(number_unsigned_t) override { return element(); }
  bool number_float(number_float_t, const string_t& text) override {
    if (is_id()) found = text;
    return element();
  }
  bool string(string_t&) override { return element(); }
  bool binary(binary_t&) override { return element(); }
  bool start_object(size_t) override {
    element();
    open_.push_back({false, 0, false});
    return true;
  }
  bool key(string_t& name) override {
    if (open_.size() == 1) open_.back().at_id = name == "id";
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(size_t) override {
    element();
    open_.push_back({true, 0, false});
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Open {
    bool array = false;
    size_t elements = 0;
    bool at_id = false;
  };

  bool is_id() const {
    if (open_.size() != 1) return false;
    const Open& top = open_.back();
    return top.array ? top.elements == 1 : top.at_id;
  }
  // Counts a value (or a container's start) among its parent's elements.
  bool element() {
    if (!open_.empty()) {
      ++open_.back().elements;
      open_.back().at_id = false;
    }
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::vector<Open> open_;
};

std::optional<std::string> number_id_text(std::string_view text) {
  IdTextFinder finder;
  try {
    Json::sax_parse(text.begin(), text.end(), &finder);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return finder.found;
}

// A present, non-null value; JSON null and a missing member both leave it absent.
std::optional<Json> optional_value(Json* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  return std::move(*value);
}

Result<std::string> required_text(Json* value, std::string_view name) {
  if (value == nullptr) return fail(Error::parse(fmt::format("missing field `{}`", name)));
  if (!value->is_string()) {
    return fail(Error::parse(
        fmt::format("invalid type: {}, expected a string for `{}`", value->type_name(), name)));
  }
  return std::move(value->get_ref<std::string&>());
}

RequestFault parse_fault(std::string message) {
  RequestFault fault;
  fault.message = std::move(message);
  return fault;
}

// JSON-RPC allows a string, a number or null for an id.
bool is_valid_id(const Json* id) {
  return id == nullptr || id->is_null() || id->is_string() || id->is_number();
}

// A fault of a JSON value that is no valid request; it is answered with its id when readable.
RequestFault invalid_request(std::string message, Json* id) {
  RequestFault fault;
  fault.code = kInvalidRequest;
  fault.message = std::move(message);
  if (is_valid_id(id)) fault.id = optional_value(id);
  return fault;
}

Result<JsonRpcRequest, RequestFault> from_parts(Json* jsonrpc, Json* id, Json* method,
                                                Json* params) {
  if (!is_valid_id(id)) {
    return fail(invalid_request(
        fmt::format("invalid type: {}, expected a string, a number or null for `id`",
                    id->type_name()),
        nullptr));
  }
  JsonRpcRequest request;
  auto version = required_text(jsonrpc, "jsonrpc");
  if (!version) return fail(invalid_request(std::move(version).error().message, id));
  if (*version != "2.0") {
    return fail(invalid_request(
        fmt::format("unsupported version `{}`, expected `2.0` for `jsonrpc`", *version), id));
  }
  request.jsonrpc = std::move(*version);
  auto name = required_text(method, "method");
  if (!name) return fail(invalid_request(std::move(name).error().message, id));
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

namespace {

Result<JsonRpcRequest, RequestFault> request_from(Json& value) {
  if (value.is_object()) {
    Json* id = member(value, "id");
    const bool answers = member(value, "result") != nullptr || member(value, "error") != nullptr;
    if (member(value, "method") == nullptr && answers && id != nullptr && !id->is_null()) {
      RequestFault fault = invalid_request("a response, not a request", id);
      fault.is_response = true;
      return fail(std::move(fault));
    }
    return from_parts(member(value, "jsonrpc"), id, member(value, "method"),
                      member(value, "params"));
  }
  if (value.is_array()) {
    if (value.size() == 4) return from_parts(&value[0], &value[1], &value[2], &value[3]);
    // An array of request objects is a batch, which this server does not take.
    if (value.empty() || value[0].is_object()) {
      return fail(
          invalid_request(value.empty() ? "empty batch" : "batches are not supported", nullptr));
    }
    return fail(invalid_request(
        fmt::format("invalid length {}, expected an array of 4 elements", value.size()), nullptr));
  }
  return fail(invalid_request(
      fmt::format("invalid type: {}, expected a request object or array", value.type_name()),
      nullptr));
}

}  // namespace

Result<JsonRpcRequest, RequestFault> parse_request(std::string_view text) {
  // The reader takes a NUL byte for the end of the text and would drop whatever follows it.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return fail(parse_fault(fmt::format("NUL byte at offset {}", nul)));
  }
  const std::optional<std::string> repaired = without_lone_surrogates(text);
  if (repaired) text = *repaired;
  auto parsed = parse_json(text);
  if (!parsed) return fail(parse_fault(std::move(parsed).error().message));
  auto request = request_from(*parsed);
  if (request && request->id && request->id->is_number_float()) {
    request->id_text = number_id_text(text);
  }
  if (!request && request.error().id && request.error().id->is_number_float()) {
    RequestFault fault = std::move(request).error();
    fault.id_text = number_id_text(text);
    return fail(std::move(fault));
  }
  return request;
}

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

Result<std::string> serialize_response(const JsonRpcResponse& response) {
  std::string out;
  out.reserve(128);
  try {
    out += R"({"jsonrpc":)";
    out += dump_json(Json(response.jsonrpc));
    if (response.id_text) {
      out += R"(,"id":)";
      out += *response.id_text;
    } else if (response.id) {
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
    // The response cannot be written: to the serve loop this is a failed write.
    return fail(Error{ErrorKind::Io, describe(e), 0});
  }
  return out;
}

}  // namespace tw::mcp
