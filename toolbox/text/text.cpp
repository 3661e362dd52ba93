// The QuickDraw text calls: port text settings, measuring and drawing. Drawing goes
// through the text bottleneck, so pictures record it and observers see it; the glyphs
// of one call are gathered into one mask so that overlapping glyphs change each pixel
// once (an XOR-drawn string drawn twice restores the pixels).
#include "quickdraw/qd_internal.h"
#include "text/fonts.h"
#include "text/text_internal.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

text::Strike* PortStrike(const GrafPort* p) { return text::GetStrike(p->txFont, p->txSize, p->txFace); }

int64_t Width(text::Strike* st, const unsigned char* bytes, int32_t count) {
  return text::TotalAdvance(st, bytes, count);
}

void Draw(const unsigned char* bytes, int32_t count) {
  GrafPort* p = QDCurrentPort();
  if (!p || !bytes || count <= 0) return;
  const QDTextPainter& painter = tbtext::Painter();
  text::Strike* st = PortStrike(p);
  // The bottleneck takes at most 32767 bytes a call; longer runs go in pieces.
  while (count > 0) {
    int16_t n = int16_t(std::min<int32_t>(count, INT16_MAX));
    Point origin = p->pnLoc;
    QDTextPrimitive(p, bytes, n, origin, painter);
    // The pen moves whether or not it is visible; 16-bit wrap as in QuickDraw.
    p->pnLoc.h = int16_t(uint16_t(origin.h) + uint16_t(Width(st, bytes, n)));
    bytes += n;
    count -= n;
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
  return Width(PortStrike(p), bytes, count);
}

void PaintText(GrafPort* p, const unsigned char* bytes, int16_t count, Point origin) {
  if (!p || !bytes || count <= 0) return;
  text::Strike* st = PortStrike(p);
  if (!st) return;
  const bool underlined = (p->txFace & underline) != 0;
  int32_t inkLeft, inkRight, inkAbove, inkBelow, ulOffset, ulThick;
  text::InkBounds(st, &inkLeft, &inkRight, &inkAbove, &inkBelow);
  text::UnderlineRows(st, &ulOffset, &ulThick);
  const int64_t baseline = origin.v;
  const int64_t width = Width(st, bytes, count);

  // The mask covers the string's possible ink, limited to the clip's bounds, so a huge
  // string or size never allocates or renders more than the visible area.
  const geom::IRect clip = QDEffectiveClip(p).bbox;
  if (clip.empty()) return;
  const int64_t x0 = std::max<int64_t>(int64_t(origin.h) + std::min(0, inkLeft), clip.left);
  const int64_t x1 = std::min<int64_t>(int64_t(origin.h) + width + inkRight, clip.right);
  const int64_t y0 = std::max<int64_t>(baseline - inkAbove, clip.top);
  const int64_t y1 = std::min<int64_t>(baseline + std::max(inkBelow, underlined ? ulOffset + ulThick : 0), clip.bottom);
  if (x1 <= x0 || y1 <= y0) return;
  const int32_t w = int32_t(x1 - x0), h = int32_t(y1 - y0);
  std::vector<uint8_t> mask(size_t(w) * size_t(h), 0);

  int64_t pen = origin.h;
  for (int16_t i = 0; i < count; ++i) {
    const int64_t glyphPen = pen;
    pen += text::Advance(st, bytes[i]);
    if (glyphPen + inkLeft >= x1) break;  // every later glyph lies further right
    if (pen + inkRight <= x0) continue;
    const text::Glyph& g = text::GlyphFor(st, bytes[i]);
    const int64_t gx = glyphPen + g.left, gy = baseline - g.top;
    if (g.width <= 0 || gx >= x1 || gx + g.width <= x0 || gy >= y1 || gy + g.height <= y0) continue;
    const int32_t sx0 = int32_t(std::max<int64_t>(0, x0 - gx)), sx1 = int32_t(std::min<int64_t>(g.width, x1 - gx));
    const int32_t sy0 = int32_t(std::max<int64_t>(0, y0 - gy)), sy1 = int32_t(std::min<int64_t>(g.height, y1 - gy));
    for (int32_t sy = sy0; sy < sy1; ++sy) {
      const uint8_t* src = &g.coverage[size_t(sy) * size_t(g.width)];
      uint8_t* dst = &mask[size_t(gy + sy - y0) * size_t(w)];
      for (int32_t sx = sx0; sx < sx1; ++sx) dst[size_t(gx + sx - x0)] |= src[sx];
    }
  }
  if (underlined) {
    const int64_t uy0 = std::max<int64_t>(y0, baseline + ulOffset);
    const int64_t uy1 = std::min<int64_t>(y1, baseline + ulOffset + ulThick);
    const int64_t ux0 = std::max<int64_t>(x0, origin.h), ux1 = std::min<int64_t>(x1, origin.h + width);
    for (int64_t y = uy0; y < uy1; ++y)
      for (int64_t x = ux0; x < ux1; ++x) mask[size_t(y - y0) * size_t(w) + size_t(x - x0)] = 255;
  }
  QDFillMask(p, mask.data(), w, h, w, int32_t(x0), int32_t(y0), QDInkForMode(p, p->txMode));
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
  const text::StrikeMetrics& m = text::Metrics(PortStrike(p));
  info->ascent = Clamp16(m.ascent);
  info->descent = Clamp16(m.descent);
  info->widMax = Clamp16(m.widMax);
  info->leading = Clamp16(m.leading);
}
