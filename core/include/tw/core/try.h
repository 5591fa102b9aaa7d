// Early return of a failed `Result`: its error goes up unchanged to a function whose `Result` has
// the same error type (or one constructible from it). Convert at a subsystem boundary by hand.
#pragma once

#include "tw/core/result.h"

#include <utility>

/// Declares `var` with the value of `expr`, or returns its error from the enclosing function.
#define TW_TRY(var, expr)                                                \
  auto var##_result = (expr);                                            \
  if (!var##_result) return ::tw::fail(std::move(var##_result).error()); \
  auto var = std::move(var##_result).value()

/// Returns the error of `expr` from the enclosing function; a value of `expr` is dropped.
#define TW_RETURN_IF_ERROR(expr)                                       \
  do {                                                                 \
    auto tw_return_if_error_result = (expr);                           \
    if (!tw_return_if_error_result) {                                  \
      return ::tw::fail(std::move(tw_return_if_error_result).error()); \
    }                                                                  \
  } while (false)
