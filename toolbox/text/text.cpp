// The QuickDraw text calls: port text settings, measuring and drawing. Drawing goes
// through the text bottleneck, so pictures record it and observers see it; the glyphs
// of one call are gathered into one mask so that overlapping glyphs change each pixel
// once (an XOR-drawn string drawn twice restores the pixels).
#include "quickdraw/qd_internal.h"
#include "quickdraw/raster.h"
#include "text/fonts.h"
#include "text/text_internal.h"

#include <algorithm>
#include <climits>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tbtext::Clamp16;

int64_t Width(const GrafPort* p, const unsigned char* bytes, int32_t count) {
  text::StrikeReader reader(p->txFont, p->txSize, p->txFace);
  return reader.TotalAdvance(bytes, count);
}

void Draw(const unsigned char* bytes, int32_t count) {
  GrafPort* p = QDCurrentPort();
  if (!p || !bytes || count <= 0) return;
  const QDTextPainter& painter = tbtext::Painter();
  // The bottleneck takes at most 32767 bytes a call; longer runs go in pieces.
  while (count > 0) {
    int16_t n = int16_t(std::min<int32_t>(count, INT16_MAX));
    Point origin = p->pnLoc;
    // Measured before the primitive: its recorder and observers may measure text too.
    const int64_t width = Width(p, bytes, n);
    QDTextPrimitive(p, bytes, n, origin, painter);
    // The pen moves whether or not it is visible; 16-bit wrap as in QuickDraw.
    p->pnLoc.h = int16_t(uint16_t(origin.h) + uint16_t(width));
    bytes += n;
    count -= n;
  }
}

// Calls f(x, n) for each run of n set columns starting at x of a mask row of `words`
// words, left to right.
template <typename F>
void RowRuns(const uint32_t* row, int32_t words, F&& f) {
  int32_t open = -1;  // the start of a run that continues into the next word
  for (int32_t k = 0; k < words; ++k) {
    uint32_t v = row[k];
    const int32_t base = 32 * k;
    if (open >= 0) {
      if (v == ~uint32_t(0)) continue;
      const int32_t end = __builtin_ctz(~v);
      f(open, base + end - open);
      open = -1;
      v &= ~uint32_t(0) << end;  // end < 32: v is not all ones
    }
    while (v) {
      const int32_t start = __builtin_ctz(v);
      const uint32_t clear = ~v & (~uint32_t(0) << start);
      if (!clear) {
        open = base + start;
        break;
      }
      const int32_t end = __builtin_ctz(clear);
      f(base + start, end - start);
      v &= ~uint32_t(0) << end;
    }
  }
  if (open >= 0) f(open, 32 * words - open);  // not reached: the last word is spare
}

// Calls f(x) for each set column of a mask row.
template <typename F>
__attribute__((always_inline)) inline void RowPixels(const uint32_t* row, int32_t words, F&& f) {
  for (int32_t k = 0; k < words; ++k) {
    for (uint32_t v = row[k]; v; v &= v - 1) f(32 * k + __builtin_ctz(v));
  }
}

// The pixels of one string, one bit each, so that overlapping glyphs set a pixel once.
// Rows have a word more than the width needs: a glyph row shifted into place never
// needs a bounds check. Small masks (every line of text on a screen) live on the stack.
class BitMask {
 public:
  BitMask(int32_t width, int32_t height) : words_((width + 31) / 32 + 1), width_(width), height_(height) {
    const size_t n = size_t(words_) * size_t(height);
    if (n <= kInlineWords) {
      data_ = inline_;
      std::memset(data_, 0, n * sizeof(uint32_t));
    } else {
      heap_.assign(n, 0);
      data_ = heap_.data();
    }
  }
  BitMask(const BitMask&) = delete;
  BitMask& operator=(const BitMask&) = delete;

  uint32_t* Row(int32_t y) { return data_ + size_t(y) * size_t(words_); }
  const uint32_t* Row(int32_t y) const { return data_ + size_t(y) * size_t(words_); }

