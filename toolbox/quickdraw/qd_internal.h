// QuickDraw stand-in, internal interface shared by the toolbox modules: the GrafPort
// record, the per-primitive bottleneck with its recording and observation hooks, and the
// raster core that paints spans, masks and regions clipped like every other primitive.
//
// Every drawing call goes through exactly one bottleneck entry (QDLinePrimitive,
// QDRectPrimitive, QDOvalPrimitive, QDRegionPrimitive, QDTextPrimitive, QDBitsPrimitive).
// Each entry, in this order:
//   1. hands the primitive to the port's picture recorder, if one is installed — even when
//      the pen is hidden, since OpenPicture hides it;
//   2. hands it to the port's observers and to the global observers (tests);
//   3. rasterises it, unless the pen is hidden (pnVis < 0).
// The recorder and observers see the port itself, so they read the pen, colours, text
// settings and clip in force for the primitive from it (a picture recorder compares them
// with what it last emitted and writes state opcodes before the primitive).
#pragma once
#include <toolbox/QDOffscreen.h>
#include <toolbox/Quickdraw.h>

#include "geom/region.h"
#include "quickdraw/pixel_buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

#define QD_INTERNAL __attribute__((visibility("default")))

enum class QDVerb : uint8_t { frame, paint, erase, invert, fill };

// Implemented by the picture module (recorder) and by tests (observers). Every method has
// an empty default so an implementation overrides only what it needs.
struct QDListener {
  virtual ~QDListener() = default;
  // A line from `from` to `to` (local coordinates) with the port's pen; Line(0,0) has
  // from == to.
  virtual void OnLine(GrafPort*, Point /*from*/, Point /*to*/) {}
  virtual void OnRect(GrafPort*, QDVerb, const Rect& /*r*/) {}
  virtual void OnOval(GrafPort*, QDVerb, const Rect& /*r*/) {}
  virtual void OnRegion(GrafPort*, QDVerb, RgnHandle /*rgn*/) {}
  // Text drawn at `origin` (baseline start) with the port's text settings.
  virtual void OnText(GrafPort*, const unsigned char* /*bytes*/, int16_t /*count*/, Point /*origin*/) {}
  // Bits: srcRect of a 0x00RRGGBB image scaled into dstRect with `mode`, masked by maskRgn
  // (NULL for none).
  virtual void OnBits(GrafPort*, const uint32_t* /*pixels*/, int32_t /*width*/, int32_t /*height*/,
                    int32_t /*rowPixels*/, const Rect& /*srcRect*/, const Rect& /*dstRect*/, int16_t /*mode*/,
                    RgnHandle /*maskRgn*/) {}
};

struct GrafPort {
  static constexpr uint32_t kMagic = 0x47524146;  // 'GRAF'
  uint32_t magic = kMagic;
  bool offscreen = true;

  // Pixels: 0x00RRGGBB, buffer pixel (0,0) = top-left of portRect.
  qd::PixelBuffer pixels;
  int32_t width = 0, height = 0;  // = portRect's size

  Rect portRect{0, 0, 0, 0};     // port bounds, local coordinates
  Point globalOrigin{0, 0};        // global coordinates of portRect's top-left
  OpaqueRgnHandle visRgn;          // local coordinates
  OpaqueRgnHandle clipRgn;         // local coordinates

