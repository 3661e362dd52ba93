// Helpers for the raster tests: a small offscreen port made current for a test, and its
// pixels as ASCII art ('.' white, '#' black, r g b c m y for the primaries, '?' else).
#pragma once
#include <toolbox/Quickdraw.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qdtest {

inline char ArtChar(uint32_t px) {
  switch (px) {
    case 0xFFFFFF: return '.';
    case 0x000000: return '#';
    case 0xFF0000: return 'r';
    case 0x00FF00: return 'g';
    case 0x0000FF: return 'b';
    case 0x00FFFF: return 'c';
    case 0xFF00FF: return 'm';
    case 0xFFFF00: return 'y';
    default: return '?';
  }
}

inline uint32_t ArtPixel(char c) {
  switch (c) {
    case '.': return 0xFFFFFF;
    case '#': return 0x000000;
    case 'r': return 0xFF0000;
    case 'g': return 0x00FF00;
    case 'b': return 0x0000FF;
    case 'c': return 0x00FFFF;
    case 'm': return 0xFF00FF;
    case 'y': return 0xFFFF00;
    default: return 0x808080;
  }
}

inline std::string Join(const std::vector<std::string>& rows) {
  std::string s;
  for (const auto& r : rows) s += r + "\n";
  return s;
}

// An offscreen port of bounds (0, 0, h, w), current while the object lives.
class Canvas {
 public:
  Canvas(int16_t w, int16_t h, int16_t left = 0, int16_t top = 0) {
    Rect r{top, left, int16_t(top + h), int16_t(left + w)};
    port_ = TBNewOffscreenPort(&r);
    GetPort(&saved_);
    SetPort(port_);
  }
  ~Canvas() {
    SetPort(saved_ == port_ ? nullptr : saved_);
    TBDisposeOffscreenPort(port_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  GrafPtr port() const { return port_; }

  std::string Art() const {
    int32_t w, h, row;
    uint32_t* px = TBGetPortPixels(port_, &w, &h, &row);
    std::string s;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) s += ArtChar(px[y * row + x]);
      s += "\n";
    }
    return s;
  }
  // Fills the pixels from ASCII art rows (same size as the port).
  void Load(const std::vector<std::string>& rows) {
    int32_t w, h, row;
    uint32_t* px = TBGetPortPixels(port_, &w, &h, &row);
    for (int32_t y = 0; y < h && y < int32_t(rows.size()); ++y)
      for (int32_t x = 0; x < w && x < int32_t(rows[y].size()); ++x) px[y * row + x] = ArtPixel(rows[y][x]);
  }
  std::vector<uint32_t> Pixels() const {
    int32_t w, h, row;
    uint32_t* px = TBGetPortPixels(port_, &w, &h, &row);
    return std::vector<uint32_t>(px, px + size_t(h) * row);
  }

 private:
  GrafPtr port_ = nullptr;
  GrafPtr saved_ = nullptr;
};

}  // namespace qdtest
