// FreeType strikes for the text calls. Glyphs are hinted for monochrome output and
// rendered without antialiasing, as a classic bitmap font would draw them; every
// measurement comes from the same hinted outline the drawing uses.
#include "text/fonts.h"

#include <toolbox/TextUtils.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#ifndef VERIMO_FONT_DIR
#define VERIMO_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace text {

namespace {

// Bitmaps of all strikes together are kept under this many bytes; past it every
// cached bitmap is dropped (advances stay) and glyphs are rendered again on use.
constexpr size_t kGlyphCacheBytes = 24u << 20;

enum FileIndex { kRegular, kBold, kOblique, kBoldOblique, kFileCount };
const char* const kFileNames[kFileCount] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                                            "DejaVuSans-BoldOblique.ttf"};

}  // namespace

class Strike {
 public:
  FT_Face face = nullptr;
  StrikeMetrics metrics;
  int32_t underlineOffset = 1, underlineThickness = 1;
  int32_t inkLeft = 0, inkRight = 0, inkAbove = 0, inkBelow = 0;
  std::array<int32_t, 256> advances{};
  std::array<bool, 256> haveAdvance{};
  std::array<std::unique_ptr<Glyph>, 256> glyphs;
  Glyph scratch;  // a glyph rendered while the cache is over budget
};

namespace {

struct FontFile {
  bool tried = false;
  std::vector<unsigned char> bytes;  // FreeType reads memory faces in place
};

struct State {
  std::mutex mutex;
  FT_Library library = nullptr;
  bool libraryFailed = false;
  std::array<FontFile, kFileCount> files;
  std::map<std::pair<int, int>, std::unique_ptr<Strike>> strikes;
  size_t glyphBytes = 0;
};

State& S() {
  static State* s = new State;  // outlives every static destructor that might draw
  return *s;
}

std::string FontDir() {
  const char* env = std::getenv("VERIMO_FONT_DIR");
  return (env && *env) ? env : VERIMO_FONT_DIR;
}

bool LoadFile(State& s, int index) {
  FontFile& f = s.files[index];
  if (f.tried) return !f.bytes.empty();
  f.tried = true;
  std::string path = FontDir() + "/" + kFileNames[index];
  std::ifstream in(path, std::ios::binary);
  if (in) f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (f.bytes.empty()) std::fprintf(stderr, "toolbox: cannot read the font file %s\n", path.c_str());
  return !f.bytes.empty();
}

int32_t CeilPixels(FT_Pos v) { return int32_t((v + 63) >> 6); }
int32_t RoundPixels(FT_Pos v) { return int32_t((v + 32) >> 6); }

constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_MONO;

Strike* MakeStrike(State& s, int file, int pixels) {
  if (!s.library && !s.libraryFailed && FT_Init_FreeType(&s.library) != 0) {
    s.libraryFailed = true;
    std::fprintf(stderr, "toolbox: FreeType cannot be initialised\n");
  }
  if (!s.library) return nullptr;
  // A missing style file falls back to the regular face.
  if (!LoadFile(s, file)) file = kRegular;
  if (!LoadFile(s, file)) return nullptr;
  auto key = std::make_pair(file, pixels);
  auto it = s.strikes.find(key);
  if (it != s.strikes.end()) return it->second.get();
  auto strike = std::make_unique<Strike>();
  const FontFile& f = s.files[file];
  if (FT_New_Memory_Face(s.library, f.bytes.data(), FT_Long(f.bytes.size()), 0, &strike->face) != 0) return nullptr;
  if (FT_Set_Pixel_Sizes(strike->face, 0, FT_UInt(pixels)) != 0) {
    FT_Done_Face(strike->face);
    return nullptr;
  }
  const FT_Size_Metrics& m = strike->face->size->metrics;
  StrikeMetrics& sm = strike->metrics;
  sm.ascent = CeilPixels(m.ascender);
  sm.descent = CeilPixels(-m.descender);
  sm.leading = std::max<int32_t>(0, RoundPixels(m.height) - sm.ascent - sm.descent);
  sm.widMax = RoundPixels(m.max_advance);
  FT_Face face = strike->face;
  if (face->units_per_EM > 0) {
    long off = -long(face->underline_position) * pixels / face->units_per_EM;
    long th = long(face->underline_thickness) * pixels / face->units_per_EM;
    strike->underlineOffset = int32_t(std::max(1L, off));
    strike->underlineThickness = int32_t(std::max(1L, th));
    // The font's bounding box, with a margin for hinting that moves outlines by a pixel
    // or two; ink may reach past the advance on the right (italics, overhangs).
    const FT_BBox& bb = face->bbox;
    const long em = face->units_per_EM;
    auto floorPx = [&](long v) { return int32_t((v * pixels - (v < 0 ? em - 1 : 0)) / em); };
    auto ceilPx = [&](long v) { return int32_t((v * pixels + (v > 0 ? em - 1 : 0)) / em); };
    strike->inkLeft = std::min(0, floorPx(bb.xMin)) - 2;
    strike->inkRight = std::max(0, ceilPx(bb.xMax)) + 2;
    strike->inkAbove = std::max(0, ceilPx(bb.yMax)) + 2;
    strike->inkBelow = std::max(0, ceilPx(-bb.yMin)) + 2;
  } else {
    strike->inkLeft = -pixels;
    strike->inkRight = 2 * pixels;
    strike->inkAbove = 2 * pixels;
    strike->inkBelow = pixels;
  }
  Strike* out = strike.get();
  s.strikes.emplace(key, std::move(strike));
  return out;
}

// Loads (and with render, rasterises) the glyph of a Mac OS Roman byte.
bool LoadGlyph(Strike* st, unsigned char c, bool render) {
  FT_UInt index = FT_Get_Char_Index(st->face, MacRomanToUnicode(c));
  if (FT_Load_Glyph(st->face, index, kLoadFlags) != 0) return false;
  if (render && FT_Render_Glyph(st->face->glyph, FT_RENDER_MODE_MONO) != 0) return false;
  return true;
}

int32_t AdvanceLocked(Strike* st, unsigned char c) {
  if (!st->haveAdvance[c]) {
    st->advances[c] = LoadGlyph(st, c, false) ? RoundPixels(st->face->glyph->advance.x) : 0;
    st->haveAdvance[c] = true;
  }
  return st->advances[c];
}

void RenderInto(Strike* st, unsigned char c, Glyph& g) {
  g = Glyph{};
  g.advance = AdvanceLocked(st, c);
  if (!LoadGlyph(st, c, true)) return;
  const FT_GlyphSlot slot = st->face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.width == 0 || bm.rows == 0 || !bm.buffer) return;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = int32_t(bm.width);
  g.height = int32_t(bm.rows);
  g.coverage.assign(size_t(g.width) * size_t(g.height), 0);
  for (int32_t y = 0; y < g.height; ++y) {
    const unsigned char* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
    uint8_t* out = &g.coverage[size_t(y) * size_t(g.width)];
    if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
      for (int32_t x = 0; x < g.width; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    } else {  // a renderer that ignored the mono request: threshold its grey levels
      for (int32_t x = 0; x < g.width; ++x) out[x] = row[x] >= 128 ? 255 : 0;
    }
  }
}

}  // namespace

