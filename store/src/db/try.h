// Private: early return of a failed Result inside store functions.
#pragma once

#include <utility>

/// Declares `var` with the value of `expr`, or returns its error from the enclosing function.
#define TW_STORE_TRY(var, expr)                                          \
  auto var##_result = (expr);                                            \
  if (!var##_result) return ::tw::fail(std::move(var##_result).error()); \
  auto var = std::move(var##_result).value()

/// Returns the error of `expr` (a Result without a value to keep) from the enclosing function.
#define TW_STORE_CHECK(expr)                                       \
  do {                                                             \
    auto tw_store_check_result = (expr);                           \
    if (!tw_store_check_result) {                                  \
      return ::tw::fail(std::move(tw_store_check_result).error()); \
    }                                                              \
  } while (false)
