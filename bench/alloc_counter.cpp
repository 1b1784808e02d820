// The program's global operator new and delete: malloc and free, with a count
// of allocations while one CountAllocations is alive, and the bytes held.
// When nobody counts, the cost is one relaxed load and one relaxed add.
#include "bench/alloc_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace vlk::bench {
namespace {

// Number of live CountAllocations, not a flag, so counters that nest or overlap keep counting
// until the last of them ends.
std::atomic<int> counting{0};
// Only ever grows; each counter subtracts its own starting value, so nothing has to reset it.
std::atomic<std::uint64_t> allocations{0};
// Sum of malloc_usable_size over live blocks, tracked whether or not anyone is counting.
std::atomic<std::int64_t> held{0};

// Adds the block's usable size, which can be larger than the size asked for, so HeapBytes reports
// whole blocks.
void* Held(void* p) {
  held.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

void* Allocate(std::size_t size) {
  // Relaxed order is enough because only the totals are read; no other data is published through
  // these atomics.
  if (counting.load(std::memory_order_relaxed) != 0) allocations.fetch_add(1, std::memory_order_relaxed);
  // A zero-byte new must still return a distinct non-null pointer, and malloc(0) may return null,
  // which would throw bad_alloc below.
  if (size == 0) size = 1;
  if (void* p = std::malloc(size)) return Held(p);
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  if (counting.load(std::memory_order_relaxed) != 0) allocations.fetch_add(1, std::memory_order_relaxed);
  const auto a = static_cast<std::size_t>(align);
  // aligned_alloc wants the size to be a multiple of the alignment. For example, size 10 with
  // alignment 16 gives (10+15)/16*16 = 16, and size 40 with alignment 32 gives 71/32*32 = 64.
  const std::size_t rounded = (size + a - 1) / a * a;
  // A zero size rounds to 0, so one alignment unit is asked for instead, to keep the result
  // distinct and non-null.
  if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded)) return Held(p);
  throw std::bad_alloc();
}

void Free(void* p) {
  // Deleting null must leave held untouched.
  if (p == nullptr) return;
  // The size is read before free, because the block may not be queried after it is released.
  held.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

std::int64_t HeapBytes() {
  // Covers blocks from every thread, whether or not a counter is alive.
  return held.load();
}

// The snapshot is taken before counting starts. Allocations made by any thread while this object
// lives are counted, including those made for other counters.
CountAllocations::CountAllocations() : start_(allocations.load()) {
  counting.fetch_add(1);
}
// Other live counters keep counting after this one ends.
CountAllocations::~CountAllocations() {
  counting.fetch_sub(1);
}
std::uint64_t CountAllocations::count() const {
  // Difference from the snapshot. For example, a start of 100 and a current total of 107 give 7.
  return allocations.load() - start_;
}

}  // namespace vlk::bench

void* operator new(std::size_t size) {
  return vlk::bench::Allocate(size);
}
void* operator new[](std::size_t size) {
  return vlk::bench::Allocate(size);
}
// Allocate reports failure by throwing, and the nothrow forms turn that into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return vlk::bench::Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return vlk::bench::Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
// The aligned forms take the aligned_alloc path, which rounds the size up to the alignment.
void* operator new(std::size_t size, std::align_val_t align) {
  return vlk::bench::AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return vlk::bench::AllocateAligned(size, align);
}
// Each delete form, sized or aligned, goes through Free: blocks from both malloc and aligned_alloc
// are released with free, and the size is read back from the block itself.
void operator delete(void* p) noexcept {
  vlk::bench::Free(p);
}
void operator delete[](void* p) noexcept {
  vlk::bench::Free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  vlk::bench::Free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  vlk::bench::Free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  vlk::bench::Free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  vlk::bench::Free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  vlk::bench::Free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  vlk::bench::Free(p);
}
