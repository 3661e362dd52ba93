// The line rasteriser with SSE2 stores (built with -msse2, called only where the
// processor has SSE2).
#define QD_VARIANT sse2
#include "quickdraw/line_raster.inc"
#include "quickdraw/lines.h"

void qd::RasterLineSSE2(GrafPort* p, Point from, Point to, const QDInk& ink) { sse2::Line(p, from, to, ink); }
void qd::RasterPathLineSSE2(GrafPort* p, Point start, const Point* points, int32_t count, const QDInk& ink) {
  sse2::Path(p, start, points, count, ink);
}