  // ORs rows [sy0, sy1) and columns [sx0, sx1) of a glyph into the mask, the glyph's
  // top-left pixel at mask column ox (negative when it starts left of the mask) and
  // row oy. The kept pixels must lie inside the mask.
  void OrGlyph(const text::Glyph& g, int32_t ox, int32_t oy, int32_t sx0, int32_t sx1, int32_t sy0, int32_t sy1) {
    const uint32_t* src = g.bits.data() + size_t(sy0) * size_t(g.rowWords);
    uint32_t* dst = Row(oy + sy0);
    if (sx0 == 0 && sx1 == g.width && g.rowWords == 1) {  // whole rows of one word: ox >= 0
      dst += ox >> 5;
      const int32_t shift = ox & 31;
      for (int32_t y = sy0; y < sy1; ++y, ++src, dst += words_) {
        const uint64_t v = uint64_t(*src) << shift;
        dst[0] |= uint32_t(v);
        dst[1] |= uint32_t(v >> 32);
      }
      return;
    }
    for (int32_t y = sy0; y < sy1; ++y, src += g.rowWords, dst += words_) OrRow(dst, src, ox, sx0, sx1);
  }

  // Sets columns [a, b) of a row.
  static void SetRun(uint32_t* row, int32_t a, int32_t b) {
    for (; a < b && (a & 31); ++a) row[a >> 5] |= uint32_t(1) << (a & 31);
    for (; a + 32 <= b; a += 32) row[a >> 5] = ~uint32_t(0);
    for (; a < b; ++a) row[a >> 5] |= uint32_t(1) << (a & 31);
  }

  template <typename F>
  void ForEachRun(int32_t y, F&& f) const {
    RowRuns(Row(y), words_, f);
  }
  template <typename F>
  __attribute__((always_inline)) void ForEachPixel(int32_t y, F&& f) const {
    RowPixels(Row(y), words_, f);
  }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t words() const { return words_; }
  const uint32_t* data() const { return data_; }

 private:
  // One row of OrGlyph, any width and clipping.
  static void OrRow(uint32_t* dst, const uint32_t* src, int32_t ox, int32_t sx0, int32_t sx1) {
    for (int32_t k = sx0 >> 5; k <= (sx1 - 1) >> 5; ++k) {
      uint32_t v = src[k];
      const int32_t hi = sx1 - 32 * k;  // >= 1
      if (hi < 32) v &= (uint32_t(1) << hi) - 1;
      const int32_t at = ox + 32 * k;  // the mask column of the word's bit 0
      if (at >= 0) {
        const uint64_t w = uint64_t(v) << (at & 31);
        dst[at >> 5] |= uint32_t(w);
        dst[(at >> 5) + 1] |= uint32_t(w >> 32);
      } else {  // only the first word, -32 < at < 0: the shift drops the columns left of sx0
        dst[0] |= v >> -at;
      }
    }
  }

  static constexpr size_t kInlineWords = 2048;
  int32_t words_, width_, height_;
  uint32_t* data_;
  std::vector<uint32_t> heap_;
  uint32_t inline_[kInlineWords];
};

// A string's mask kept for drawing it again: the part of a BitMask that holds the ink,
// copied into storage that is reused when the entry is replaced.
class StoredMask {
 public:
  // Copies columns [left, right) and rows [top, bottom) of m.
  void Assign(const BitMask& m, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    words_ = (right - left + 31) / 32 + 1;
    width_ = right - left;
    height_ = bottom - top;
    bits_.assign(size_t(words_) * size_t(height_), 0);
    const int32_t shift = left & 31;
    for (int32_t y = 0; y < height_; ++y) {
      const uint32_t* src = m.Row(top + y);
      uint32_t* dst = bits_.data() + size_t(y) * size_t(words_);
      for (int32_t k = 0; 32 * k < width_; ++k) {
        const int32_t at = (left >> 5) + k;  // the source word of the kept column 32 k
        uint32_t v = src[at] >> shift;
        if (shift && at + 1 < m.words()) v |= src[at + 1] << (32 - shift);
        const int32_t n = width_ - 32 * k;
        if (n < 32) v &= (uint32_t(1) << n) - 1;
        dst[k] = v;
      }
    }
  }
  template <typename F>
  void ForEachRun(int32_t y, F&& f) const {
    RowRuns(Row(y), words_, f);
  }
  template <typename F>
  __attribute__((always_inline)) void ForEachPixel(int32_t y, F&& f) const {
    RowPixels(Row(y), words_, f);
  }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  const uint32_t* Row(int32_t y) const { return bits_.data() + size_t(y) * size_t(words_); }
  int32_t words_ = 0, width_ = 0, height_ = 0;
  std::vector<uint32_t> bits_;
};

