#include "palette.h"

namespace rezc {

// Indices 0..214: the 6x6x6 cube from white down, red slowest, blue fastest
// (its last corner, black, is index 255). Then four ramps of the ten levels the
// cube lacks (0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11):
// red 215..224, green 225..234, blue 235..244, grey 245..254.
Rgb8 SystemPaletteColor(uint8_t index) {
  if (index < 215) {
    auto level = [](int step) { return static_cast<uint8_t>(0xFF - 0x33 * step); };
    return {level(index / 36), level((index / 6) % 6), level(index % 6)};
  }
  if (index == 255) return {0, 0, 0};
  static constexpr uint8_t kRamp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
  int ramp = (index - 215) / 10;
  uint8_t v = kRamp[(index - 215) % 10];
  switch (ramp) {
    case 0: return {v, 0, 0};
    case 1: return {0, v, 0};
    case 2: return {0, 0, v};
    default: return {v, v, v};
  }
}

std::optional<uint8_t> SystemPaletteIndex(Rgb8 c) {
  for (int i = 0; i < 256; ++i) {
    if (SystemPaletteColor(static_cast<uint8_t>(i)) == c) return static_cast<uint8_t>(i);
  }
  return std::nullopt;
}

bool IsDark(Rgb8 c) {
  // Rec. 601 luma, the weighting QuickDraw's colour-to-grey mapping follows.
  return 299 * c.r + 587 * c.g + 114 * c.b < 128 * 1000;
}

}  // namespace rezc
