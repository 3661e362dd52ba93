// Entry points of the two builds of the line rasteriser (line_raster.inc).
#pragma once
#include "quickdraw/qd_internal.h"

namespace qd {
// The union of the pen rectangles from `from` to `to`, painted in `ink`, clipped.
QD_INTERNAL void RasterLineBase(GrafPort* p, Point from, Point to, const QDInk& ink);
QD_INTERNAL void RasterLineSSE2(GrafPort* p, Point from, Point to, const QDInk& ink);
}  // namespace qd
