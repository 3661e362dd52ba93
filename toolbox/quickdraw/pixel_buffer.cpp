#include "quickdraw/pixel_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <utility>

#include "quickdraw/raster.h"

namespace qd {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// Under AddressSanitizer every buffer comes from the heap, where the sanitizer watches
// its ends; a mapping rounded up to huge pages has slack it cannot see into.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLarge = false;
#else
constexpr bool kMapLarge = true;
#endif

// `bytes` in a mapping of its own, rounded up to whole huge pages and aligned to one (a
// huge page is only used where the whole aligned 2 MiB lies in the mapping); NULL when
// the system has no room for it. *mapped is the mapping's length.
uint32_t* MapHuge(size_t bytes, size_t* mapped) {
  if (bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  // One huge page more than needed, so that an aligned start lies inside; the ends
  // beyond the aligned part go back at once.
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (base + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (start > base) munmap(raw, start - base);
  if (const size_t tail = kHugePage - (start - base); tail > 0) munmap(reinterpret_cast<void*>(start + length), tail);
  // Advice only: without it (or where huge pages are off) the mapping is ordinary pages.
  madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
  *mapped = length;
  return reinterpret_cast<uint32_t*>(start);
}

}  // namespace

void PixelBuffer::Assign(size_t n, uint32_t colour) {
  Allocate(n);
  colour_ = colour;
  pending_ = n > 0;
}

void PixelBuffer::Allocate(size_t n) {
  if (n == 0) {
    Release();
    return;
  }
  if (n > SIZE_MAX / sizeof(uint32_t)) throw std::bad_alloc();
  const size_t bytes = n * sizeof(uint32_t);
  size_t mapped = 0;
  uint32_t* data = kMapLarge && bytes >= kMappedBytes ? MapHuge(bytes, &mapped) : nullptr;
  if (!data) {
    mapped = 0;
    data = static_cast<uint32_t*>(std::malloc(bytes));
    if (!data) throw std::bad_alloc();
  }
  Release();
  data_ = data;
  size_ = n;
  mapped_ = mapped;
}

void PixelBuffer::Fill() const {
  pending_ = false;
  // A new mapping reads as zeros already: black needs no writing.
  if (mapped_ && colour_ == 0) return;
  // At most 16384^2 pixels (a port's largest): an int32 count.
  FillRun(data_, int32_t(size_), colour_);
}

void PixelBuffer::Release() {
  if (mapped_)
    munmap(data_, mapped_);
  else
    std::free(data_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
  pending_ = false;
}

void PixelBuffer::swap(PixelBuffer& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(mapped_, other.mapped_);
  std::swap(pending_, other.pending_);
  std::swap(colour_, other.colour_);
}

}  // namespace qd
