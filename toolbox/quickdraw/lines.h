// Entry points of the two builds of the line rasteriser (line_raster.inc).
#pragma once
#include "quickdraw/qd_internal.h"

namespace qd {
// The union of the pen rectangles from `from` to `to`, painted in `ink`, clipped.
QD_INTERNAL void RasterLineBase(GrafPort* p, Point from, Point to, const QDInk& ink);
QD_INTERNAL void RasterLineSSE2(GrafPort* p, Point from, Point to, const QDInk& ink);
// The lines from `start` through points[0 .. count - 1], as that many RasterLine calls.
QD_INTERNAL void RasterPathLineBase(GrafPort* p, Point start, const Point* points, int32_t count, const QDInk& ink);
QD_INTERNAL void RasterPathLineSSE2(GrafPort* p, Point start, const Point* points, int32_t count, const QDInk& ink);
}  // namespace qd
