// Result<T>: a value or an Error. Functions that can fail return one; code
// that only fails returns a plain Error (empty on success).
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "shared/base/error.h"

namespace gorvik {

template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, Error>, "use Error for results without a value");

 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}     // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {  // NOLINT
    assert(!std::get<1>(v_).ok() && "Result built from an empty Error");
  }

  // True when this holds a value.
  bool ok() const { return v_.index() == 0; }
  // Drops this result on purpose (see Error::IgnoreError).
  void IgnoreError() const {}

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The error; empty when ok().
  Error error() const { return ok() ? Error() : std::get<1>(v_); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace gorvik
