#include "platform/LargeBuffer.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t HugePage = std::size_t{2} << 20;

}  // namespace

void* AllocateLarge(std::size_t bytes) {
  if (bytes < HugePage) {
    if (void* memory = std::malloc(bytes == 0 ? 1 : bytes)) return memory;
    throw std::bad_alloc();
  }
  // Whole huge pages, aligned to them; the advice is only a wish, and the memory is good without.
  const std::size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
  if (rounded < bytes) throw std::bad_alloc();
  void* memory = std::aligned_alloc(HugePage, rounded);
  if (!memory) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  madvise(memory, rounded, MADV_HUGEPAGE);
#endif
  return memory;
}
