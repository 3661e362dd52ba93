// The vector loop: the path of the heart vector over the selection, as dots, a line
// or alternate segments, with up to five direction arrows spaced evenly along it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/axis.h"
#include "display/display.h"
#include "display/display_internal.h"
#include "frame/host_services.h"

namespace {

enum : int16_t { kLoopDots = 1, kLoopLine = 2, kLoopSegments = 3 };

// The loop's points and, with arrows, the path length travelled at each sample, kept
// across renders so that a render allocates nothing once it has run (the display is
// drawn on one thread).
struct LoopBuffers {
  std::vector<Point> points;
  std::vector<double> travelled;  // travelled[j]: the length of the path from sample 0 to j
};

LoopBuffers& TheBuffers() {
  static LoopBuffers* buffers = new LoopBuffers();  // never destroyed: a render may run at exit
  return *buffers;
}

// Maps the n samples once; with arrows, sums the steps in sample order, the same doubles
// added in the same order as a step-by-step walk, so the arrows fall on the same samples.
// Returns whether a sample is missing (lead I or II not a number).
bool MapLoop(LoopBuffers& path, const float* leadI, const float* leadII, int32_t n, Point centre, double scaleX,
             double scaleY, bool arrows) {
  path.points.resize(size_t(n));
  if (arrows) path.travelled.resize(size_t(n));
  return display::LoopPath(centre, leadI, leadII, n, scaleX, scaleY, path.points.data(),
                           arrows ? path.travelled.data() : nullptr);
}

}  // namespace

void DrawLoop(int16_t scale, LocalDataType** local) {
  if (!local) return;
  const int16_t s = scale;
  const int16_t style = (*local)->loopStyle;
  HostSetColorIndex(kLoopColor);
  HostSetPenWeight(style == kLoopDots ? kHeavyPen : kStandardPen, s);
  const float* leadI = display::LeadData(local, kLeadI);
  const float* leadII = display::LeadData(local, kLeadII);
  if (!leadI || !leadII) return;

  const int32_t n = (*local)->sampleCount;
  const bool arrows = (*local)->showLoopArrows;
  LoopBuffers& path = TheBuffers();
  const bool gaps =
      MapLoop(path, leadI, leadII, n, (*local)->dialCenter, (*local)->loopScaleX, (*local)->loopScaleY, arrows);
  const Point* pts = path.points.data();
  const double* travelled = path.travelled.data();
  // A missing sample has no point: the path has a gap there, with no line into or out
  // of it (its point would be the centre).
  auto missing = [&](int32_t j) { return gaps && display::MissingLoopSample(leadI, leadII, j); };
  bool penDown = true;  // the connected line: the pen is on the last point drawn

  // Draws samples first .. last (inclusive) in the loop's style; in alternate segments
  // the even samples begin a segment (MoveTo) and the odd ones end it (LineTo).
  auto drawRange = [&](int32_t first, int32_t last) {
    if (first > last) return;
    if (style == kLoopDots) {
      for (int32_t j = first; j <= last; ++j) {
        if (missing(j)) continue;
        MoveTo(pts[j].h, pts[j].v);
        Line(0, 0);
      }
    } else if (style == kLoopSegments) {
      for (int32_t j = first; j <= last; ++j) {
        if (missing(j)) continue;
        if (j % 2 == 0)
          MoveTo(pts[j].h, pts[j].v);
        else if (!missing(j - 1))
          LineTo(pts[j].h, pts[j].v);
      }
    } else if (!gaps) {
      if (first == 0) {
        MoveTo(pts[0].h, pts[0].v);
        ++first;
      }
      if (first <= last) TBLineToPoints(pts + first, last - first + 1);
    } else {
      // Runs of points between the gaps.
      if (first == 0) {
        penDown = !missing(0);
        if (penDown) MoveTo(pts[0].h, pts[0].v);
        if (penDown && n > 1 && missing(1)) Line(0, 0);  // a lone first sample shows too
        ++first;
      }
      display::LineToPointsWithGaps(pts + first, last - first + 1, &penDown,
                                    [&](int32_t k) { return missing(first + k); });
    }
  };

  if (!arrows) {
    drawRange(0, n - 1);
  } else {
    const double spacing = travelled[n - 1] / 5.0;
    double target = spacing * 0.5;
    bool pending = false;
    int32_t next = 0;  // the first sample not drawn yet
    while (next < n) {
      // The next sample with an arrow due: the first whose path length reaches the target
      // (the lengths never decrease), or the very next one while an arrow waits.
      const int32_t j = pending ? next : int32_t(std::lower_bound(travelled + next, travelled + n, target) - travelled);
      if (j >= n) {
        drawRange(next, n - 1);
        break;
      }
      drawRange(next, j);  // the pen reaches p(j) before its arrow is drawn
      next = j + 1;
      if ((style == kLoopSegments && j % 2 == 0) || (j >= 1 && (missing(j) || missing(j - 1)))) {
        // p(j) was reached by a move, or lies at a gap: no line leads into it, so the
        // arrow waits.
        pending = true;
      } else if (j >= 1) {
        // The arrays are read afresh after every host call (the pen switches of style 1).
        leadI = display::LeadData(local, kLeadI);
        leadII = display::LeadData(local, kLeadII);
        if (!leadI || !leadII) return;
        const double theta = LoopDirectionAngle(leadI[j - 1], leadII[j - 1], leadI[j], leadII[j]);
        if (style == kLoopDots) HostSetPenWeight(kStandardPen, s);
        DrawArrowHead(pts[j].h, pts[j].v, display::W16(5 * s), theta, 30.0);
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
  // The last point began a segment that was never drawn: mark it.
  if (style == kLoopSegments && (n - 1) % 2 == 0 && !missing(n - 1)) Line(0, 0);
}
