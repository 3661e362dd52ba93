// QuickDraw stand-in: points, rectangles, exact regions, graphics ports with a 32-bit
// RGB pixel buffer, the pen and its transfer modes, shapes, colours, text and pictures.
//
// Implemented in:
//   toolbox/geom       points, rectangles and regions (pure code)
//   toolbox/quickdraw  ports, pen, shapes, colours, the raster core, PNG export
//   toolbox/text       the text calls (FreeType)
//   toolbox/picture    the picture calls (PICT version 2 record and replay)
//
// Coordinates are 16-bit, as in QuickDraw. Sums and differences the calls form
// (OffsetRect, Line, ...) wrap in 16 bits as the original does; the raster works in
// 32 bits, so any 16-bit coordinate and any pen size is safe to draw.
#pragma once
#include <toolbox/MacTypes.h>

// ---------------------------------------------------------------------------------
// Records and constants
// ---------------------------------------------------------------------------------

struct Pattern {
  uint8_t pat[8];
};

// The pen of a port. pnSize.h is the width, pnSize.v the height. pnPat is kept for the
// layout of the classic record; the stand-in always draws with a solid pattern.
struct PenState {
  Point pnLoc;
  Point pnSize;
  int16_t pnMode;
  Pattern pnPat;
};

struct FontInfo {
  int16_t ascent;
  int16_t descent;
  int16_t widMax;
  int16_t leading;
};

typedef int16_t StyleParameter;

// Transfer modes. With the solid pattern of the stand-in (0x00RRGGBB pixels):
//   patCopy/srcCopy, patOr/srcOr   covered pixels take the foreground colour
//   patBic/srcBic                  covered pixels take the background colour
//   patXor/srcXor                  covered pixels are XORed with (foreground XOR background):
//                                  black on white inverts, a colour on the background shows as
//                                  itself, and drawing the same shape twice restores the pixels
//   notPat... / notSrc...          the pattern inverted: notPatCopy paints the background,
//                                  notPatBic paints the foreground, notPatOr/notPatXor change nothing
//   addMax                         each 8-bit component becomes max(destination, foreground)
//   adMin                          each 8-bit component becomes min(destination, foreground)
// Other arithmetic modes (blend, addPin, addOver, subPin, transparent, subOver, hilite) are
// drawn as patCopy.
enum : int16_t {
  srcCopy = 0,
  srcOr = 1,
  srcXor = 2,
  srcBic = 3,
  notSrcCopy = 4,
  notSrcOr = 5,
  notSrcXor = 6,
  notSrcBic = 7,
  patCopy = 8,
  patOr = 9,
  patXor = 10,
  patBic = 11,
  notPatCopy = 12,
  notPatOr = 13,
  notPatXor = 14,
  notPatBic = 15,
  blend = 32,
  addPin = 33,
  addOver = 34,
  subPin = 35,
  transparent = 36,
  addMax = 37,
  subOver = 38,
  adMin = 39,
  hilite = 50,
};

// Classic colour constants for ForeColor and BackColor.
enum : int32_t {
  whiteColor = 30,
  blackColor = 33,
  yellowColor = 69,
  magentaColor = 137,
  redColor = 205,
  cyanColor = 273,
  greenColor = 341,
  blueColor = 409,
};

// Text faces (TextFace takes a combination).
enum : uint8_t {
  normal = 0,
  bold = 1,
  italic = 2,
  underline = 4,
  outline = 8,
  shadow = 0x10,
  condense = 0x20,
  extend = 0x40,
};

// ---------------------------------------------------------------------------------
// Points and rectangles (toolbox/geom). A rectangle is empty when bottom <= top or
// right <= left.
// ---------------------------------------------------------------------------------

TB_API void SetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom);
TB_API void OffsetRect(Rect* r, int16_t dh, int16_t dv);
TB_API void InsetRect(Rect* r, int16_t dh, int16_t dv);
// The intersection; an empty result is set to (0,0,0,0) and gives false.
TB_API Boolean SectRect(const Rect* src1, const Rect* src2, Rect* dstRect);
// The smallest rectangle enclosing both (empty rectangles included, as in QuickDraw).
TB_API void UnionRect(const Rect* src1, const Rect* src2, Rect* dstRect);
// True when the pixel below and right of pt lies in r.
TB_API Boolean PtInRect(Point pt, const Rect* r);
TB_API Boolean EqualRect(const Rect* rect1, const Rect* rect2);
TB_API Boolean EmptyRect(const Rect* r);
TB_API void Pt2Rect(Point pt1, Point pt2, Rect* dstRect);
TB_API void SetPt(Point* pt, int16_t h, int16_t v);
TB_API void AddPt(Point src, Point* dst);
TB_API void SubPt(Point src, Point* dst);
TB_API Boolean EqualPt(Point pt1, Point pt2);

