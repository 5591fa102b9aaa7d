// Result<T, E>: a value or an error, spelled like std::expected so it can become an alias later.
// Failures cross subsystem boundaries as values of this type; nothing is thrown across them.
#pragma once

#include "tw/core/check.h"
#include "tw/core/error.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tw {

template <class E>
struct Failure {
  E error;
};

/// Wraps an error so that it converts to any Result with that error type.
template <class E>
Failure<std::decay_t<E>> fail(E&& e) {
  return {std::forward<E>(e)};
}

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class G>
  Result(Failure<G> f) : state_(std::in_place_index<1>, E(std::move(f.error))) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    TW_CHECK(has_value(), "value() on a failure");
    return std::get<0>(state_);
  }
  const T& value() const& {
    TW_CHECK(has_value(), "value() on a failure");
    return std::get<0>(state_);
  }
  T&& value() && {
    TW_CHECK(has_value(), "value() on a failure");
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& {
    TW_CHECK(!has_value(), "error() on a value");
    return std::get<1>(state_);
  }
  E&& error() && {
    TW_CHECK(!has_value(), "error() on a value");
    return std::get<1>(std::move(state_));
  }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> state_;
};

/// A Result without a value: success, or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class G>
  Result(Failure<G> f) : error_(E(std::move(f.error))) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const { TW_CHECK(has_value(), "value() on a failure"); }

  const E& error() const& {
    TW_CHECK(!has_value(), "error() on a value");
    return *error_;
  }
  E&& error() && {
    TW_CHECK(!has_value(), "error() on a value");
    return std::move(*error_);
  }

 private:
  std::optional<E> error_;
};

using Status = Result<void>;

}  // namespace tw
