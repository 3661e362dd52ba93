// Raster core: inks of the transfer modes and the clipped fills (spans, masks, regions,
// rectangles, scaled bits).
#include "quickdraw/raster.h"

#include <vector>

using qd::SpanSink;

// Turns inks and shapes into clipped pixel writes on a port. The fill calls each build one
// SpanSink, which takes the effective clip and its box when constructed, stop if it is idle, and
// then feed it spans or rectangles. Scaled bits bypass the sink because their colour changes from
// pixel to pixel; they first cut the destination down to a region inside the clip, then write
// straight to the buffer.
QDInk QDInkForMode(const GrafPort* p, int16_t mode) { return qd::InkForMode(p, mode); }

QDInk QDEraseInk(const GrafPort* p) { return QDInk{QDInkOp::copy, QDPixel(p->rgbBkColor)}; }

QDInk QDInvertInk() { return QDInk{QDInkOp::xorr, 0xFFFFFF}; }

void QDFillSpans(GrafPort* p, const QDSpan* spans, size_t count, const QDInk& ink) {
  if (!p || !spans) return;
  SpanSink sink(p, ink);
  if (sink.Idle()) return;
  for (size_t i = 0; i < count; ++i) sink.Span(spans[i].y, spans[i].x0, spans[i].x1);
}

void QDFillMask(GrafPort* p, const uint8_t* coverage, int32_t width, int32_t height, int32_t rowBytes, int32_t left,
                int32_t top, const QDInk& ink, uint8_t threshold) {
  if (!p || !coverage || width <= 0 || height <= 0 || rowBytes < width) return;
  SpanSink sink(p, ink);
  if (sink.Idle()) return;
  const geom::IRect& box = sink.Box();
  // Only the rows and columns that can reach the clip are scanned.
  int32_t r0 = std::max<int32_t>(0, box.top - top), r1 = std::min<int32_t>(height, box.bottom - top);
  int32_t c0 = std::max<int32_t>(0, box.left - left), c1 = std::min<int32_t>(width, box.right - left);
  // With a threshold of 0 even uncovered pixels would pass the test below; 1 keeps zero coverage
  // unpainted.
  if (threshold == 0) threshold = 1;
  for (int32_t r = r0; r < r1; ++r) {
    const uint8_t* row = coverage + size_t(r) * rowBytes;
    int32_t c = c0;
    // Each run of covered pixels becomes one span: coverage 0, 200, 200, 90 with threshold 128 and
    // left 10 gives [11, 13).
    while (c < c1) {
      while (c < c1 && row[c] < threshold) ++c;
      int32_t start = c;
      while (c < c1 && row[c] >= threshold) ++c;
      if (c > start) sink.Span(top + r, left + start, left + c);
    }
  }
}

void QDFillRegion(GrafPort* p, const OpaqueRgnHandle& rgn, const QDInk& ink) {
  if (!p || rgn.magic != OpaqueRgnHandle::kMagic) return;
  SpanSink sink(p, ink);
  if (sink.Idle()) return;
  const OpaqueRgnHandle& clip = QDEffectiveClip(p);
  // The sink clips to a rectangle by itself; any other clip is intersected once up front, so only
  // rectangles inside both regions are walked.
  if (p->effClipRect) {
    geom::ForEachRect(rgn, [&](int32_t t, int32_t b, int32_t l, int32_t r) { sink.Rect(t, b, l, r); });
    return;
  }
  OpaqueRgnHandle visible;
  geom::Combine(rgn, clip, geom::RgnOp::sect, visible);
  geom::ForEachRect(visible, [&](int32_t t, int32_t b, int32_t l, int32_t r) { sink.Rect(t, b, l, r); });
}

// ---------------------------------------------------------------------------------
// Bits
// ---------------------------------------------------------------------------------

