// The params_json text of a node: written by hand (member order and escapes are a stored format),
// read through a SAX handler that rejects what a strict reader of the parameter list rejects.
#include "tw/core/json_sax.h"
#include "tw/core/text.h"

#include "nodes/node_rows.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tw::store::nodes {

namespace {

// Appends `value` as a JSON string: quotation mark and backslash escaped, \b \f \n \r \t, other
// control characters as \u00xx, everything else as its UTF-8 bytes.
void append_json_string(std::string& out, std::string_view value) {
  out += '"';
  for (char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void append_optional(std::string& out, const std::optional<std::string>& value) {
  if (value) {
    append_json_string(out, *value);
  } else {
    out += "null";
  }
}

std::optional<std::string> invalid_utf8(std::string_view text) {
  if (text::is_valid_utf8(text)) return std::nullopt;
  size_t index = 0;
  while (index < text.size()) {
    size_t next = index;
    const char32_t c = text::next_scalar(text, next);
    if (c == text::kReplacementChar && !text::is_valid_utf8(text.substr(index, next - index))) {
      break;
    }
    index = next;
  }
  return fmt::format("invalid UTF-8 byte at index {}: 0x{:02X}", index,
                     static_cast<unsigned>(static_cast<unsigned char>(text[index])));
}

// Accepts exactly one array of objects; in each object "name" is a required string and
// "type_annotation" and "default_value" are strings or null; other members (of any value) are
// skipped; a known member given twice fails.
class ParamsHandler : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<Parameter> params;

  bool null() override { return scalar(Value::Null, nullptr); }
  bool boolean(bool) override { return scalar(Value::Other, nullptr); }
  bool number_integer(number_integer_t) override { return scalar(Value::Other, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Value::Other, nullptr); }
  bool number_float(number_float_t, const string_t&) override {
    return scalar(Value::Other, nullptr);
  }
  bool string(string_t& value) override { return scalar(Value::String, &value); }
  bool binary(binary_t&) override { return scalar(Value::Other, nullptr); }

  bool start_object(std::size_t) override {
    if (depth_ == 1) {
      current_ = Parameter{};
      seen_name_ = seen_type_ = seen_default_ = false;
      depth_ = 2;
      return true;
    }
    return nested();
  }
  bool end_object() override {
    if (depth_ == 2) {
      if (!seen_name_) return false;
      params.push_back(std::move(current_));
      depth_ = 1;
      return true;
    }
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return nested();
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ != 2) return true;
    if (name == "name") {
      if (seen_name_) return false;
      seen_name_ = true;
      member_ = Member::Name;
    } else if (name == "type_annotation") {
      if (seen_type_) return false;
      seen_type_ = true;
      member_ = Member::Type;
    } else if (name == "default_value") {
      if (seen_default_) return false;
      seen_default_ = true;
      member_ = Member::Default;
    } else {
      member_ = Member::Other;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Value { Null, String, Other };
  enum class Member { Name, Type, Default, Other };

  // A nested object or array: only the value of a skipped member may be one.
  bool nested() {
    if (depth_ == 2 && member_ != Member::Other) return false;
    if (depth_ < 2) return false;
    ++depth_;
    return true;
  }

  bool scalar(Value kind, string_t* value) {
    if (depth_ < 2) return false;
    if (depth_ > 2) return true;
    switch (member_) {
      case Member::Name:
        if (kind != Value::String) return false;
        current_.name = std::move(*value);
        return true;
      case Member::Type:
      case Member::Default: {
        if (kind == Value::Other) return false;
        auto& slot = member_ == Member::Type ? current_.type_annotation : current_.default_value;
        if (kind == Value::String) slot = std::move(*value);
        return true;
      }
      case Member::Other:
        return true;
    }
    return true;
  }

  int depth_ = 0;
  Member member_ = Member::Other;
  Parameter current_;
  bool seen_name_ = false;
  bool seen_type_ = false;
  bool seen_default_ = false;
};

// A JSON string without escapes, control characters or bytes above ASCII at `pos`, as a view.
std::optional<std::string_view> plain_string(std::string_view json, size_t& pos) {
  if (pos >= json.size() || json[pos] != '"') return std::nullopt;
  const size_t start = ++pos;
  for (; pos < json.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(json[pos]);
    if (byte == '"') return json.substr(start, pos++ - start);
    if (byte == '\\' || byte < 0x20 || byte >= 0x80) return std::nullopt;
  }
  return std::nullopt;
}

bool literal(std::string_view json, size_t& pos, std::string_view word) {
  if (json.substr(pos, word.size()) != word) return false;
  pos += word.size();
  return true;
}

// A plain string or null.
bool optional_member(std::string_view json, size_t& pos, std::optional<std::string_view>& value) {
  if (literal(json, pos, "null")) return true;
  value = plain_string(json, pos);
  return value.has_value();
}

// The text exactly as `params_to_json` writes it, with plain strings only.
bool plain_param_views(std::string_view json, std::vector<ParamView>& out) {
  size_t pos = 0;
  if (!literal(json, pos, "[")) return false;
  while (pos < json.size() && json[pos] != ']') {
    if (!out.empty() && !literal(json, pos, ",")) return false;
    ParamView param;
    if (!literal(json, pos, "{\"name\":")) return false;
    const auto name = plain_string(json, pos);
    if (!name) return false;
    param.name = *name;
    if (!literal(json, pos, ",\"type_annotation\":") ||
        !optional_member(json, pos, param.type_annotation) ||
        !literal(json, pos, ",\"default_value\":") ||
        !optional_member(json, pos, param.default_value) || !literal(json, pos, "}")) {
      return false;
    }
    out.push_back(param);
  }
  return literal(json, pos, "]") && pos == json.size();
}

}  // namespace

Result<std::string> params_to_json(const std::vector<Parameter>& params) {
  std::string out = "[";
  for (const Parameter& param : params) {
    for (const auto* text : {&param.name, param.type_annotation ? &*param.type_annotation : nullptr,
                             param.default_value ? &*param.default_value : nullptr}) {
      if (text == nullptr) continue;
      if (auto error = invalid_utf8(*text)) return fail(Error::index(std::move(*error)));
    }
    if (out.size() > 1) out += ',';
    out += "{\"name\":";
    append_json_string(out, param.name);
    out += ",\"type_annotation\":";
    append_optional(out, param.type_annotation);
    out += ",\"default_value\":";
    append_optional(out, param.default_value);
    out += '}';
  }
  out += ']';
  return out;
}

std::vector<Parameter> params_from_json(std::string_view json) {
  ParamsHandler handler;
  if (!json_sax::parse(json, handler)) return {};
  return std::move(handler.params);
}

void param_views_from_json(std::string_view json, std::vector<ParamView>& out,
                           std::vector<Parameter>& owned) {
  out.clear();
  owned.clear();
  if (plain_param_views(json, out)) return;
  out.clear();
  // Escapes, other characters or another shape: the full reader decides.
  owned = params_from_json(json);
  for (const Parameter& param : owned) {
    ParamView view;
    view.name = param.name;
    if (param.type_annotation) view.type_annotation = *param.type_annotation;
    if (param.default_value) view.default_value = *param.default_value;
    out.push_back(view);
  }
}

}  // namespace tw::store::nodes
