// The request classifiers of the context router: plain substring tests on the (fully) lower-cased
// text. The search router's pattern test is `patterns::looks_like_pattern`. Pure, any thread.
#pragma once

#include <string_view>

namespace tw::mcp::routers {

/// An error report: a multi-line text with "at " and a colon, or one of the error markers.
bool looks_like_error(std::string_view text);
/// A review request: one of the review phrases.
bool looks_like_review(std::string_view text);

}  // namespace tw::mcp::routers
