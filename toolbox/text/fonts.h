// Font layer of the text calls: FreeType strikes of DejaVu Sans, one per
// (font, size, face), with unantialiased glyphs cached per character as 1-bit masks.
//
// Widths are whole pixels: a glyph's advance is its hinted advance rounded, so a
// string's width is the sum of its characters' widths and is exactly how far the
// pen moves when the string is drawn.
#pragma once
#include <array>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace text {

// Largest pixel size rendered; larger requests (hostile pictures, absurd
// TextSize values) are drawn and measured at this size.
constexpr int kMaxPixelSize = 1024;

struct Glyph {
  // Bitmap placement relative to the pen on the baseline: its top-left pixel is at
  // (pen.h + left, baseline - top).
  int32_t left = 0, top = 0;
  int32_t width = 0, height = 0;
  int32_t rowWords = 0;  // 32-bit words a row
  // height rows of rowWords words; pixel x of a row is bit (x & 31) of word x >> 5.
  // Bits past width are 0.
  std::vector<uint32_t> bits;
};

struct StrikeMetrics {
  int32_t ascent = 0, descent = 0, leading = 0, widMax = 0;
};

// What a drawing call reads of a strike for each byte, flat so that the reader's
// accessors inline to one load each.
struct StrikeTables {
  static constexpr int32_t kUnknownAdvance = INT32_MIN;  // not loaded yet
  StrikeTables() { advances.fill(kUnknownAdvance); }
  std::array<int32_t, 256> advances;
  std::array<const Glyph*, 256> glyphs{};  // NULL until rendered, and after the cache drops it
};

// One font at one size and face. Never freed while the library is loaded
// (strikes are few: a handful of sizes are used at a time).
class Strike;

// The strike of the port-level settings, its advances and glyphs, read under the font
// lock for as long as the reader lives (one measuring or drawing call). Font 0 is the
// system font (bold), every other number the application font; size <= 0 means 12.
// Without a strike (no font file can be loaded; the error is printed once) every
// width is 0 and no glyph has pixels.
class StrikeReader {
 public:
  StrikeReader(int16_t font, int16_t size, uint8_t face);
  StrikeReader(const StrikeReader&) = delete;
  StrikeReader& operator=(const StrikeReader&) = delete;

  explicit operator bool() const { return strike_ != nullptr; }
  int32_t Advance(unsigned char c) {
    const int32_t a = tables_->advances[c];
    return a != StrikeTables::kUnknownAdvance ? a : LoadAdvance(c);
  }
  // The sum of the advances of the bytes (a string's width).
  int64_t TotalAdvance(const unsigned char* bytes, int32_t count);
  // The reference stays valid until the next Glyph call (the cache may drop bitmaps to
  // stay in its budget) and while the reader holds the lock.
  const Glyph& GlyphOf(unsigned char c) {
    const Glyph* g = tables_->glyphs[c];
    return g ? *g : RenderGlyph(c);
  }
  const StrikeMetrics& Metrics() const;
  // Bounds that hold the ink of any glyph of the strike, relative to the pen on the
  // baseline: columns [pen + left, pen + advance + right), rows [baseline - above,
  // baseline + below). Lets a painter skip glyphs outside the clip without rendering.
  void InkBounds(int32_t* left, int32_t* right, int32_t* above, int32_t* below) const;
  // The underline position and thickness of the strike (rows below the baseline).
  void UnderlineRows(int32_t* offset, int32_t* thickness) const;
  // Gives up the lock early (no glyph or advance may be read afterwards).
  void Release() { lock_.unlock(); }
  // Whether the strike was prebuilt with the toolbox rather than made by FreeType now.
  bool Prebuilt() const;

 private:
  int32_t LoadAdvance(unsigned char c);
  const Glyph& RenderGlyph(unsigned char c);

  std::unique_lock<std::mutex> lock_;
  Strike* strike_ = nullptr;
  const StrikeTables* tables_;  // an empty table without a strike: no widths, no glyphs
};

// The font lock, for state kept beside the strikes (the text module's string masks).
std::unique_lock<std::mutex> FontLock();

// Closes the faces and font files and forgets every strike with its advances and glyphs,
// as before the first text call (for tests and benchmarks of first uses). No reader may
// be alive.
void ForgetFonts();
// Drops every rendered glyph and kept outline, as the memory budget does; advances stay.
void ForgetGlyphs();

// The effective pixel size for a TextSize value.
int PixelSize(int16_t size);

struct TextSetting {
  int16_t font, size;
  uint8_t face;
};

// The strikes built with the toolbox, taken instead of FreeType's when the font file is
// the one they were made from (font, pixel size and the face that picks the file).
std::vector<TextSetting> PrebuiltStrikeSettings();
// Whether strikes made from now on may be prebuilt ones (for tests that compare them
// with FreeType's; call ForgetFonts first).
void SetPrebuiltStrikesEnabled(bool enabled);

#ifdef TB_NO_PREBUILT_STRIKES
// The C++ source of the prebuilt strikes of these settings, each made here by FreeType.
std::string PrebuiltStrikesSource(const std::vector<TextSetting>& settings);
#endif

}  // namespace text
