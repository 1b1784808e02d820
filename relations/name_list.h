// Lists of item names with static storage, written inline in a table row:
// `Names<"DaaIndex1", "DaaIndex2">` is a constexpr array of two string views.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vlk::relations::detail {

// A string literal usable as a template argument.
template <std::size_t N>
struct Literal {
  char text[N]{};
  constexpr Literal(const char (&s)[N]) {  // NOLINT(google-explicit-constructor): literal wrapper
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <Literal... names>
inline constexpr std::array<std::string_view, sizeof...(names)> Names = {names.view()...};

}  // namespace vlk::relations::detail