int PixelSize(int16_t size) {
  if (size <= 0) return 12;
  return size > kMaxPixelSize ? kMaxPixelSize : size;
}

Strike* GetStrike(int16_t font, int16_t size, uint8_t face) {
  bool wantBold = font == 0 || (face & 1);
  bool wantItalic = (face & 2) != 0;
  int file = wantBold ? (wantItalic ? kBoldOblique : kBold) : (wantItalic ? kOblique : kRegular);
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return MakeStrike(s, file, PixelSize(size));
}

int32_t Advance(Strike* st, unsigned char c) {
  if (!st) return 0;
  std::lock_guard<std::mutex> lock(S().mutex);
  return AdvanceLocked(st, c);
}

int64_t TotalAdvance(Strike* st, const unsigned char* bytes, int32_t count) {
  if (!st || !bytes) return 0;
  std::lock_guard<std::mutex> lock(S().mutex);
  int64_t w = 0;
  for (int32_t i = 0; i < count; ++i) w += AdvanceLocked(st, bytes[i]);
  return w;
}

const Glyph& GlyphFor(Strike* st, unsigned char c) {
  static const Glyph kEmpty;
  if (!st) return kEmpty;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (st->glyphs[c]) return *st->glyphs[c];
  auto g = std::make_unique<Glyph>();
  RenderInto(st, c, *g);
  size_t bytes = g->coverage.size() + sizeof(Glyph);
  if (s.glyphBytes + bytes > kGlyphCacheBytes) {
    for (auto& [key, other] : s.strikes)
      for (auto& slot : other->glyphs) slot.reset();
    s.glyphBytes = 0;
    if (bytes > kGlyphCacheBytes / 4) {  // too big to be worth caching
      st->scratch = std::move(*g);
      return st->scratch;
    }
  }
  s.glyphBytes += bytes;
  st->glyphs[c] = std::move(g);
  return *st->glyphs[c];
}

const StrikeMetrics& Metrics(Strike* st) {
  static const StrikeMetrics kNone;
  return st ? st->metrics : kNone;
}

void InkBounds(Strike* st, int32_t* left, int32_t* right, int32_t* above, int32_t* below) {
  *left = st ? st->inkLeft : 0;
  *right = st ? st->inkRight : 0;
  *above = st ? st->inkAbove : 0;
  *below = st ? st->inkBelow : 0;
}

void UnderlineRows(Strike* st, int32_t* offset, int32_t* thickness) {
  *offset = st ? st->underlineOffset : 1;
  *thickness = st ? st->underlineThickness : 1;
}

}  // namespace text