// Whole-string masks by font, size, face and text, for the strings a window draws again
// and again (the fixed readouts, labels, values that recur as the cursor moves): a string
// found here is painted without laying out and ORing its glyphs. A mask is kept only from
// a drawing that left none of the string's ink out, and used only where all of its ink
// lies inside the clip's bounds, so it paints exactly the pixels the glyphs would; it does
// not depend on the place, colour or mode of the drawing. Glyphs never change for a
// strike, so nothing kept goes stale. 16 sets of 4 entries by hash, the least recently
// used of a set replaced; read and written under the font lock.
class StringMasks {
 public:
  static constexpr size_t kSets = 16, kWays = 4;
  static constexpr size_t kMaxWords = 4096;  // per mask: a line of a window at most
  static constexpr int32_t kMaxBytes = 255;

  struct Key {
    int16_t font, size;
    uint8_t face;
    const unsigned char* bytes;
    int32_t count;
    uint32_t Hash() const {
      uint32_t h = 2166136261u;
      auto mix = [&h](uint32_t b) { h = (h ^ b) * 16777619u; };
      mix(uint16_t(font));
      mix(uint16_t(size));
      mix(face);
      for (int32_t i = 0; i < count; ++i) mix(bytes[i]);
      return h ^ (h >> 16);
    }
  };
  // A kept mask and where it goes: its top-left relative to the pen on the baseline.
  struct Found {
    const StoredMask* mask;
    int32_t dx, dy;
  };

  bool Enabled() const { return enabled_; }

  // The kept mask of the string, if there is one and its ink lies inside clip when drawn
  // at (h, baseline). Counts a hit or a miss.
  Found Find(const Key& k, uint32_t hash, int32_t h, int32_t baseline, const geom::IRect& clip) {
    for (Entry& e : sets_[hash % kSets]) {
      if (!e.used || e.hash != hash || e.font != k.font || e.size != k.size || e.face != k.face ||
          e.text.size() != size_t(k.count) || std::memcmp(e.text.data(), k.bytes, size_t(k.count)) != 0)
        continue;
      const int32_t left = h + e.dx, top = baseline + e.dy;
      if (left < clip.left || top < clip.top || left + e.mask.width() > clip.right ||
          top + e.mask.height() > clip.bottom)
        break;
      e.lastUse = ++clock_;
      ++hits_;
      return Found{&e.mask, e.dx, e.dy};
    }
    ++misses_;
    return Found{nullptr, 0, 0};
  }

  // Keeps columns [left, right) and rows [top, bottom) of mask, which hold all of the
  // string's ink; (dx, dy) is their top-left relative to the pen on the baseline.
  void Keep(const Key& k, uint32_t hash, const BitMask& mask, int32_t left, int32_t top, int32_t right,
            int32_t bottom, int32_t dx, int32_t dy) {
    if (k.count > kMaxBytes || right <= left || bottom <= top ||
        size_t((right - left + 31) / 32 + 1) * size_t(bottom - top) > kMaxWords)
      return;
    auto& set = sets_[hash % kSets];
    Entry* slot = &set[0];
    for (Entry& e : set) {
      if (!e.used) {
        slot = &e;
        break;
      }
      if (e.lastUse < slot->lastUse) slot = &e;
    }
    slot->used = true;
    slot->hash = hash;
    slot->font = k.font;
    slot->size = k.size;
    slot->face = k.face;
    slot->text.assign(reinterpret_cast<const char*>(k.bytes), size_t(k.count));
    slot->mask.Assign(mask, left, top, right, bottom);
    slot->dx = dx;
    slot->dy = dy;
    slot->lastUse = ++clock_;
  }

