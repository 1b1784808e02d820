// Counts calls of the global operator new while counting is on. The program
// that links alloc_counter.cpp replaces the global allocation functions.
#pragma once

#include <cstdint>

namespace vlk::bench {

// Allocations counted while a CountAllocations lived.
class CountAllocations {
 public:
  CountAllocations();
  ~CountAllocations();
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;
  std::uint64_t count() const;

 private:
  std::uint64_t start_;
};

}  // namespace vlk::bench
