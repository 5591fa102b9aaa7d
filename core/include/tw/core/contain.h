// Keeps an exception inside the code that can turn it into a failure: a thread body (an exception
// leaving one ends the process) or a dispatch that must answer whatever a handler does. Any
// thread.
#pragma once

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tw {

/// Runs `body` and returns what it returns; an exception that escapes it gives
/// `on_throw(text)` instead, the text being the exception's `what()`, or "unknown exception" for
/// a thrown value of another type.
template <class Body, class OnThrow>
std::invoke_result_t<Body> contain(Body&& body, OnThrow&& on_throw) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& error) {
    return std::forward<OnThrow>(on_throw)(std::string_view(error.what()));
  } catch (...) {
    return std::forward<OnThrow>(on_throw)(std::string_view("unknown exception"));
  }
}

}  // namespace tw
