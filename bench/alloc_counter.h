// Counts calls of the global operator new while counting is on, and the
// bytes operator new has handed out and not yet got back. The program that
// links alloc_counter.cpp replaces the global allocation functions.
#pragma once

#include <cstdint>

namespace vlk::bench {

// Bytes held from the global operator new right now (whole blocks, as the
// allocator sized them).
std::int64_t HeapBytes();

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
