// The vector loop: the path of the heart vector over the selection, as dots, a line
// or alternate segments, with up to five direction arrows spaced evenly along it.
#include <algorithm>
#include <cmath>

#include "analysis/axis.h"
#include "display/display.h"
#include "display/display_internal.h"
#include "frame/host_services.h"

namespace {

enum : int16_t { kLoopDots = 1, kLoopLine = 2, kLoopSegments = 3 };

constexpr int32_t kChunk = 512;

}  // namespace

void DrawLoop(int16_t scale, LocalDataType** local) {
  if (!local) return;
  const int16_t s = scale;
  const int16_t style = (*local)->loopStyle;
  HostSetColorIndex(kLoopColor);
  HostSetPenWeight(style == kLoopDots ? kHeavyPen : kStandardPen, s);
  if (!display::LeadData(local, kLeadI) || !display::LeadData(local, kLeadII)) return;

  const int32_t n = (*local)->sampleCount;
  const bool arrows = (*local)->showLoopArrows;
  const Point centre = (*local)->dialCenter;
  const double scaleX = (*local)->loopScaleX, scaleY = (*local)->loopScaleY;
  // The points are mapped a chunk at a time into `chunk`; point j is chunk[j - base].
  Point chunk[kChunk];
  double steps[kChunk];  // steps[k]: the length of the step into chunk[k]
  double spacing = 0.0, target = 0.0;
  if (arrows) {
    const float* leadI = display::LeadData(local, kLeadI);
    const float* leadII = display::LeadData(local, kLeadII);
    double total = 0.0;
    Point previous{0, 0};
    for (int32_t base = 0; base < n; base += kChunk) {
      const int32_t count = std::min(kChunk, n - base);
      display::LoopPoints(centre, leadI, leadII, base, count, scaleX, scaleY, chunk);
      display::StepLengths(previous, chunk, count, steps);
      for (int32_t k = base == 0 ? 1 : 0; k < count; ++k) total += steps[k];
      previous = chunk[count - 1];
    }
    spacing = total / 5.0;
    target = spacing * 0.5;
  }

  // The line style's LineTo points are drawn a run at a time: chunk[k - queued .. k - 1]
  // wait to be drawn (the loop's thousands of short lines cost little more than their pixels).
  int32_t queued = 0;
  auto drawQueued = [&](int32_t end) {
    if (queued > 0) TBLineToPoints(chunk + end - queued, queued);
    queued = 0;
  };
  bool toggle = true, pending = false;
  double travelled = 0.0;
  Point previous{0, 0};
  // The arrays are read afresh after every host call (the pen switches of style 1).
  const float* leadI = display::LeadData(local, kLeadI);
  const float* leadII = display::LeadData(local, kLeadII);
  for (int32_t base = 0; base < n; base += kChunk) {
    const int32_t count = std::min(kChunk, n - base);
    display::LoopPoints(centre, leadI, leadII, base, count, scaleX, scaleY, chunk);
    if (arrows) display::StepLengths(previous, chunk, count, steps);
    for (int32_t k = 0; k < count; ++k) {
      const int32_t j = base + k;
      const Point p = chunk[k];
      if (style == kLoopDots) {
        MoveTo(p.h, p.v);
        Line(0, 0);
      } else if (style == kLoopSegments) {
        if (toggle)
          MoveTo(p.h, p.v);
        else
          LineTo(p.h, p.v);
        toggle = !toggle;
      } else if (j == 0) {
        MoveTo(p.h, p.v);
      } else {
        ++queued;  // LineTo(p)
      }

      if (arrows) {
        if (j >= 1) travelled += steps[k];
        if (travelled >= target || pending) {
          if (style == kLoopSegments && !toggle) {
            // p was reached by a move: the segment into it is a gap, so the arrow waits.
            pending = true;
          } else if (j >= 1) {
            const double theta = LoopDirectionAngle(leadI[j - 1], leadII[j - 1], leadI[j], leadII[j]);
            drawQueued(k + 1);  // the pen reaches p before the arrow is drawn there
            if (style == kLoopDots) HostSetPenWeight(kStandardPen, s);
            DrawArrowHead(p.h, p.v, display::W16(5 * s), theta, 30.0);
            if (style == kLoopDots) {
              HostSetPenWeight(kHeavyPen, s);
              leadI = display::LeadData(local, kLeadI);
              leadII = display::LeadData(local, kLeadII);
              if (!leadI || !leadII) return;
            }
            pending = false;
          }
          target += spacing;
        }
      }
      previous = p;
    }
    drawQueued(count);
  }
  // The last point began a segment that was never drawn: mark it.
  if (style == kLoopSegments && !toggle) Line(0, 0);
}