namespace {

// Channels are compared in place, without shifting: 0x102030 and 0x300010 give 0x302030.
inline uint32_t MaxRGB(uint32_t a, uint32_t b) {
  return std::max(a & 0xFF0000, b & 0xFF0000) | std::max(a & 0xFF00, b & 0xFF00) | std::max(a & 0xFF, b & 0xFF);
}
inline uint32_t MinRGB(uint32_t a, uint32_t b) {
  return std::min(a & 0xFF0000, b & 0xFF0000) | std::min(a & 0xFF00, b & 0xFF00) | std::min(a & 0xFF, b & 0xFF);
}

}  // namespace

// Rasterises a bits primitive (called by QDBitsPrimitive after recording and observers).
void QDRasterBits(GrafPort* p, const uint32_t* pixels, int32_t width, int32_t height, int32_t rowPixels,
                  const Rect& srcRect, const Rect& dstRect, int16_t mode, const OpaqueRgnHandle* mask) {
  if (!pixels || width <= 0 || height <= 0 || rowPixels < width) return;
  const int32_t sw = int32_t(srcRect.right) - srcRect.left, sh = int32_t(srcRect.bottom) - srcRect.top;
  const int32_t dw = int32_t(dstRect.right) - dstRect.left, dh = int32_t(dstRect.bottom) - dstRect.top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  OpaqueRgnHandle area;
  geom::SetRect(area, geom::FromRect(dstRect));
  // The effective clip lies within the port bounds, so the destination pointer below needs no
  // bounds check.
  geom::Combine(area, QDEffectiveClip(p), geom::RgnOp::sect, area);
  if (mask) geom::Combine(area, *mask, geom::RgnOp::sect, area);
  if (geom::IsEmpty(area)) return;
  const uint32_t bg = QDPixel(p->rgbBkColor);
  // In modes 0 to 7, bit 2 inverts the source and the low two bits pick the operation: 5 is an
  // inverted srcOr. Other modes pass through unchanged, and those without a case below copy.
  const bool invert = mode >= 0 && mode < 8 && (mode & 4);
  const int16_t base = (mode >= 0 && mode < 8) ? int16_t(mode & 3) : mode;
  std::vector<int32_t> colMap;
  geom::ForEachRect(area, [&](int32_t t, int32_t b, int32_t l, int32_t r) {
    colMap.resize(size_t(r - l));
    // Offsets count from dstRect, not from the clipped piece, so clipping never shifts the image.
    // Scaling 2 columns to 4 maps them to 0, 0, 1, 1.
    for (int32_t x = l; x < r; ++x)  // nearest source column of the pixel's centre
      colMap[size_t(x - l)] = srcRect.left + int32_t((int64_t(2 * (x - dstRect.left) + 1) * sw) / (2 * int64_t(dw)));
    for (int32_t y = t; y < b; ++y) {
      int32_t sy = srcRect.top + int32_t((int64_t(2 * (y - dstRect.top) + 1) * sh) / (2 * int64_t(dh)));
      // srcRect may reach outside the image; destination pixels that map there keep their colour.
      if (sy < 0 || sy >= height) continue;
      const uint32_t* src = pixels + size_t(sy) * rowPixels;
      uint32_t* dst = p->pixels.data() + size_t(y - p->portRect.top) * p->width + (l - p->portRect.left);
      for (int32_t x = l; x < r; ++x, ++dst) {
        int32_t sx = colMap[size_t(x - l)];
        if (sx < 0 || sx >= width) continue;
        uint32_t s = src[sx] & 0xFFFFFF;
        if (invert) s = ~s & 0xFFFFFF;
        switch (base) {
          case srcOr:
          case transparent:
            if (s != bg) *dst = s;
            break;
          // A source pixel equal to the background gives key 0 and changes nothing.
          case srcXor: *dst ^= (s ^ bg); break;
          case srcBic:
            if (s != bg) *dst = bg;
            break;
          case addMax: *dst = MaxRGB(*dst, s); break;
          case adMin: *dst = MinRGB(*dst, s); break;
          default: *dst = s; break;
        }
      }
    }
  });
}
