// A value or the text of what went wrong.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vlk::hart {

// Holds either a value (variant index 0) or an error message (index 1); ok() tells which, and
// value() or error() on the wrong side throws std::bad_variant_access from std::get.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  // Uses the index constructor so that the message lands at index 1 even when T is itself
  // std::string.
  static Result Error(std::string message) { return Result(std::in_place_index<1>, std::move(message)); }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(v_); }

 private:
  template <std::size_t I, class U>
  Result(std::in_place_index_t<I> i, U&& u) : v_(i, std::forward<U>(u)) {}
  std::variant<T, std::string> v_;
};

}  // namespace vlk::hart