  void SetEnabled(bool on) {
    enabled_ = on;
    if (!on)
      for (auto& set : sets_)
        for (Entry& e : set) e = Entry{};
  }
  tbtext::StringCacheCounts Counts() const { return {hits_, misses_}; }
  void ResetCounts() { hits_ = misses_ = 0; }

 private:
  struct Entry {
    bool used = false;
    uint32_t hash = 0;
    int16_t font = 0, size = 0;
    uint8_t face = 0;
    std::string text;
    StoredMask mask;
    int32_t dx = 0, dy = 0;
    uint64_t lastUse = 0;
  };
  std::array<std::array<Entry, kWays>, kSets> sets_;
  uint64_t clock_ = 0;
  uint64_t hits_ = 0, misses_ = 0;
  bool enabled_ = true;
};

StringMasks& Masks() {
  static StringMasks masks;
  return masks;
}

// Paints the mask, its top-left at (left, top), clipped to the port's effective clip.
template <typename Mask>
void PaintMask(GrafPort* p, const Mask& mask, int32_t left, int32_t top, const QDInk& ink) {
  QDEffectiveClip(p);
  const geom::IRect& box = p->effBox;
  const bool inside = p->effClipRect && left >= box.left && top >= box.top && left + mask.width() <= box.right &&
                      top + mask.height() <= box.bottom;
  if (!inside) {  // a clip that is not a rectangle: spans, clipped row by row
    qd::SpanSink sink(p, ink);
    if (sink.Idle()) return;
    for (int32_t r = 0; r < mask.height(); ++r)
      mask.ForEachRun(r, [&](int32_t x, int32_t n) { sink.Span(top + r, left + x, left + x + n); });
    return;
  }
  // The mask lies inside the clip rectangle (PaintText limits it to the clip's bounds):
  // every set bit is a pixel to paint.
  uint32_t* row = p->pixels.data() + size_t(top - p->portRect.top) * size_t(p->width) + (left - p->portRect.left);
  const uint32_t v = ink.value;
  for (int32_t r = 0; r < mask.height(); ++r, row += p->width) {
    switch (ink.op) {
      case QDInkOp::copy: mask.ForEachPixel(r, [&](int32_t x) { row[x] = v; }); break;
      case QDInkOp::xorr: mask.ForEachPixel(r, [&](int32_t x) { row[x] ^= v; }); break;
      case QDInkOp::none: return;
      default: mask.ForEachRun(r, [&](int32_t x, int32_t n) { qd::ApplyInk(row + x, n, ink); }); break;
    }
  }
}

}  // namespace

