// The per-primitive bottleneck (record, observe, rasterise) and the shape rasterisers:
// lines as the union of pen rectangles, rectangles, ovals and regions, each turned into
// disjoint row spans so that every pixel is changed once per primitive.
#include <cstdlib>
#include <vector>

#include "quickdraw/lines.h"
#include "quickdraw/raster.h"

using geom::IRect;
using qd::SpanSink;

namespace {
// The line rasteriser with SSE2 stores where the processor has them, chosen once. A build
// for SSE2 (the default one) needs no check: its other code uses SSE2 anyway, and asking
// the processor (cpuid) traps to the hypervisor in a virtual machine, at every start.
using LineFn = void (*)(GrafPort*, Point, Point, const QDInk&);
LineFn ChooseLineRasteriser() {
#if defined(__SSE2__)
  return qd::RasterLineSSE2;
#else
#if defined(__i386__) || defined(__x86_64__)
  __builtin_cpu_init();  // static constructors may run before libgcc's own
  if (__builtin_cpu_supports("sse2")) return qd::RasterLineSSE2;
#endif
  return qd::RasterLineBase;
#endif
}
const LineFn RasterLine = ChooseLineRasteriser();

using PathFn = void (*)(GrafPort*, Point, const Point*, int32_t, const QDInk&);
PathFn ChoosePathRasteriser() {
  return RasterLine == qd::RasterLineSSE2 ? qd::RasterPathLineSSE2 : qd::RasterPathLineBase;
}
const PathFn RasterPath = ChoosePathRasteriser();
}  // namespace

void QDRasterBits(GrafPort* p, const uint32_t* pixels, int32_t width, int32_t height, int32_t rowPixels,
                  const Rect& srcRect, const Rect& dstRect, int16_t mode, const OpaqueRgnHandle* mask);

