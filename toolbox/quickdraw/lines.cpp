// The line rasteriser for any i686 processor.
#define QD_VARIANT base
#include "quickdraw/line_raster.inc"
#include "quickdraw/lines.h"

// Forwards single lines and paths to the rasteriser in namespace base, which QD_VARIANT names
// ahead of the include.
void qd::RasterLineBase(GrafPort* p, Point from, Point to, const QDInk& ink) { base::Line(p, from, to, ink); }
void qd::RasterPathLineBase(GrafPort* p, Point start, const Point* points, int32_t count, const QDInk& ink) {
  base::Path(p, start, points, count, ink);
}