namespace tbtext {

namespace {
class GlyphPainter final : public QDTextPainter {
 public:
  void Paint(GrafPort* port, const unsigned char* bytes, int16_t count, Point origin) const override {
    PaintText(port, bytes, count, origin);
  }
};
}  // namespace

const QDTextPainter& Painter() {
  static const GlyphPainter painter;
  return painter;
}

int64_t MeasureText(const GrafPort* p, const unsigned char* bytes, int32_t count) {
  if (!p || !bytes || count <= 0) return 0;
  return Width(p, bytes, count);
}

int64_t MeasureEach(const GrafPort* p, const unsigned char* bytes, int32_t count, int32_t* widths) {
  if (!widths || count <= 0) return 0;
  if (!p || !bytes) {
    std::fill(widths, widths + count, 0);
    return 0;
  }
  text::StrikeReader reader(p->txFont, p->txSize, p->txFace);
  int64_t w = 0;
  for (int32_t i = 0; i < count; ++i) w += widths[i] = reader.Advance(bytes[i]);
  return w;
}

void PaintText(GrafPort* p, const unsigned char* bytes, int16_t count, Point origin) {
  if (!p || !bytes || count <= 0) return;
  const QDInk ink = QDInkForMode(p, p->txMode);
  if (ink.op == QDInkOp::none) return;  // the mode changes no pixel
  // The mask covers the string's possible ink, limited to the clip's bounds, so a huge
  // string or size never allocates or renders more than the visible area.
  const geom::IRect clip = QDEffectiveClip(p).bbox;
  if (clip.empty()) return;
  text::StrikeReader font(p->txFont, p->txSize, p->txFace);
  if (!font) return;
  const int32_t baseline = origin.v;
  StringMasks& kept = Masks();
  const bool cached = kept.Enabled() && count <= StringMasks::kMaxBytes;
  const StringMasks::Key key{p->txFont, p->txSize, uint8_t(p->txFace), bytes, count};
  const uint32_t hash = cached ? key.Hash() : 0;
  if (cached) {
    const StringMasks::Found f = kept.Find(key, hash, origin.h, baseline, clip);
    if (f.mask) {
      PaintMask(p, *f.mask, origin.h + f.dx, baseline + f.dy, ink);  // under the font lock: the entry stays put
      return;
    }
  }
  const bool underlined = (p->txFace & underline) != 0;
  int32_t inkLeft, inkRight, inkAbove, inkBelow, ulOffset, ulThick;
  font.InkBounds(&inkLeft, &inkRight, &inkAbove, &inkBelow);
  font.UnderlineRows(&ulOffset, &ulThick);
  // 32 bits hold every position: 32767 advances of at most a few thousand pixels.
  const int32_t width = int32_t(font.TotalAdvance(bytes, count));

  const int32_t x0 = std::max(origin.h + std::min(0, inkLeft), clip.left);
  const int32_t x1 = std::min(origin.h + width + inkRight, clip.right);
  const int32_t y0 = std::max(baseline - inkAbove, clip.top);
  const int32_t y1 = std::min(baseline + std::max(inkBelow, underlined ? ulOffset + ulThick : 0), clip.bottom);
  if (x1 <= x0 || y1 <= y0) return;
  BitMask mask(x1 - x0, y1 - y0);

  // Whether the mask gets all of the string's ink, and the box that holds it (mask columns
  // and rows), for keeping it.
  bool complete = cached;
  int32_t inkX0 = INT32_MAX, inkY0 = INT32_MAX, inkX1 = INT32_MIN, inkY1 = INT32_MIN;
  auto holds = [&](int32_t a0, int32_t b0, int32_t a1, int32_t b1) {
    inkX0 = std::min(inkX0, a0);
    inkY0 = std::min(inkY0, b0);
    inkX1 = std::max(inkX1, a1);
    inkY1 = std::max(inkY1, b1);
  };
  int32_t pen = origin.h;
  for (int16_t i = 0; i < count; ++i) {
    const int32_t glyphPen = pen;
    pen += font.Advance(bytes[i]);
    if (glyphPen + inkLeft >= x1) {  // every later glyph lies further right
      complete = false;
      break;
    }
    if (pen + inkRight <= x0) {
      complete = false;
      continue;
    }
    const text::Glyph& g = font.GlyphOf(bytes[i]);
    const int32_t gx = glyphPen + g.left, gy = baseline - g.top;
    if (g.width <= 0) continue;  // no ink
    if (gx >= x1 || gx + g.width <= x0 || gy >= y1 || gy + g.height <= y0) {
      complete = false;
      continue;
    }
    const int32_t sx0 = std::max(0, x0 - gx), sx1 = std::min(g.width, x1 - gx);
    const int32_t sy0 = std::max(0, y0 - gy), sy1 = std::min(g.height, y1 - gy);
    mask.OrGlyph(g, gx - x0, gy - y0, sx0, sx1, sy0, sy1);
    if (sx0 > 0 || sx1 < g.width || sy0 > 0 || sy1 < g.height) complete = false;
    holds(gx - x0, gy - y0, gx - x0 + g.width, gy - y0 + g.height);
  }
  if (underlined) {
    const int32_t uy0 = std::max(y0, baseline + ulOffset), uy1 = std::min(y1, baseline + ulOffset + ulThick);
    const int32_t ux0 = std::max<int32_t>(x0, origin.h), ux1 = std::min(x1, origin.h + width);
    for (int32_t y = uy0; y < uy1; ++y) BitMask::SetRun(mask.Row(y - y0), ux0 - x0, ux1 - x0);
    if (width > 0 && ulThick > 0) {
      if (uy0 != baseline + ulOffset || uy1 != baseline + ulOffset + ulThick || ux0 != origin.h ||
          ux1 != origin.h + width)
        complete = false;
      holds(ux0 - x0, uy0 - y0, ux1 - x0, uy1 - y0);
    }
  }
  if (complete && inkX1 > inkX0 && inkY1 > inkY0)
    kept.Keep(key, hash, mask, inkX0, inkY0, inkX1, inkY1, x0 + inkX0 - origin.h, y0 + inkY0 - baseline);
  font.Release();
  PaintMask(p, mask, x0, y0, ink);
}

void SetStringCacheEnabled(bool on) {
  const auto lock = text::FontLock();
  Masks().SetEnabled(on);
}

StringCacheCounts TakeStringCacheCounts() {
  const auto lock = text::FontLock();
  const StringCacheCounts c = Masks().Counts();
  Masks().ResetCounts();
  return c;
}

}  // namespace tbtext

