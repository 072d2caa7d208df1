// Memory for a large array that is filled soon after it is made (a master's band of samples, a
// calibration's per-pixel gains): backed by huge pages where the system offers them, so that
// filling it faults once every 2 MiB instead of once every 4 KiB. Left uninitialised.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

struct TLargeBufferFree {
  void operator()(void* memory) const { std::free(memory); }
};

template <typename T>
using TLargeBuffer = std::unique_ptr<T[], TLargeBufferFree>;

// `bytes` of memory; throws std::bad_alloc when there is none.
void* AllocateLarge(std::size_t bytes);

template <typename T>
TLargeBuffer<T> MakeLargeBuffer(std::size_t count) {
  if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
  return TLargeBuffer<T>(static_cast<T*>(AllocateLarge(count * sizeof(T))));
}

// The same memory for a std::vector whose elements are written right after it is sized (a master
// read from a file or combined from a capture): resize leaves plain values uninitialised, so that
// no page is touched twice.
template <typename T>
struct TLargeAllocator {
  using value_type = T;
  TLargeAllocator() = default;
  template <typename U>
  TLargeAllocator(const TLargeAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateLarge(count * sizeof(T)));
  }
  void deallocate(T* memory, std::size_t) noexcept { std::free(memory); }
  template <typename U, typename... TArgs>
  void construct(U* place, TArgs&&... args) {
    if constexpr (sizeof...(TArgs) == 0)
      ::new (static_cast<void*>(place)) U;
    else
      ::new (static_cast<void*>(place)) U(std::forward<TArgs>(args)...);
  }
  friend bool operator==(const TLargeAllocator&, const TLargeAllocator&) { return true; }
};
