#include "search/like.h"

namespace tw::store::like {

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '%' || c == '_' || c == kEscape) out += kEscape;
    out += c;
  }
  return out;
}

}  // namespace tw::store::like