// ---------------------------------------------------------------------------------
// Regions (toolbox/geom): exact sets of pixels kept as y-bands of x-intervals.
// A RgnHandle is an opaque record, not a Memory Manager handle; it must be disposed of
// with DisposeRgn. Calls given a NULL region do nothing.
// ---------------------------------------------------------------------------------

TB_API RgnHandle NewRgn(void);
TB_API void DisposeRgn(RgnHandle rgn);
TB_API void CopyRgn(RgnHandle srcRgn, RgnHandle dstRgn);
TB_API void SetEmptyRgn(RgnHandle rgn);
TB_API void SetRectRgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom);
TB_API void RectRgn(RgnHandle rgn, const Rect* r);
// Coordinates saturate at the 16-bit range; what is pushed past it is lost.
TB_API void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv);
// Positive dh/dv shrink the region (every boundary moves inward), negative ones grow it.
TB_API void InsetRgn(RgnHandle rgn, int16_t dh, int16_t dv);
TB_API void SectRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
TB_API void UnionRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
TB_API void DiffRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
TB_API void XorRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
TB_API Boolean RectInRgn(const Rect* r, RgnHandle rgn);
TB_API Boolean PtInRgn(Point pt, RgnHandle rgn);
TB_API Boolean EmptyRgn(RgnHandle rgn);
TB_API Boolean EqualRgn(RgnHandle rgnA, RgnHandle rgnB);
TB_API Boolean IsRegionRectangular(RgnHandle rgn);
TB_API Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds);

// ---------------------------------------------------------------------------------
// Ports (toolbox/quickdraw)
// ---------------------------------------------------------------------------------

TB_API void GetPort(GrafPtr* port);
TB_API void SetPort(GrafPtr port);
TB_API GrafPtr GetQDGlobalsThePort(void);
TB_API Rect* GetPortBounds(CGrafPtr port, Rect* rect);
// The visible and clip regions are copied into the caller's region, which is returned.
TB_API RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle visRgn);
TB_API RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle clipRgn);
TB_API void SetPortClipRegion(CGrafPtr port, RgnHandle clipRgn);
TB_API void ClipRect(const Rect* r);
TB_API void GetClip(RgnHandle rgn);
TB_API void SetClip(RgnHandle rgn);
TB_API void LocalToGlobal(Point* pt);
TB_API void GlobalToLocal(Point* pt);
// Moves the local coordinate system: the port bounds' top-left becomes (h, v); the
// visible region moves with it, the clip region keeps its coordinates (as in QuickDraw).
TB_API void SetOrigin(int16_t h, int16_t v);
TB_API Boolean IsPortOffscreen(CGrafPtr port);

// ---------------------------------------------------------------------------------
// Pen and shapes (toolbox/quickdraw). The pen hangs below and right of its location.
// A line is the union of the pen rectangles at every position of a walk from the old to
// the new location, so each pixel is changed once per call. While the pen is hidden
// (HidePen, or a picture being recorded) nothing is drawn: neither lines nor shapes nor text.
// ---------------------------------------------------------------------------------

TB_API void MoveTo(int16_t h, int16_t v);
TB_API void Move(int16_t dh, int16_t dv);
TB_API void LineTo(int16_t h, int16_t v);
TB_API void Line(int16_t dh, int16_t dv);
// LineTo(points[i].h, points[i].v) for i = 0 .. count - 1 in one call: the same pixels,
// the same lines recorded in a picture and told to observers, the pen left at the last
// point. For long paths (a trace of every sample), where the per-call cost would dominate.
TB_API void TBLineToPoints(const Point* points, int32_t count);
// True when the lines drawn now in the current port paint as the union of their pixels:
// nothing records or observes the port, the pen is visible and its ink paints a pixel the
// same however often it is painted (not XOR). A path may then be handed in any form that
// covers the same pixels (a run of points in one column as its first, lowest, highest
// and last point); otherwise every LineTo counts.
TB_API Boolean TBLinesPaintAsUnion(void);
TB_API void PenSize(int16_t width, int16_t height);
TB_API void PenMode(int16_t mode);
TB_API void PenPat(const Pattern* pat);
// Pen size 1 x 1, mode patCopy, solid pattern.
TB_API void PenNormal(void);
TB_API void GetPen(Point* pt);
TB_API void GetPenState(PenState* pnState);
TB_API void SetPenState(const PenState* pnState);
TB_API void HidePen(void);
TB_API void ShowPen(void);
TB_API Point* GetPortPenSize(CGrafPtr port, Point* penSize);
TB_API int32_t GetPortPenMode(CGrafPtr port);
TB_API Point* GetPortPenLocation(CGrafPtr port, Point* penLocation);
TB_API int16_t GetPortPenVisibility(CGrafPtr port);

