// Font layer of the text calls: FreeType strikes of DejaVu Sans, one per
// (font, size, face), with unantialiased glyphs cached per character.
//
// Widths are whole pixels: a glyph's advance is its hinted advance rounded, so a
// string's width is the sum of its characters' widths and is exactly how far the
// pen moves when the string is drawn.
#pragma once
#include <cstdint>
#include <vector>

namespace text {

// Largest pixel size rendered; larger requests (hostile pictures, absurd
// TextSize values) are drawn and measured at this size.
constexpr int kMaxPixelSize = 1024;

struct Glyph {
  int32_t advance = 0;  // whole pixels
  // Bitmap placement relative to the pen on the baseline: its top-left pixel is at
  // (pen.h + left, baseline - top).
  int32_t left = 0, top = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> coverage;  // width * height bytes, 0 or 255
};

struct StrikeMetrics {
  int32_t ascent = 0, descent = 0, leading = 0, widMax = 0;
};

// One font at one size and face. Never freed while the library is loaded
// (strikes are few: a handful of sizes are used at a time).
class Strike;

// The strike for the port-level settings: font 0 is the system font (bold),
// every other number the application font; size <= 0 means 12. NULL only when no
// font file can be loaded (the error is then printed once).
Strike* GetStrike(int16_t font, int16_t size, uint8_t face);

int32_t Advance(Strike* s, unsigned char c);
// The sum of the advances of the bytes (a string's width).
int64_t TotalAdvance(Strike* s, const unsigned char* bytes, int32_t count);
// The reference stays valid until the next GlyphFor call (the cache may drop it then).
const Glyph& GlyphFor(Strike* s, unsigned char c);
const StrikeMetrics& Metrics(Strike* s);
// Bounds that hold the ink of any glyph of the strike, relative to the pen on the
// baseline: columns [pen + left, pen + advance + right), rows [baseline - above,
// baseline + below). Lets a painter skip glyphs outside the clip without rendering.
void InkBounds(Strike* s, int32_t* left, int32_t* right, int32_t* above, int32_t* below);
// The underline position and thickness of the strike (rows below the baseline).
void UnderlineRows(Strike* s, int32_t* offset, int32_t* thickness);

// The effective pixel size for a TextSize value.
int PixelSize(int16_t size);

}  // namespace text