namespace {

std::vector<QDListener*> gObservers;

template <class F>
void Notify(GrafPort* p, F&& f) {
  if (p->pictureRecorder) f(p->pictureRecorder);
  // Index loops: an observer may remove itself while being told.
  for (size_t i = 0; i < p->observers.size(); ++i) f(p->observers[i]);
  for (size_t i = 0; i < gObservers.size(); ++i) f(gObservers[i]);
}

// ---------------------------------------------------------------------------------
// Rectangles and ovals
// ---------------------------------------------------------------------------------

void RasterRect(GrafPort* p, QDVerb verb, IRect r, const QDInk& ink) {
  if (r.empty()) return;
  SpanSink sink(p, ink);
  if (sink.Idle()) return;
  if (verb != QDVerb::frame) {
    sink.Rect(r.top, r.bottom, r.left, r.right);
    return;
  }
  const int32_t w = p->pnSize.h, h = p->pnSize.v;
  if (w <= 0 || h <= 0) return;
  if (int64_t(r.right) - r.left <= 2 * int64_t(w) || int64_t(r.bottom) - r.top <= 2 * int64_t(h)) {
    sink.Rect(r.top, r.bottom, r.left, r.right);
    return;
  }
  sink.Rect(r.top, r.top + h, r.left, r.right);
  const IRect& c = sink.Box();
  for (int32_t y = std::max(r.top + h, c.top), e = std::min(r.bottom - h, c.bottom); y < e; ++y) {
    sink.Span(y, r.left, r.left + w);
    sink.Span(y, r.right - w, r.right);
  }
  sink.Rect(r.bottom - h, r.bottom, r.left, r.right);
}

uint32_t ISqrt(uint32_t q) {
  uint32_t s = uint32_t(__builtin_sqrt(double(q)));
  while (uint64_t(s) * s > q) --s;
  while (uint64_t(s + 1) * (s + 1) <= q) ++s;
  return s;
}

// Row y of the oval inscribed in r: the pixels whose centres (x + 1/2, y + 1/2) satisfy
// ((x + 1/2 - cx) / (W/2))^2 + ((y + 1/2 - cy) / (H/2))^2 <= 1. In doubled coordinates
// X = 2x + 1 - (2 left + W), Y likewise: X^2 H^2 <= W^2 (H^2 - Y^2), exact in 64 bits
// for any 16-bit rectangle. So that an oval always touches the four sides of its
// rectangle, as one expects of an inscribed oval even when it is very thin, the middle
// row(s) span the whole width and a row left without pixel keeps its middle pixel(s).
void OvalRow(const IRect& r, int32_t y, int32_t* x0, int32_t* x1) {
  const int64_t W = int64_t(r.right) - r.left, H = int64_t(r.bottom) - r.top;
  const int64_t Y = 2 * int64_t(y) + 1 - (2 * int64_t(r.top) + H);
  const int64_t c2 = 2 * int64_t(r.left) + W;
  if (Y >= -1 && Y <= 1) {  // the middle row(s)
    *x0 = r.left;
    *x1 = r.right;
    return;
  }
  const uint64_t h2 = uint64_t(H * H), y2 = uint64_t(Y * Y);
  const uint64_t rhs = uint64_t(W * W) * (h2 - y2);  // < 2^64; y2 < h2 inside the rectangle
  uint32_t xm = ISqrt(uint32_t(rhs / h2));          // X^2 <= rhs / H^2, and rhs / H^2 <= W^2 < 2^32
  // X has the parity of W + 1; the smallest X of that parity is the middle pixel(s).
  const uint32_t parity = uint32_t((W + 1) & 1);
  if ((xm & 1) != parity) xm = xm == 0 ? parity : xm - 1;
  *x0 = int32_t((c2 - 1 - int64_t(xm)) / 2);
  *x1 = int32_t((c2 - 1 + int64_t(xm)) / 2 + 1);
}

void RasterOval(GrafPort* p, QDVerb verb, IRect r, const QDInk& ink) {
  if (r.empty()) return;
  SpanSink sink(p, ink);
  if (sink.Idle()) return;
  const IRect& c = sink.Box();
  const int32_t yStart = std::max(r.top, c.top), yEnd = std::min(r.bottom, c.bottom);
  IRect inner{0, 0, 0, 0};
  if (verb == QDVerb::frame) {
    const int32_t w = p->pnSize.h, h = p->pnSize.v;
    if (w <= 0 || h <= 0) return;
    inner = IRect{r.left + w, r.top + h, r.right - w, r.bottom - h};
  }
  for (int32_t y = yStart; y < yEnd; ++y) {
    int32_t a, b;
    OvalRow(r, y, &a, &b);
    int32_t ia, ib;
    if (!inner.empty() && y >= inner.top && y < inner.bottom) {
      OvalRow(inner, y, &ia, &ib);
      sink.Span(y, a, ia);
      sink.Span(y, ib, b);
    } else {
      sink.Span(y, a, b);
    }
  }
}

void RasterRegion(GrafPort* p, QDVerb verb, const OpaqueRgnHandle& rgn, const QDInk& ink) {
  if (verb != QDVerb::frame) {
    QDFillRegion(p, rgn, ink);
    return;
  }
  const int32_t w = p->pnSize.h, h = p->pnSize.v;
  if (w <= 0 || h <= 0) return;
  OpaqueRgnHandle inner = rgn, frame;
  geom::Inset(inner, w, h);
  geom::Combine(rgn, inner, geom::RgnOp::diff, frame);
  QDFillRegion(p, frame, ink);
}

QDInk VerbInk(const GrafPort* p, QDVerb verb) {
  switch (verb) {
    case QDVerb::erase: return QDEraseInk(p);
    case QDVerb::invert: return QDInvertInk();
    default: return qd::InkForMode(p, p->pnMode);
  }
}

geom::Region* Rgn(RgnHandle h) { return h && h->magic == OpaqueRgnHandle::kMagic ? h : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------------
// Observers
// ---------------------------------------------------------------------------------

void QDAddGlobalObserver(QDListener* l) {
  if (l) gObservers.push_back(l);
}

void QDRemoveGlobalObserver(QDListener* l) { std::erase(gObservers, l); }

void QDAddObserver(GrafPort* p, QDListener* l) {
  if (p && l) p->observers.push_back(l);
}

void QDRemoveObserver(GrafPort* p, QDListener* l) {
  if (p) std::erase(p->observers, l);
}

// ---------------------------------------------------------------------------------
// The bottleneck
// ---------------------------------------------------------------------------------

void QDLinePrimitive(GrafPort* p, Point from, Point to) {
  if (!QDValidPort(p)) return;
  Notify(p, [&](QDListener* l) { l->OnLine(p, from, to); });
  if (p->pnVis >= 0) RasterLine(p, from, to, qd::InkForMode(p, p->pnMode));
}

bool QDIsObserved(const GrafPort* p) { return p->pictureRecorder || !p->observers.empty() || !gObservers.empty(); }

void QDPathPrimitive(GrafPort* p, const Point* points, int32_t count) {
  if (!QDValidPort(p) || !points || count <= 0) return;
  if (QDIsObserved(p)) {
    // Recorded or observed: each line is told as LineTo tells it, the pen moving on
    // before the next (a listener may read it).
    for (int32_t i = 0; i < count; ++i) {
      QDLinePrimitive(p, p->pnLoc, points[i]);
      p->pnLoc = points[i];
    }
    return;
  }
  if (p->pnVis >= 0) RasterPath(p, p->pnLoc, points, count, qd::InkForMode(p, p->pnMode));
  p->pnLoc = points[count - 1];
}

TB_API Boolean TBLinesPaintAsUnion(void) {
  GrafPort* p = QDValidPort(QDCurrentPort());
  if (!p || QDIsObserved(p) || p->pnVis < 0) return false;
  return qd::InkForMode(p, p->pnMode).op != QDInkOp::xorr;
}

void QDRectPrimitive(GrafPort* p, QDVerb verb, const Rect& r) {
  if (!QDValidPort(p)) return;
  Notify(p, [&](QDListener* l) { l->OnRect(p, verb, r); });
  if (p->pnVis >= 0) RasterRect(p, verb, geom::FromRect(r), VerbInk(p, verb));
}

void QDOvalPrimitive(GrafPort* p, QDVerb verb, const Rect& r) {
  if (!QDValidPort(p)) return;
  Notify(p, [&](QDListener* l) { l->OnOval(p, verb, r); });
  if (p->pnVis >= 0) RasterOval(p, verb, geom::FromRect(r), VerbInk(p, verb));
}

void QDRegionPrimitive(GrafPort* p, QDVerb verb, RgnHandle rgn) {
  geom::Region* r = Rgn(rgn);
  if (!QDValidPort(p) || !r) return;
  Notify(p, [&](QDListener* l) { l->OnRegion(p, verb, rgn); });
  if (p->pnVis >= 0) RasterRegion(p, verb, *r, VerbInk(p, verb));
}

void QDTextPrimitive(GrafPort* p, const unsigned char* bytes, int16_t count, Point origin,
                     const QDTextPainter& painter) {
  if (!QDValidPort(p) || !bytes || count <= 0) return;
  Notify(p, [&](QDListener* l) { l->OnText(p, bytes, count, origin); });
  if (p->pnVis >= 0) painter.Paint(p, bytes, count, origin);
}

void QDBitsPrimitive(GrafPort* p, const uint32_t* pixels, int32_t width, int32_t height, int32_t rowPixels,
                     const Rect& srcRect, const Rect& dstRect, int16_t mode, RgnHandle maskRgn) {
  if (!QDValidPort(p) || !pixels) return;
  geom::Region* mask = Rgn(maskRgn);
  Notify(p, [&](QDListener* l) { l->OnBits(p, pixels, width, height, rowPixels, srcRect, dstRect, mode, mask); });
  if (p->pnVis >= 0) QDRasterBits(p, pixels, width, height, rowPixels, srcRect, dstRect, mode, mask);
}

// ---------------------------------------------------------------------------------
// The public shape calls
// ---------------------------------------------------------------------------------

#define QD_SHAPE(name, prim, verb)            \
  TB_API void name(const Rect* r) {           \
    GrafPort* p = QDCurrentPort();            \
    if (p && r) prim(p, QDVerb::verb, *r);    \
  }
QD_SHAPE(FrameRect, QDRectPrimitive, frame)
QD_SHAPE(PaintRect, QDRectPrimitive, paint)
QD_SHAPE(EraseRect, QDRectPrimitive, erase)
QD_SHAPE(InvertRect, QDRectPrimitive, invert)
QD_SHAPE(FrameOval, QDOvalPrimitive, frame)
QD_SHAPE(PaintOval, QDOvalPrimitive, paint)
QD_SHAPE(EraseOval, QDOvalPrimitive, erase)
QD_SHAPE(InvertOval, QDOvalPrimitive, invert)
#undef QD_SHAPE

#define QD_RGN(name, verb)                                  \
  TB_API void name(RgnHandle rgn) {                         \
    GrafPort* p = QDCurrentPort();                          \
    if (p && rgn) QDRegionPrimitive(p, QDVerb::verb, rgn);  \
  }
QD_RGN(FrameRgn, frame)
QD_RGN(PaintRgn, paint)
QD_RGN(EraseRgn, erase)
QD_RGN(InvertRgn, invert)
#undef QD_RGN
