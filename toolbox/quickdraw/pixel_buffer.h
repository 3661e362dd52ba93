// A port's pixel buffer: 0x00RRGGBB pixels, with the members of std::vector the port code
// uses (data, size, empty, operator[], swap). Two things differ, both for the cost of fresh
// memory, which is most of a short process's time spent on its pixels (every new 4 KiB page
// is a fault, zeroed and charged):
//   - a large buffer has its own mapping, 2 MiB aligned and advised for huge pages, so it is
//     faulted in a few 2 MiB pages instead of hundreds of small ones, and handed back whole
//     when the port is freed or resized;
//   - a new buffer is all one colour without being written: the colour is stored and the
//     pixels are filled on the first access through data() or operator[]. A window created
//     at one size and sized before it is drawn, or a dialog never shown, never touches its
//     memory. Every reader goes through data() and so sees the filled pixels.
#pragma once
#include <cstddef>
#include <cstdint>

#define QD_PIXELS_API __attribute__((visibility("default")))

namespace qd {

class QD_PIXELS_API PixelBuffer {
 public:
  PixelBuffer() = default;
  ~PixelBuffer() { Release(); }
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;
  PixelBuffer(PixelBuffer&& other) noexcept { swap(other); }
  PixelBuffer& operator=(PixelBuffer&& other) noexcept {
    swap(other);
    return *this;
  }

  // n pixels of `colour` (none when n is 0), the previous pixels dropped. Throws
  // std::bad_alloc when the memory cannot be had; the buffer is then unchanged. The
  // memory is claimed now; the colour is written on the first access.
  void Assign(size_t n, uint32_t colour);
  // n pixels the caller is to write every one of (their values are unspecified until
  // then); throws and leaves the buffer as Assign does.
  void Allocate(size_t n);

  // The pixels (NULL when empty), filled first if they are still to be.
  uint32_t* data() {
    if (pending_) Fill();
    return data_;
  }
  const uint32_t* data() const {
    if (pending_) Fill();
    return data_;
  }
  uint32_t& operator[](size_t i) { return data()[i]; }
  const uint32_t& operator[](size_t i) const { return data()[i]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Whether the pixels are all one colour not yet written (then *colour is it). A reader
  // that only needs the colour can take it without having the memory filled.
  bool Unfilled(uint32_t* colour) const {
    if (pending_ && colour) *colour = colour_;
    return pending_;
  }

  void swap(PixelBuffer& other) noexcept;

  // Buffers of at least this many bytes get their own huge-page mapping (a 2 MiB page is
  // zeroed in about the time of a hundred 4 KiB page faults; below 1 MiB the renders
  // measured no faster).
  static constexpr size_t kMappedBytes = size_t(1) << 20;

 private:
  void Fill() const;
  void Release();

  uint32_t* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;  // bytes of the buffer's own mapping; 0 for the heap
  mutable bool pending_ = false;
  uint32_t colour_ = 0;
};

}  // namespace qd
