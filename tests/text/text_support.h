// Helpers for the text and picture tests: an offscreen port made current for a test,
// and ink measurements over its pixels.
#pragma once
#include <toolbox/Quickdraw.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace texttest {

class Canvas {
 public:
  explicit Canvas(int16_t w, int16_t h) {
    Rect r{0, 0, h, w};
    GetPort(&saved_);
    port_ = TBNewOffscreenPort(&r);
    SetPort(port_);
  }
  ~Canvas() {
    SetPort(saved_);
    TBDisposeOffscreenPort(port_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  GrafPtr port() const { return port_; }
  void Use() const { SetPort(port_); }
  std::vector<uint32_t> Pixels() const {
    int32_t w = 0, h = 0, row = 0;
    const uint32_t* px = TBGetPortPixels(port_, &w, &h, &row);
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < h; ++y) out.insert(out.end(), px + y * row, px + y * row + w);
    return out;
  }
  int32_t width() const {
    int32_t w = 0;
    TBGetPortPixels(port_, &w, nullptr, nullptr);
    return w;
  }
  int32_t height() const {
    int32_t h = 0;
    TBGetPortPixels(port_, nullptr, &h, nullptr);
    return h;
  }

 private:
  GrafPtr saved_ = nullptr;
  GrafPtr port_ = nullptr;
};

// Bounding box of the pixels that are not white; empty (right <= left) when none.
struct Ink {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t count = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
};

inline Ink InkOf(const Canvas& c, uint32_t background = 0xFFFFFF) {
  Ink ink;
  ink.left = INT32_MAX;
  ink.top = INT32_MAX;
  ink.right = INT32_MIN;
  ink.bottom = INT32_MIN;
  const std::vector<uint32_t> px = c.Pixels();
  const int32_t w = c.width(), h = c.height();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (px[size_t(y) * w + x] != background) {
        ++ink.count;
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x + 1);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y + 1);
      }
  if (ink.count == 0) ink = Ink{};
  return ink;
}

// Number of columns that hold at least one pixel that is not white.
inline int32_t InkColumns(const Canvas& c, uint32_t background = 0xFFFFFF) {
  const std::vector<uint32_t> px = c.Pixels();
  const int32_t w = c.width(), h = c.height();
  int32_t n = 0;
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h; ++y)
      if (px[size_t(y) * w + x] != background) {
        ++n;
        break;
      }
  return n;
}

// A Pascal string from a C string (Mac OS Roman bytes).
inline std::vector<unsigned char> P(const std::string& s) {
  std::vector<unsigned char> out(s.size() + 1);
  out[0] = static_cast<unsigned char>(s.size());
  std::memcpy(out.data() + 1, s.data(), s.size());
  return out;
}

}  // namespace texttest
