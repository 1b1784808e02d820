// What every fuzz target uses to state a property: a broken property prints
// where and what, then aborts, which libFuzzer records as a crash with the
// input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace vlk::fuzz {

// (std::source_location is not usable with clang 14 and libstdc++ 12; the
// builtins give the caller's position with both compilers.)
inline void Expect(bool holds, const char* what, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  std::abort();
}

}  // namespace vlk::fuzz
