#pragma once
// The host's result type at its boundaries.
#include <optional>
#include <string>
#include <utility>

namespace orvix {

// Either a value or an error text the caller must look at.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::string error;
  static Outcome ok(T v) { return {std::move(v), {}}; }
  static Outcome fail(std::string e) { return {std::nullopt, std::move(e)}; }
  explicit operator bool() const { return value.has_value(); }
};

}  // namespace orvix