  // Pen.
  Point pnLoc{0, 0};
  Point pnSize{1, 1};
  int16_t pnMode = patCopy;
  int16_t pnVis = 0;  // visible when >= 0
  Pattern pnPat{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

  // Colours.
  RGBColor rgbFgColor{0, 0, 0};
  RGBColor rgbBkColor{0xFFFF, 0xFFFF, 0xFFFF};

  // Text settings (the text module owns their meaning).
  int16_t txFont = 0;
  int16_t txSize = 0;
  Style txFace = 0;
  int16_t txMode = srcOr;

  // Picture recording: the picture module installs its recorder (a QDListener) here and
  // keeps its own state behind pictureState.
  QDListener* pictureRecorder = nullptr;
  void* pictureState = nullptr;
  // Observers of this port (tests); not owned.
  std::vector<QDListener*> observers;

  // Cache of visRgn ∩ clipRgn ∩ portRect, rebuilt when clipGen != cacheGen.
  uint32_t clipGen = 1;
  uint32_t cacheGen = 0;
  OpaqueRgnHandle effClip;
  bool effClipRect = true;  // effClip is empty or one rectangle
  geom::IRect effBox{0, 0, 0, 0};
};

// ---------------------------------------------------------------------------------
// Port helpers
// ---------------------------------------------------------------------------------

// The current port (may be NULL); drawing calls do nothing without one.
QD_INTERNAL GrafPort* QDCurrentPort();
// NULL unless p is a live port record.
QD_INTERNAL GrafPort* QDValidPort(GrafPtr p);
// Call after changing visRgn, clipRgn or portRect directly.
inline void QDInvalidateClip(GrafPort* p) { ++p->clipGen; }
// visRgn ∩ clipRgn ∩ port bounds (local coordinates).
QD_INTERNAL const OpaqueRgnHandle& QDEffectiveClip(GrafPort* p);
QD_INTERNAL uint32_t QDPixel(const RGBColor& c);
QD_INTERNAL RGBColor QDColor(uint32_t pixel);

QD_INTERNAL void QDAddGlobalObserver(QDListener* l);
QD_INTERNAL void QDRemoveGlobalObserver(QDListener* l);
QD_INTERNAL void QDAddObserver(GrafPort* p, QDListener* l);
QD_INTERNAL void QDRemoveObserver(GrafPort* p, QDListener* l);

// ---------------------------------------------------------------------------------
// The bottleneck: one entry per primitive (all coordinates local).
// ---------------------------------------------------------------------------------

// True while a picture recorder, a port observer or a global observer would be told of
// the port's primitives: drawing that skips or merges primitives must not, then.
QD_INTERNAL bool QDIsObserved(const GrafPort* p);
QD_INTERNAL void QDLinePrimitive(GrafPort* p, Point from, Point to);
// The lines from the pen through points[0 .. count - 1], the pen left at the last: to a
// recorder and observers each line is a QDLinePrimitive, as a LineTo per point gives.
QD_INTERNAL void QDPathPrimitive(GrafPort* p, const Point* points, int32_t count);
QD_INTERNAL void QDRectPrimitive(GrafPort* p, QDVerb verb, const Rect& r);
QD_INTERNAL void QDOvalPrimitive(GrafPort* p, QDVerb verb, const Rect& r);
QD_INTERNAL void QDRegionPrimitive(GrafPort* p, QDVerb verb, RgnHandle rgn);

// Text: the text module lays the string out and paints it through `painter`, which the
// bottleneck calls (step 3) only when the pen is visible. The painter paints glyph masks
// with QDFillMask and the ink of QDInkForMode(port, port->txMode).
struct QDTextPainter {
  virtual ~QDTextPainter() = default;
  virtual void Paint(GrafPort* port, const unsigned char* bytes, int16_t count, Point origin) const = 0;
};
QD_INTERNAL void QDTextPrimitive(GrafPort* p, const unsigned char* bytes, int16_t count, Point origin,
                                 const QDTextPainter& painter);

// Bits: nearest-neighbour scaling of srcRect (in image pixel coordinates) into dstRect.
// Modes: srcCopy copies; srcOr and transparent copy pixels that differ from the background
// colour; srcBic paints the background where the source differs from it; srcXor XORs with
// (source XOR background); addMax/adMin per component; notSrc... invert the source first.
QD_INTERNAL void QDBitsPrimitive(GrafPort* p, const uint32_t* pixels, int32_t width, int32_t height,
                                 int32_t rowPixels, const Rect& srcRect, const Rect& dstRect, int16_t mode,
                                 RgnHandle maskRgn);

// ---------------------------------------------------------------------------------
// Raster core: spans, masks and regions in an ink, clipped to QDEffectiveClip and the
// buffer. These do not record or notify: call them from a primitive's painter only.
// ---------------------------------------------------------------------------------

enum class QDInkOp : uint8_t { none, copy, xorr, max, min };
struct QDInk {
  QDInkOp op = QDInkOp::none;
  uint32_t value = 0;  // colour for copy/max/min, key for xor
};
// The ink of a transfer mode with the port's colours (see the table in Quickdraw.h).
QD_INTERNAL QDInk QDInkForMode(const GrafPort* p, int16_t mode);
QD_INTERNAL QDInk QDEraseInk(const GrafPort* p);  // background colour, copy
QD_INTERNAL QDInk QDInvertInk();                  // XOR 0xFFFFFF

// One row interval [x0, x1) of row y, local coordinates.
struct QDSpan {
  int32_t y, x0, x1;
};
// Spans must not overlap one another (XOR would touch a pixel twice). Any order;
// increasing y is fastest for clip regions that are not rectangles.
QD_INTERNAL void QDFillSpans(GrafPort* p, const QDSpan* spans, size_t count, const QDInk& ink);
// A coverage mask (one byte a pixel, rowBytes a row) placed with its top-left at
// (left, top): pixels with coverage >= threshold are painted. Paint a whole string's
// mask in one call so that overlapping glyphs change each pixel once.
QD_INTERNAL void QDFillMask(GrafPort* p, const uint8_t* coverage, int32_t width, int32_t height,
                            int32_t rowBytes, int32_t left, int32_t top, const QDInk& ink,
                            uint8_t threshold = 128);
QD_INTERNAL void QDFillRegion(GrafPort* p, const OpaqueRgnHandle& rgn, const QDInk& ink);

// RAII saver of the current port.
class QDPortSaver {
 public:
  QDPortSaver() { GetPort(&saved_); }
  ~QDPortSaver() { SetPort(saved_); }
  QDPortSaver(const QDPortSaver&) = delete;
  QDPortSaver& operator=(const QDPortSaver&) = delete;

 private:
  GrafPtr saved_ = nullptr;
};
