// The line rasteriser for any i686 processor.
#define QD_VARIANT base
#include "quickdraw/line_raster.inc"
#include "quickdraw/lines.h"

void qd::RasterLineBase(GrafPort* p, Point from, Point to, const QDInk& ink) { base::Line(p, from, to, ink); }
