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
#include <cstring>
#include <vector>

namespace {

int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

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

  // Calls f(x, n) for each run of n set columns starting at x of row y, left to right.
  template <typename F>
  void ForEachRun(int32_t y, F&& f) {
    const uint32_t* row = Row(y);
    int32_t open = -1;  // the start of a run that continues into the next word
    for (int32_t k = 0; k < words_; ++k) {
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
    if (open >= 0) f(open, 32 * words_ - open);  // not reached: the last word is spare
  }

  // Calls f(x) for each set column of row y.
  template <typename F>
  __attribute__((always_inline)) void ForEachPixel(int32_t y, F&& f) {
    const uint32_t* row = Row(y);
    for (int32_t k = 0; k < words_; ++k) {
      for (uint32_t v = row[k]; v; v &= v - 1) f(32 * k + __builtin_ctz(v));
    }
  }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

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

// Paints the mask, its top-left at (left, top), clipped to the port's effective clip.
void PaintMask(GrafPort* p, BitMask& mask, int32_t left, int32_t top, const QDInk& ink) {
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
  const bool underlined = (p->txFace & underline) != 0;
  int32_t inkLeft, inkRight, inkAbove, inkBelow, ulOffset, ulThick;
  font.InkBounds(&inkLeft, &inkRight, &inkAbove, &inkBelow);
  font.UnderlineRows(&ulOffset, &ulThick);
  // 32 bits hold every position: 32767 advances of at most a few thousand pixels.
  const int32_t baseline = origin.v;
  const int32_t width = int32_t(font.TotalAdvance(bytes, count));

  const int32_t x0 = std::max(origin.h + std::min(0, inkLeft), clip.left);
  const int32_t x1 = std::min(origin.h + width + inkRight, clip.right);
  const int32_t y0 = std::max(baseline - inkAbove, clip.top);
  const int32_t y1 = std::min(baseline + std::max(inkBelow, underlined ? ulOffset + ulThick : 0), clip.bottom);
  if (x1 <= x0 || y1 <= y0) return;
  BitMask mask(x1 - x0, y1 - y0);

  int32_t pen = origin.h;
  for (int16_t i = 0; i < count; ++i) {
    const int32_t glyphPen = pen;
    pen += font.Advance(bytes[i]);
    if (glyphPen + inkLeft >= x1) break;  // every later glyph lies further right
    if (pen + inkRight <= x0) continue;
    const text::Glyph& g = font.GlyphOf(bytes[i]);
    const int32_t gx = glyphPen + g.left, gy = baseline - g.top;
    if (g.width <= 0 || gx >= x1 || gx + g.width <= x0 || gy >= y1 || gy + g.height <= y0) continue;
    const int32_t sx0 = std::max(0, x0 - gx), sx1 = std::min(g.width, x1 - gx);
    const int32_t sy0 = std::max(0, y0 - gy), sy1 = std::min(g.height, y1 - gy);
    mask.OrGlyph(g, gx - x0, gy - y0, sx0, sx1, sy0, sy1);
  }
  font.Release();
  if (underlined) {
    const int32_t uy0 = std::max(y0, baseline + ulOffset), uy1 = std::min(y1, baseline + ulOffset + ulThick);
    const int32_t ux0 = std::max<int32_t>(x0, origin.h), ux1 = std::min(x1, origin.h + width);
    for (int32_t y = uy0; y < uy1; ++y) BitMask::SetRun(mask.Row(y - y0), ux0 - x0, ux1 - x0);
  }
  PaintMask(p, mask, x0, y0, ink);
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