// Frame: the outline inside the shape, pen width wide at the sides and pen height at top
// and bottom, in the pen mode. Paint: the shape in the pen mode. Erase: the background
// colour. Invert: every covered pixel's RGB bits inverted.
TB_API void FrameRect(const Rect* r);
TB_API void PaintRect(const Rect* r);
TB_API void EraseRect(const Rect* r);
TB_API void InvertRect(const Rect* r);
// The oval inscribed in the rectangle: the pixels whose centres lie inside the ellipse
// touching the rectangle's edges (boundary included); the middle row(s) span the whole
// width and every row keeps at least its middle pixel(s), so that even a thin oval touches
// all four sides.
TB_API void FrameOval(const Rect* r);
TB_API void PaintOval(const Rect* r);
TB_API void EraseOval(const Rect* r);
TB_API void InvertOval(const Rect* r);
TB_API void FrameRgn(RgnHandle rgn);
TB_API void PaintRgn(RgnHandle rgn);
TB_API void EraseRgn(RgnHandle rgn);
TB_API void InvertRgn(RgnHandle rgn);

// ---------------------------------------------------------------------------------
// Colours (toolbox/quickdraw)
// ---------------------------------------------------------------------------------

// The classic eight colours (whiteColor, blackColor, ...); other values give black.
TB_API void ForeColor(int32_t color);
TB_API void BackColor(int32_t color);
TB_API void RGBForeColor(const RGBColor* color);
TB_API void RGBBackColor(const RGBColor* color);
TB_API void GetForeColor(RGBColor* color);
TB_API void GetBackColor(RGBColor* color);

// ---------------------------------------------------------------------------------
// Text (declared here, implemented in toolbox/text). Font 0 (system) and 1
// (application) are DejaVu Sans, bold for the system font; size 0 means 12. Strings
// are Mac OS Roman. DrawString draws at the pen location (baseline) and advances it.
// ---------------------------------------------------------------------------------

TB_API void TextFont(int16_t font);
TB_API void TextSize(int16_t size);
TB_API void TextFace(StyleParameter face);
TB_API void TextMode(int16_t mode);
TB_API int16_t GetPortTextFont(CGrafPtr port);
TB_API int16_t GetPortTextSize(CGrafPtr port);
TB_API Style GetPortTextFace(CGrafPtr port);
TB_API int16_t GetPortTextMode(CGrafPtr port);
TB_API int16_t StringWidth(ConstStr255Param s);
TB_API int16_t TextWidth(const void* textBuf, int16_t firstByte, int16_t byteCount);
TB_API int16_t CharWidth(CharParameter ch);
TB_API void DrawString(ConstStr255Param s);
TB_API void DrawText(const void* textBuf, int16_t firstByte, int16_t byteCount);
TB_API void DrawChar(CharParameter ch);
TB_API void GetFontInfo(FontInfo* info);

// ---------------------------------------------------------------------------------
// Pictures (declared here, implemented in toolbox/picture). OpenPicture records every
// primitive drawn in the current port (and hides the pen) until ClosePicture; the
// result is a handle holding a QuickDraw PICT version 2 stream.
// ---------------------------------------------------------------------------------

TB_API PicHandle OpenPicture(const Rect* picFrame);
TB_API void ClosePicture(void);
TB_API void KillPicture(PicHandle myPicture);
TB_API void DrawPicture(PicHandle myPicture, const Rect* dstRect);

// ---------------------------------------------------------------------------------
// Stand-in extensions (toolbox/quickdraw): offscreen ports, pixel access, PNG.
// ---------------------------------------------------------------------------------

// A port with its own pixel buffer; port bounds = visible region = bounds, clip wide
// open, pixels white, pen normal, black on white. NULL for an empty or too large bounds
// (more than 16384 pixels a side).
TB_API GrafPtr TBNewOffscreenPort(const Rect* bounds);
// Disposes of an offscreen port; if it was the current port there is no current port.
TB_API void TBDisposeOffscreenPort(GrafPtr port);
// The pixel buffer: 0x00RRGGBB, row after row, *rowPixels entries a row; buffer pixel
// (0,0) is the top-left of the port bounds. *width and *height may be NULL.
TB_API uint32_t* TBGetPortPixels(GrafPtr port, int32_t* width, int32_t* height, int32_t* rowPixels);
// One pixel in local coordinates; 0xFFFFFFFF outside the port bounds.
TB_API uint32_t TBGetPixel(GrafPtr port, int16_t h, int16_t v);
// Writes the port's pixels as an 8-bit RGB PNG file. noErr, or paramErr (no port or
// path), fnfErr/ioErr (the file cannot be created or written); TBLastPNGError then tells
// what happened, with the path.
TB_API OSErr TBWritePortPNG(GrafPtr port, const char* path);
// Reads a PNG file (any colour type and depth) into a new offscreen port with bounds
// (0, 0, width, height); alpha is composited on white.
TB_API OSErr TBReadPNG(const char* path, GrafPtr* outPort);
// The message of the last failing TBWritePortPNG / TBReadPNG of this thread.
TB_API const char* TBLastPNGError(void);
// Converts between RGBColor and the 0x00RRGGBB pixel value (high byte of each component).
TB_API uint32_t TBPixelFromRGB(const RGBColor* color);
TB_API void TBRGBFromPixel(uint32_t pixel, RGBColor* color);