void TextFont(int16_t font) {
  if (GrafPort* p = QDCurrentPort()) p->txFont = font;
}

void TextSize(int16_t size) {
  if (GrafPort* p = QDCurrentPort()) p->txSize = size;
}

void TextFace(StyleParameter face) {
  if (GrafPort* p = QDCurrentPort()) p->txFace = Style(face);
}

void TextMode(int16_t mode) {
  if (GrafPort* p = QDCurrentPort()) p->txMode = mode;
}

int16_t GetPortTextFont(CGrafPtr port) {
  const GrafPort* p = QDValidPort(port);
  return p ? p->txFont : 0;
}

int16_t GetPortTextSize(CGrafPtr port) {
  const GrafPort* p = QDValidPort(port);
  return p ? p->txSize : 0;
}

Style GetPortTextFace(CGrafPtr port) {
  const GrafPort* p = QDValidPort(port);
  return p ? p->txFace : Style(0);
}

int16_t GetPortTextMode(CGrafPtr port) {
  const GrafPort* p = QDValidPort(port);
  return p ? p->txMode : int16_t(srcOr);
}

int16_t StringWidth(ConstStr255Param s) {
  if (!s) return 0;
  return Clamp16(tbtext::MeasureText(QDCurrentPort(), s + 1, s[0]));
}

int16_t TextWidth(const void* textBuf, int16_t firstByte, int16_t byteCount) {
  if (!textBuf || firstByte < 0 || byteCount <= 0) return 0;
  return Clamp16(
      tbtext::MeasureText(QDCurrentPort(), static_cast<const unsigned char*>(textBuf) + firstByte, byteCount));
}

int16_t CharWidth(CharParameter ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  return Clamp16(tbtext::MeasureText(QDCurrentPort(), &c, 1));
}

void DrawString(ConstStr255Param s) {
  if (s) Draw(s + 1, s[0]);
}

void DrawText(const void* textBuf, int16_t firstByte, int16_t byteCount) {
  if (!textBuf || firstByte < 0 || byteCount <= 0) return;
  Draw(static_cast<const unsigned char*>(textBuf) + firstByte, byteCount);
}

void DrawChar(CharParameter ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  Draw(&c, 1);
}

void GetFontInfo(FontInfo* info) {
  if (!info) return;
  *info = FontInfo{0, 0, 0, 0};
  GrafPort* p = QDCurrentPort();
  if (!p) return;
  text::StrikeReader font(p->txFont, p->txSize, p->txFace);
  const text::StrikeMetrics& m = font.Metrics();
  info->ascent = Clamp16(m.ascent);
  info->descent = Clamp16(m.descent);
  info->widMax = Clamp16(m.widMax);
  info->leading = Clamp16(m.leading);
}
