// Ports: the current port, offscreen and window ports, clip and visible regions,
// coordinate conversion, pen state and colours.
#include <algorithm>
#include <cstring>
#include <new>

#include "quickdraw/raster.h"

// In toolbox/picture; weak so that the port code links without the picture module.
QD_INTERNAL void QDPictureAbandonPort(GrafPort* p) __attribute__((weak));

namespace {

// Longest side of a port, checked before width and height are multiplied, so the pixel count
// cannot overflow. A side of 0 passes this limit.
constexpr int32_t kMaxSide = 16384;
// Either null or a port that passed QDValidPort in SetPort. The calls that act on the current port
// test it only for null, so DisposePort has to clear it.
GrafPort* gThePort = nullptr;

// Keeps the low 16 bits, so a coordinate past the range wraps round: 32767 + 1 becomes -32768.
int16_t Wrap(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

// n pixels of one colour (a port holds at most kMaxSide^2 = 2^28: an int32 count).
void FillPixels(uint32_t* d, size_t n, uint32_t v) { qd::FillRun(d, int32_t(n), v); }

// Shared by offscreen and window ports. Returns null when a side is negative or too long, or when
// memory runs out; the caller owns the result.
GrafPort* NewPort(const Rect& bounds, bool offscreen) {
  // Worked out in 32 bits: left -32768 and right 32767 give 65535, which the limit below then
  // rejects.
  int32_t w = int32_t(bounds.right) - bounds.left, h = int32_t(bounds.bottom) - bounds.top;
  if (w < 0 || h < 0 || w > kMaxSide || h > kMaxSide) return nullptr;
  GrafPort* p = new (std::nothrow) GrafPort();
  if (!p) return nullptr;
  try {
    // White, written when the pixels are first used: a window is often sized before
    // it is drawn, and a hidden dialog may never be.
    p->pixels.Assign(size_t(w) * size_t(h), 0x00FFFFFFu);
  } catch (const std::bad_alloc&) {
    delete p;
    return nullptr;
  }
  p->offscreen = offscreen;
  p->width = w;
  p->height = h;
  p->portRect = bounds;
  // An offscreen port is visible in full from the start. A window port gets its visible region
  // from TBSetPortVisRgn.
  if (offscreen) geom::SetRect(p->visRgn, geom::FromRect(bounds));
  // The clip starts wide open; QDEffectiveClip cuts it down to portRect.
  geom::SetRect(p->clipRgn, geom::IRect{geom::kCoordMin, geom::kCoordMin, geom::kCoordMax, geom::kCoordMax});
  return p;
}

void DisposePort(GrafPtr port) {
  GrafPort* p = QDValidPort(port);
  if (!p) return;
  // A recording left open on the port ends with it (the picture module frees its
  // recorder; the handle keeps the empty picture it was given).
  if (p->pictureState && QDPictureAbandonPort) QDPictureAbandonPort(p);
  // Must happen before the delete, or later drawing calls would find a non-null pointer to a freed
  // port.
  if (gThePort == p) gThePort = nullptr;
  p->magic = 0;
  delete p;
}

// Gives the region inside a handle, or null for a null handle or one with the wrong magic, so
// callers need a single test.
geom::Region* Rgn(RgnHandle h) { return h && h->magic == OpaqueRgnHandle::kMagic ? h : nullptr; }

// Copies the shape only; anything else the destination holds, such as a handle's magic, stays as
// it was. After copying into a port's visRgn or clipRgn, call QDInvalidateClip.
void CopyInto(const geom::Region& src, geom::Region& dst) {
  dst.bands = src.bands;
  dst.xs = src.xs;
  dst.bbox = src.bbox;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------------

GrafPort* QDCurrentPort() { return gThePort; }

GrafPort* QDValidPort(GrafPtr p) { return p && p->magic == GrafPort::kMagic ? p : nullptr; }

// The area drawing may touch: visRgn, clipRgn and portRect intersected, in local coordinates. The
// result is cached in the port and rebuilt only when cacheGen and clipGen differ, so code that
// changes any of the three must invalidate the clip. The reference points into the port and its
// contents change with the next rebuild.
const OpaqueRgnHandle& QDEffectiveClip(GrafPort* p) {
  if (p->cacheGen != p->clipGen) {
    if (geom::IsRect(p->visRgn) && geom::IsRect(p->clipRgn)) {
      // The common case (a window's whole content, a clip rectangle): the intersection
      // of three rectangles, without combining regions.
      if (geom::IsEmpty(p->visRgn) || geom::IsEmpty(p->clipRgn)) {
        geom::SetEmpty(p->effClip);
      } else {
        // The largest left and top and the smallest right and bottom win: horizontally, 0..100,
        // 50..200 and 0..80 give 50..80.
        const geom::IRect a = p->visRgn.bbox, b = p->clipRgn.bbox, c = geom::FromRect(p->portRect);
        geom::SetRect(p->effClip, geom::IRect{std::max({a.left, b.left, c.left}), std::max({a.top, b.top, c.top}),
                                              std::min({a.right, b.right, c.right}),
                                              std::min({a.bottom, b.bottom, c.bottom})});
      }
    } else {
      OpaqueRgnHandle bounds;
      geom::SetRect(bounds, geom::FromRect(p->portRect));
      geom::Combine(p->visRgn, p->clipRgn, geom::RgnOp::sect, p->effClip);
      // The second step uses effClip as both source and destination, so Combine has to accept
      // that.
      geom::Combine(p->effClip, bounds, geom::RgnOp::sect, p->effClip);
    }
    p->effClipRect = geom::IsRect(p->effClip);
    p->effBox = p->effClip.bbox;
    // Marked current last: an exception while building leaves the cache stale, and the next call
    // builds it again.
    p->cacheGen = p->clipGen;
  }
  return p->effClip;
}

uint32_t QDPixel(const RGBColor& c) { return qd::Pixel(c); }

// Multiplying by 0x101 repeats the byte, so the full 16-bit range is reached: 0x80 becomes 0x8080
// and 0xFF becomes 0xFFFF. The top byte of the pixel is ignored.
RGBColor QDColor(uint32_t px) {
  return RGBColor{uint16_t(((px >> 16) & 0xFF) * 0x101), uint16_t(((px >> 8) & 0xFF) * 0x101),
                  uint16_t((px & 0xFF) * 0x101)};
}

// ---------------------------------------------------------------------------------
// Current port, port records
// ---------------------------------------------------------------------------------

TB_API void GetPort(GrafPtr* port) {
  if (port) *port = gThePort;
}

// An invalid port does not leave the previous one in place: the current port becomes null, and pen
// and colour setters then do nothing.
TB_API void SetPort(GrafPtr port) { gThePort = QDValidPort(port); }

TB_API GrafPtr GetQDGlobalsThePort(void) { return gThePort; }

// Unlike a window port, an offscreen port may not be empty. It keeps the origin of bounds, so its
// first pixel has the local coordinates bounds->left, bounds->top.
TB_API GrafPtr TBNewOffscreenPort(const Rect* bounds) {
  if (!bounds || EmptyRect(bounds)) return nullptr;
  return NewPort(*bounds, true);
}

TB_API void TBDisposeOffscreenPort(GrafPtr port) {
  // Each dispose call accepts only its own kind of port and ignores the other.
  if (GrafPort* p = QDValidPort(port); p && p->offscreen) DisposePort(p);
}

TB_API GrafPtr TBNewWindowPort(int16_t width, int16_t height) {
  if (width < 0 || height < 0) return nullptr;
  // Rect lists top, left, bottom, right, hence height before width. Zero sides are allowed here.
  return NewPort(Rect{0, 0, height, width}, false);
}

TB_API void TBDisposeWindowPort(GrafPtr port) {
  if (GrafPort* p = QDValidPort(port); p && !p->offscreen) DisposePort(p);
}

TB_API Boolean IsPortOffscreen(CGrafPtr port) {
  GrafPort* p = QDValidPort(port);
  return p && p->offscreen;
}

// Affects only the conversion between local and global points. The clip is kept in local
// coordinates and needs no invalidation.
TB_API void TBSetPortGlobalOrigin(GrafPtr port, Point globalTopLeft) {
  if (GrafPort* p = QDValidPort(port)) p->globalOrigin = globalTopLeft;
}

TB_API Point TBGetPortGlobalOrigin(GrafPtr port) {
  GrafPort* p = QDValidPort(port);
  return p ? p->globalOrigin : Point{0, 0};
}

// The region is in local coordinates, like portRect, and is copied, so the caller keeps its
// handle.
TB_API void TBSetPortVisRgn(GrafPtr port, RgnHandle visRgn) {
  GrafPort* p = QDValidPort(port);
  geom::Region* r = Rgn(visRgn);
  if (!p || !r) return;
  CopyInto(*r, p->visRgn);
  QDInvalidateClip(p);
}

// Keeps the top left corner of the picture and gives added area the background colour. The new
// buffer is completed before the port is touched, so a false return for a bad size or lack of
// memory leaves the port as it was. Pixel pointers obtained before a successful change of size
// must be fetched again.
TB_API Boolean TBResizePort(GrafPtr port, int16_t width, int16_t height) {
  GrafPort* p = QDValidPort(port);
  if (!p || width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return false;
  // The far edges are later narrowed to int16_t, so they are checked in 32 bits first.
  if (int32_t(p->portRect.top) + height > geom::kCoordMax || int32_t(p->portRect.left) + width > geom::kCoordMax)
    return false;
  if (width == p->width && height == p->height) return true;
  const uint32_t bk = QDPixel(p->rgbBkColor);
  // The part common to both sizes: going from 100 by 50 to 80 by 70 gives cw 80 and ch 50.
  const int32_t cw = std::min<int32_t>(width, p->width), ch = std::min<int32_t>(height, p->height);
  // Pixels not yet written stay so when the new ones are all one colour: the old
  // colour where the old pixels fit, the background elsewhere.
  uint32_t unfilled = 0;
  const bool wasUnfilled = p->pixels.Unfilled(&unfilled);
  // In that example grows is true, because 70 exceeds 50. kept is false when the old or new size
  // has a zero side, and then the old colour no longer matters.
  const bool grows = width > cw || height > ch, kept = cw > 0 && ch > 0;
  qd::PixelBuffer px;
  try {
    // A one-colour white port widened with a red background needs two colours, so it takes a real
    // buffer; shrinking it, or widening it with a white background, does not.
    if (wasUnfilled && (!grows || !kept || unfilled == bk))
      px.Assign(size_t(width) * size_t(height), !grows || kept ? unfilled : bk);
    else
      px.Allocate(size_t(width) * size_t(height));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!px.Unfilled(nullptr) && !px.empty()) {
    // Each pixel written once: the old pixels where they fit, the background elsewhere.
    const uint32_t* old = wasUnfilled ? nullptr : p->pixels.data();
    uint32_t* dst = px.data();
    for (int32_t y = 0; y < ch; ++y) {
      // Rows are handled one by one because their length changes: going from 100 to 80 wide, row 2
      // moves from index 200 to 160.
      uint32_t* row = dst + size_t(y) * size_t(width);
      if (old)
        std::memcpy(row, old + size_t(y) * p->width, size_t(cw) * sizeof(uint32_t));
      else
        FillPixels(row, size_t(cw), unfilled);
      if (width > cw) FillPixels(row + cw, size_t(width - cw), bk);
    }
    // Rows below the old picture, filled in one run: for 80 by 70 with ch 50 it starts at index
    // 4000 and covers 1600 pixels.
    if (height > ch) FillPixels(dst + size_t(ch) * size_t(width), size_t(height - ch) * size_t(width), bk);
  }
  p->pixels.swap(px);
  p->width = width;
  p->height = height;
  p->portRect.bottom = int16_t(p->portRect.top + height);
  p->portRect.right = int16_t(p->portRect.left + width);
  // A window's visible region is left to whoever set it; the effective clip still stops at the new
  // portRect.
  if (p->offscreen) geom::SetRect(p->visRgn, geom::FromRect(p->portRect));
  QDInvalidateClip(p);
  return true;
}

// Rows follow each other without padding, so column x of row y, counted from the port's top left
// corner, is at y * rowPixels + x. An invalid port gives null and zero sizes; an empty one gives
// null with its real sizes. The pointer lasts until the port is resized or disposed.
TB_API uint32_t* TBGetPortPixels(GrafPtr port, int32_t* width, int32_t* height, int32_t* rowPixels) {
  GrafPort* p = QDValidPort(port);
  if (width) *width = p ? p->width : 0;
  if (height) *height = p ? p->height : 0;
  if (rowPixels) *rowPixels = p ? p->width : 0;
  return p && !p->pixels.empty() ? p->pixels.data() : nullptr;
}

// Takes local coordinates: with portRect.left at 10, h 12 reads column 2. The clip plays no part,
// and a point outside the port or an invalid port gives 0xFFFFFFFF.
TB_API uint32_t TBGetPixel(GrafPtr port, int16_t h, int16_t v) {
  GrafPort* p = QDValidPort(port);
  if (!p) return 0xFFFFFFFFu;
  int32_t x = int32_t(h) - p->portRect.left, y = int32_t(v) - p->portRect.top;
  if (x < 0 || y < 0 || x >= p->width || y >= p->height) return 0xFFFFFFFFu;
  // Answers from the single colour, so that reading does not cause the pixels to be written.
  if (uint32_t colour; p->pixels.Unfilled(&colour)) return colour;
  return p->pixels[size_t(y) * p->width + x];
}

TB_API uint32_t TBPixelFromRGB(const RGBColor* color) { return color ? QDPixel(*color) : 0; }

TB_API void TBRGBFromPixel(uint32_t pixel, RGBColor* color) {
  if (color) *color = QDColor(pixel);
}

// ---------------------------------------------------------------------------------
// Bounds, regions, coordinates
// ---------------------------------------------------------------------------------

TB_API Rect* GetPortBounds(CGrafPtr port, Rect* rect) {
  if (!rect) return rect;
  GrafPort* p = QDValidPort(port);
  *rect = p ? p->portRect : Rect{0, 0, 0, 0};
  return rect;
}

// Fills the caller's region and returns the same handle. If the port or handle is invalid, the
// region keeps its old contents, so the return value does not show success.
TB_API RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle visRgn) {
  GrafPort* p = QDValidPort(port);
  if (geom::Region* r = Rgn(visRgn); p && r) CopyInto(p->visRgn, *r);
  return visRgn;
}

TB_API RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle clipRgn) {
  GrafPort* p = QDValidPort(port);
  if (geom::Region* r = Rgn(clipRgn); p && r) CopyInto(p->clipRgn, *r);
  return clipRgn;
}

// Copies the region, so later changes to the caller's handle do not reach the port.
TB_API void SetPortClipRegion(CGrafPtr port, RgnHandle clipRgn) {
  GrafPort* p = QDValidPort(port);
  geom::Region* r = Rgn(clipRgn);
  if (!p || !r) return;
  CopyInto(*r, p->clipRgn);
  QDInvalidateClip(p);
}

TB_API void ClipRect(const Rect* r) {
  GrafPort* p = gThePort;
  if (!p || !r) return;
  const geom::IRect box = geom::FromRect(*r);
  const geom::IRect& now = p->clipRgn.bbox;
  // The clip it already is (panels and text boxes set theirs again and again): the
  // effective clip stays valid.
  if (!box.empty() && geom::IsRect(p->clipRgn) && !geom::IsEmpty(p->clipRgn) && now.left == box.left &&
      now.top == box.top && now.right == box.right && now.bottom == box.bottom)
    return;
  geom::SetRect(p->clipRgn, box);
  QDInvalidateClip(p);
}

// Without a current port this does nothing, since QDValidPort turns null away.
TB_API void GetClip(RgnHandle rgn) { GetPortClipRegion(gThePort, rgn); }

TB_API void SetClip(RgnHandle rgn) { SetPortClipRegion(gThePort, rgn); }

// With portRect.left 10 and globalOrigin.h 100, a local h of 15 becomes 105, and GlobalToLocal
// turns it back into 15. Both wrap at 16 bits, so the round trip holds even past the range.
TB_API void LocalToGlobal(Point* pt) {
  GrafPort* p = gThePort;
  if (!p || !pt) return;
  pt->h = Wrap(pt->h - p->portRect.left + p->globalOrigin.h);
  pt->v = Wrap(pt->v - p->portRect.top + p->globalOrigin.v);
}

TB_API void GlobalToLocal(Point* pt) {
  GrafPort* p = gThePort;
  if (!p || !pt) return;
  pt->h = Wrap(pt->h - p->globalOrigin.h + p->portRect.left);
  pt->v = Wrap(pt->v - p->globalOrigin.v + p->portRect.top);
}

// Renumbers local coordinates without moving pixels. visRgn shifts along with portRect, while
// clipRgn and the pen keep their numbers: after moving the origin from 0 to 50 on a port 100 wide,
// a clip of 0..100 covers only the first 50 columns.
TB_API void SetOrigin(int16_t h, int16_t v) {
  GrafPort* p = gThePort;
  if (!p) return;
  // Taken before portRect is replaced, because visRgn must move by the same distance.
  int32_t dh = int32_t(h) - p->portRect.left, dv = int32_t(v) - p->portRect.top;
  // An origin that would push the far edges past the coordinate limit is ignored, with nothing
  // changed.
  if (int32_t(h) + p->width > geom::kCoordMax || int32_t(v) + p->height > geom::kCoordMax) return;
  p->portRect = Rect{v, h, int16_t(v + p->height), int16_t(h + p->width)};
  geom::Offset(p->visRgn, dh, dv);
  QDInvalidateClip(p);
}

// ---------------------------------------------------------------------------------
// Pen
// ---------------------------------------------------------------------------------

TB_API void MoveTo(int16_t h, int16_t v) {
  if (GrafPort* p = gThePort) p->pnLoc = Point{v, h};
}

TB_API void Move(int16_t dh, int16_t dv) {
  if (GrafPort* p = gThePort) p->pnLoc = Point{Wrap(p->pnLoc.v + dv), Wrap(p->pnLoc.h + dh)};
}

TB_API void LineTo(int16_t h, int16_t v) {
  GrafPort* p = gThePort;
  if (!p) return;
  Point from = p->pnLoc, to{v, h};
  QDLinePrimitive(p, from, to);
  // The pen ends at the target whatever the primitive draws, so a chain of LineTo calls stays
  // connected.
  p->pnLoc = to;
}

// Hands the points straight to the path primitive; unlike LineTo, it does not set pnLoc itself.
TB_API void TBLineToPoints(const Point* points, int32_t count) {
  if (GrafPort* p = gThePort) QDPathPrimitive(p, points, count);
}

TB_API void Line(int16_t dh, int16_t dv) {
  GrafPort* p = gThePort;
  if (!p) return;
  LineTo(Wrap(p->pnLoc.h + dh), Wrap(p->pnLoc.v + dv));
}

TB_API void PenSize(int16_t width, int16_t height) {
  if (GrafPort* p = gThePort) p->pnSize = Point{height, width};
}

TB_API void PenMode(int16_t mode) {
  if (GrafPort* p = gThePort) p->pnMode = mode;
}

TB_API void PenPat(const Pattern* pat) {
  if (GrafPort* p = gThePort; p && pat) p->pnPat = *pat;
}

// Resets size, mode and pattern only; location, visibility count and colours stay.
TB_API void PenNormal(void) {
  GrafPort* p = gThePort;
  if (!p) return;
  p->pnSize = Point{1, 1};
  p->pnMode = patCopy;
  std::memset(p->pnPat.pat, 0xFF, sizeof p->pnPat.pat);
}

TB_API void GetPen(Point* pt) {
  if (GrafPort* p = gThePort; p && pt) *pt = p->pnLoc;
}

// The visibility count and colours are not part of the saved state, so HidePen and ShowPen calls
// made before SetPenState keep their effect.
TB_API void GetPenState(PenState* s) {
  GrafPort* p = gThePort;
  if (!p || !s) return;
  s->pnLoc = p->pnLoc;
  s->pnSize = p->pnSize;
  s->pnMode = p->pnMode;
  s->pnPat = p->pnPat;
}

TB_API void SetPenState(const PenState* s) {
  GrafPort* p = gThePort;
  if (!p || !s) return;
  p->pnLoc = s->pnLoc;
  p->pnSize = s->pnSize;
  p->pnMode = s->pnMode;
  p->pnPat = s->pnPat;
}

// A counter, not a flag: two HidePen calls need two ShowPen calls to undo them. Both stop at the
// int16_t limits instead of wrapping.
TB_API void HidePen(void) {
  if (GrafPort* p = gThePort; p && p->pnVis > INT16_MIN) --p->pnVis;
}

TB_API void ShowPen(void) {
  if (GrafPort* p = gThePort; p && p->pnVis < INT16_MAX) ++p->pnVis;
}

TB_API Point* GetPortPenSize(CGrafPtr port, Point* penSize) {
  GrafPort* p = QDValidPort(port);
  if (penSize) *penSize = p ? p->pnSize : Point{0, 0};
  return penSize;
}

// An invalid port reports patCopy, the mode PenNormal sets.
TB_API int32_t GetPortPenMode(CGrafPtr port) {
  GrafPort* p = QDValidPort(port);
  return p ? p->pnMode : int16_t(patCopy);
}

TB_API Point* GetPortPenLocation(CGrafPtr port, Point* penLocation) {
  GrafPort* p = QDValidPort(port);
  if (penLocation) *penLocation = p ? p->pnLoc : Point{0, 0};
  return penLocation;
}

TB_API int16_t GetPortPenVisibility(CGrafPtr port) {
  GrafPort* p = QDValidPort(port);
  return p ? p->pnVis : 0;
}

// ---------------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------------

namespace {
// The classic eight colours as pure RGB primaries, which is what a user expects of
// "red" on a direct-colour screen.
RGBColor ClassicColor(int32_t c) {
  switch (c) {
    case whiteColor: return RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    case yellowColor: return RGBColor{0xFFFF, 0xFFFF, 0};
    case magentaColor: return RGBColor{0xFFFF, 0, 0xFFFF};
    case redColor: return RGBColor{0xFFFF, 0, 0};
    case cyanColor: return RGBColor{0, 0xFFFF, 0xFFFF};
    case greenColor: return RGBColor{0, 0xFFFF, 0};
    case blueColor: return RGBColor{0, 0, 0xFFFF};
    // Shares its result with every unrecognised value, so an unknown colour constant draws black.
    case blackColor:
    default: return RGBColor{0, 0, 0};
  }
}
}  // namespace

// The constant is turned into RGB at once, so GetForeColor returns the RGB value.
TB_API void ForeColor(int32_t color) {
  if (GrafPort* p = gThePort) p->rgbFgColor = ClassicColor(color);
}

// Also the colour TBResizePort gives to added area. Existing pixels are not repainted.
TB_API void BackColor(int32_t color) {
  if (GrafPort* p = gThePort) p->rgbBkColor = ClassicColor(color);
}

TB_API void RGBForeColor(const RGBColor* color) {
  if (GrafPort* p = gThePort; p && color) p->rgbFgColor = *color;
}

TB_API void RGBBackColor(const RGBColor* color) {
  if (GrafPort* p = gThePort; p && color) p->rgbBkColor = *color;
}

TB_API void GetForeColor(RGBColor* color) {
  if (!color) return;
  GrafPort* p = gThePort;
  *color = p ? p->rgbFgColor : RGBColor{0, 0, 0};
}

// Without a current port the answer is white, where GetForeColor gives black.
TB_API void GetBackColor(RGBColor* color) {
  if (!color) return;
  GrafPort* p = gThePort;
  *color = p ? p->rgbBkColor : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
}
