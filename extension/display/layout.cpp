// Display layout: the header strip, the six trace panels, the dial area, the spoke
// ends, the label boxes and the data-to-pixel scales, for a frame at a scale.
// Coordinates are computed in 16 bits with truncating divisions, as QuickDraw code
// does; fractional positions are rounded half away from zero.
#include <algorithm>
#include <cmath>

#include "analysis/axis.h"
#include "display/display.h"
#include "display/display_internal.h"
#include "frame/host_services.h"

using display::W16;

namespace {

int16_t Round16(double v) { return display::ClampRound(v); }

void LayoutTracePanels(const Rect& area, int16_t s, LocalDataType** local) {
  const int16_t colW = W16(W16(area.right - area.left) / 6);
  const int16_t rowH = W16(W16(area.bottom - area.top) / 3);
  const int16_t c = W16(area.left + colW);
  for (int r = 0; r < 3; ++r) {
    const int16_t top = W16(area.top + r * rowH + 2 * s);
    const int16_t bottom = W16(area.top + (r + 1) * rowH - 2 * s);
    Rect& first = (*local)->tracePanel[r].rect;
    first.top = top;
    first.left = W16(area.left + 2 * s);
    first.bottom = bottom;
    first.right = W16(c - 2 * s);
    Rect& second = (*local)->tracePanel[3 + r].rect;
    second.top = top;
    second.left = W16(c + 2 * s);
    second.bottom = bottom;
    second.right = W16(c + colW - 2 * s);
  }
  (*local)->dialRect.left = W16(c + colW);
}

void PlaceSpokeEnds(LocalDataType** local, int16_t m) {
  const Rect d = (*local)->dialRect;
  const int16_t L = d.left, T = d.top, R = d.right, B = d.bottom;
  const int16_t cx = (*local)->dialCenter.h, cy = (*local)->dialCenter.v;
  Point* a = (*local)->labelAnchor;
  // lead I, 0 degrees
  a[0].h = W16(R - m);
  a[0].v = cy;
  // The sums are taken in 32 bits and narrowed after the clamp to the dial's inset
  // edges: in a picture frame near the 16-bit limit they pass 32767 first.
  const int32_t left = L + m, top = T + m, right = R - m, bottom = B - m;
  // lead II, 60 degrees, and lead III, 120 degrees, share the lower edge
  const int32_t dx60 = Round16(W16(B - m - cy) / kSqrt3);
  a[1].h = W16(std::min(cx + dx60, right));
  a[1].v = W16(std::min(cy + int32_t(Round16(W16(R - m - cx) * kSqrt3)), bottom));
  a[2].h = W16(std::max(cx - dx60, left));
  a[2].v = a[1].v;
  // aVR, -135 degrees, and aVL, -45 degrees, share the upper edge
  a[3].h = W16(std::max(cx - (cy - top), left));
  a[3].v = W16(std::max(cy - (cx - left), top));
  a[4].h = W16(std::min(cx + (cy - top), right));
  a[4].v = a[3].v;
  // aVF, 90 degrees (screen y grows downward)
  a[5].h = cx;
  a[5].v = W16(B - m);
}

void PlaceLabelBoxes(LocalDataType** local, int16_t s, int16_t m) {
  TextFont(kDisplayFont);
  TextSize(W16(kDisplayTextSize * s));
  for (int i = 1; i <= kLeadCount; ++i) {
    const Str255Value text = display::LeadName(local, i);  // host call: re-read the record below
    const Rect d = (*local)->dialRect;
    const Point p = (*local)->labelAnchor[i - 1];
    const int16_t top = std::max(W16(p.v - 10 * s), W16(d.top + m));
    const int16_t width = std::max(W16(12 * s), W16(StringWidth(text) + 4 * s));
    const int16_t left = std::min(p.h, W16(d.right - 6 * s - width));
    Rect& box = (*local)->leadLabelRect[i - 1];
    box.top = top;
    box.left = left;
    box.bottom = W16(top + 12 * s);
    box.right = W16(left + width);
  }
}

void ScalePanels(LocalDataType** local, int16_t s) {
  const double z = (*local)->zoom;
  const int32_t n = (*local)->sampleCount;
  const bool withScale = (*local)->showTraceScale;
  for (TracePanel& p : (*local)->tracePanel) {
    p.xOrigin = W16(p.rect.left + (withScale ? 6 * s : s));
    p.xStep = (p.rect.right - p.xOrigin - 2.0) / (double(n) - 1.0);
    p.yScale = double(W16(p.rect.top - p.rect.bottom)) / (2.0 * kDisplayFullScale / z);
    p.baselineY = p.rect.bottom + p.yScale * kDisplayFullScale / z;
  }
}

}  // namespace

void LayoutDisplay(const Rect& frame, int16_t scale, LocalDataType** local) {
  if (!local) return;
  const int16_t s = scale;
  LocalDataType& d = **local;
  d.headerRect.top = frame.top;
  d.headerRect.left = W16(frame.left + 2 * s);
  d.headerRect.bottom = W16(frame.top + 14 * s);
  d.headerRect.right = W16(frame.right - s);

  const Rect area{d.headerRect.bottom, frame.left, frame.bottom, frame.right};
  d.dialRect = area;
  if (d.showTraces) LayoutTracePanels(area, s, local);

  const int16_t m = W16(5 * s);
  const Rect dial = (*local)->dialRect;
  // In 32 bits: the edges of a picture frame at a large scale add up past 32767.
  (*local)->dialCenter.v = W16((dial.top + dial.bottom) / 2);
  (*local)->dialCenter.h = W16((dial.left + dial.right) / 2);
  PlaceSpokeEnds(local, m);

  const Point c = (*local)->dialCenter;
  const int16_t radius = std::min(W16(dial.right - m - c.h), W16(dial.bottom - m - c.v));
  const double z = (*local)->zoom;
  (*local)->loopScaleX = radius / (kDisplayFullScale / z);
  (*local)->loopScaleY = radius / (kDisplayFullScale * kSqrt3 / z);

  PlaceLabelBoxes(local, s, m);  // calls the host: nothing of the record is held across it
  if ((*local)->showTraces) ScalePanels(local, s);
}
