// Reading stored JSON through a SAX handler: strict syntax, and any failure (a syntax error, a
// handler that refuses a value, an exception of the parser) is one answer, false.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace tw::json_sax {

/// Whether `json` parsed whole with `handler` accepting every event.
template <class Handler>
bool parse(std::string_view json, Handler& handler) {
  try {
    return nlohmann::json::sax_parse(json, &handler, nlohmann::json::input_format_t::json,
                                     /*strict=*/true);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace tw::json_sax
