// The vector loop: the three styles, where the direction arrows fall (at most five,
// on samples, the pending rule of alternate segments), the final dot, a loop on one
// pixel, and a loop without its leads.
#include <toolbox/Windows.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "analysis/axis.h"
#include "display/display.h"
#include "display/display_internal.h"
#include "frame/host_services.h"
#include "display_fixture.h"
#include "services/drawing.h"

namespace displaytest {
namespace {

uint32_t LoopPixel() {
  RGBColor c{};
  EXPECT_TRUE(kymo::HostColor(133, &c));
  return TBPixelFromRGB(&c);
}

class LoopTest : public DisplayTest {
 protected:
  // n points along lead I, `step` pixels apart, starting at the centre: I = j * step / scaleX
  // and II = I / 2, so that 2 II - I is 0 and the loop runs straight to the right.
  void StraightLoop(int n, double step) {
    std::vector<float> leadI, leadII;
    const double gx = (*local())->loopScaleX;
    for (int j = 0; j < n; ++j) {
      leadI.push_back(float(j * step / gx));
      leadII.push_back(leadI.back() / 2.0f);
    }
    SetLeads(leadI, leadII);
  }
  Point PointAt(int j, int step) const {
    const Point c = (*local())->dialCenter;
    return Point{c.v, int16_t(c.h + j * step)};
  }
  std::vector<Primitive> Draw(int16_t style, bool arrows = true) {
    (*local())->loopStyle = style;
    (*local())->showLoopArrows = arrows;
    SetPortWindowPort(window());
    const Rect dial = (*local())->dialRect;
    ClipRect(&dial);
    PenNormal();
    Recorder rec(port());
    DrawLoop(1, local());
    return rec.LinesIn(LoopPixel());
  }
  // The samples that got an arrowhead pointing right (theta 0: barbs (-4,-3), (-4,+2)).
  std::vector<int> ArrowsAt(const std::vector<Primitive>& lines, int n, int step) const {
    std::vector<int> at;
    for (int j = 0; j < n; ++j) {
      const Point p = PointAt(j, step);
      const Point b1{int16_t(p.v - 3), int16_t(p.h - 4)}, b2{int16_t(p.v + 2), int16_t(p.h - 4)};
      for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].IsLine(p, b1) && lines[i + 1].IsLine(p, b2)) {
          EXPECT_EQ(lines[i].penSize.h, 1) << "arrowheads use the standard pen";
          at.push_back(j);
        }
    }
    return at;
  }
};

struct ArrowCase {
  int16_t style;
  int n;
  std::vector<int> arrows;
  bool finalDot;
};

// Points 10 pixels apart: 11 points give a path of 100 (targets 10, 30, 50, 70, 90), 12
// points 110 (11, 33, 55, 77, 99), 9 points 80 (8, 24, 40, 56, 72). In alternate segments
// the even points begin a segment after a gap: an arrow due there waits for the next point
// and uses up the following target.
const ArrowCase kArrowCases[] = {
    {2, 11, {1, 3, 5, 7, 9}, false}, {2, 12, {2, 4, 6, 8, 10}, false}, {1, 11, {1, 3, 5, 7, 9}, false},
    {3, 11, {1, 3, 5, 7, 9}, true},  {3, 12, {3, 7, 11}, false},       {3, 9, {1, 3, 5}, true},
};

TEST_F(LoopTest, ArrowsFallOnSamplesAtEvenSpacings) {
  for (const ArrowCase& c : kArrowCases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << ", " << c.n << " points");
    StraightLoop(c.n, 10);
    const auto lines = Draw(c.style);
    EXPECT_EQ(ArrowsAt(lines, c.n, 10), c.arrows);
    if (c.style == 2) {
      // Every segment of the line, in order, whatever arrows come between.
      std::vector<const Primitive*> segments;
      for (const Primitive& l : lines)
        if (l.from.v == PointAt(0, 10).v && l.to.v == PointAt(0, 10).v) segments.push_back(&l);
      ASSERT_EQ(int(segments.size()), c.n - 1);
      for (int j = 1; j < c.n; ++j) EXPECT_TRUE(segments[j - 1]->IsLine(PointAt(j - 1, 10), PointAt(j, 10))) << j;
    }
    // A final dot: a zero-length line with the standard pen at the last point, after
    // everything else (the dots of style 1 use the heavy pen).
    const Point last = PointAt(c.n - 1, 10);
    const bool dot = !lines.empty() && lines.back().IsLine(last, last) && lines.back().penSize.h == 1;
    EXPECT_EQ(dot, c.finalDot);
  }
}

TEST_F(LoopTest, StylesDrawDotsLinesOrAlternateSegments) {
  const int n = 7;
  StraightLoop(n, 10);
  {
    const auto lines = Draw(1, false);
    ASSERT_EQ(int(lines.size()), n);
    for (int j = 0; j < n; ++j) {
      EXPECT_TRUE(lines[j].IsLine(PointAt(j, 10), PointAt(j, 10))) << "dot " << j;
      EXPECT_EQ(lines[j].penSize.h, 3) << "the heavy pen";
    }
  }
  {
    const auto lines = Draw(2, false);
    ASSERT_EQ(int(lines.size()), n - 1);
    for (int j = 1; j < n; ++j) EXPECT_TRUE(lines[j - 1].IsLine(PointAt(j - 1, 10), PointAt(j, 10)));
    EXPECT_EQ(lines[0].penSize.h, 1);
  }
  {
    const auto lines = Draw(3, false);
    // Segments 0-1, 2-3, 4-5 drawn; point 6 begins a segment that never comes: a dot.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].IsLine(PointAt(0, 10), PointAt(1, 10)));
    EXPECT_TRUE(lines[1].IsLine(PointAt(2, 10), PointAt(3, 10)));
    EXPECT_TRUE(lines[2].IsLine(PointAt(4, 10), PointAt(5, 10)));
    EXPECT_TRUE(lines[3].IsLine(PointAt(6, 10), PointAt(6, 10)));
  }
}

TEST_F(LoopTest, LoopOnOnePixelGetsAnArrowheadOnEverySampleButTheFirst) {
  const int n = 6;
  SetLeads(std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f));
  const auto lines = Draw(1);
  const Point c = (*local())->dialCenter;
  int dots = 0, barbs = 0;
  for (const Primitive& l : lines) {
    EXPECT_TRUE(l.IsLine(c, c));
    dots += l.penSize.h == 3;
    barbs += l.penSize.h == 1;
  }
  EXPECT_EQ(dots, n);
  EXPECT_EQ(barbs, 2 * (n - 1));
}

TEST_F(LoopTest, NoArrowsWhenSwitchedOff) {
  StraightLoop(11, 10);
  EXPECT_TRUE(ArrowsAt(Draw(2, false), 11, 10).empty());
}

TEST_F(LoopTest, NothingWithoutLeadIOrII) {
  for (int lead : {1, 2}) {
    StraightLoop(11, 10);
    DropLead(lead);
    EXPECT_TRUE(Draw(2).empty()) << "lead " << lead << " missing";
  }
}

// The loop sample by sample, as the drawing rules put it: the points mapped one at a
// time, the path length summed once for the spacing and again along the way, each
// sample's dot, move or line followed by the arrow test.
void ReferenceLoop(int16_t s, LocalDataType** local) {
  const int16_t style = (*local)->loopStyle;
  HostSetColorIndex(kLoopColor);
  HostSetPenWeight(style == 1 ? kHeavyPen : kStandardPen, s);
  const float* leadI = display::LeadData(local, kLeadI);
  const float* leadII = display::LeadData(local, kLeadII);
  if (!leadI || !leadII) return;
  const int32_t n = (*local)->sampleCount;
  std::vector<Point> p;
  for (int32_t j = 0; j < n; ++j)
    p.push_back(display::LoopPoint((*local)->dialCenter, leadI[j], leadII[j], (*local)->loopScaleX,
                                   (*local)->loopScaleY));
  // A sample with lead I or II missing has no point: no line into or out of it.
  auto missing = [&](int32_t j) { return std::isnan(leadI[j]) || std::isnan(leadII[j]); };
  auto step = [&](int32_t j) {
    if (missing(j) || missing(j - 1)) return 0.0;
    const double dx = double(p[j].h) - p[j - 1].h, dy = double(p[j].v) - p[j - 1].v;
    return std::sqrt(dx * dx + dy * dy);
  };
  const bool arrows = (*local)->showLoopArrows;
  double spacing = 0.0, target = 0.0;
  if (arrows) {
    double total = 0.0;
    for (int32_t j = 1; j < n; ++j) total += step(j);
    spacing = total / 5.0;
    target = spacing * 0.5;
  }
  bool toggle = true, pending = false, down = false;
  double travelled = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    if (style == 1) {
      if (!missing(j)) {
        MoveTo(p[j].h, p[j].v);
        Line(0, 0);
      }
    } else if (style == 3) {
      if (toggle && !missing(j))
        MoveTo(p[j].h, p[j].v);
      else if (!toggle && !missing(j) && !missing(j - 1))
        LineTo(p[j].h, p[j].v);
      toggle = !toggle;
    } else if (missing(j)) {
      down = false;
    } else if (j == 0) {
      MoveTo(p[j].h, p[j].v);
      if (n > 1 && missing(1)) Line(0, 0);  // alone before a gap: a dot
      down = true;
    } else {
      if (!down) MoveTo(p[j].h, p[j].v);  // after a gap: down again, the point itself drawn
      down = true;
      LineTo(p[j].h, p[j].v);
    }
    if (!arrows) continue;
    if (j >= 1) travelled += step(j);
    if (travelled >= target || pending) {
      if ((style == 3 && !toggle) || (j >= 1 && (missing(j) || missing(j - 1)))) {
        pending = true;
      } else if (j >= 1) {
        leadI = display::LeadData(local, kLeadI);
        leadII = display::LeadData(local, kLeadII);
        const double theta = LoopDirectionAngle(leadI[j - 1], leadII[j - 1], leadI[j], leadII[j]);
        if (style == 1) HostSetPenWeight(kStandardPen, s);
        DrawArrowHead(p[j].h, p[j].v, display::W16(5 * s), theta, 30.0);
        if (style == 1) HostSetPenWeight(kHeavyPen, s);
        leadI = display::LeadData(local, kLeadI);  // a host call may move the arrays
        leadII = display::LeadData(local, kLeadII);
        pending = false;
      }
      target += spacing;
    }
  }
  if (style == 3 && !toggle && !missing(n - 1)) Line(0, 0);
}

bool SameLine(const Primitive& a, const Primitive& b) {
  return a.kind == b.kind && EqualPt(a.from, b.from) && EqualPt(a.to, b.to) && EqualPt(a.penSize, b.penSize) &&
         a.fore == b.fore;
}

// DrawLoop maps and sums the loop once and draws it a run at a time: line for line what
// the sample-by-sample rules draw, on loops that cross two arrow targets in one step,
// repeat points, jump far out of the dial and hold NaN samples, every style, both
// arrow settings, odd and even lengths, scales 1 and 3.
TEST_F(LoopTest, BatchedDrawingIsTheSampleBySampleRules) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> small(-0.02f, 0.02f), any(-3.0f, 3.0f);
  for (int iter = 0; iter < 24; ++iter) {
    const int n = 2 + int(rng() % 400) + iter % 2;
    std::vector<float> leadI, leadII;
    float a = 0.0f, b = 0.0f;
    for (int j = 0; j < n; ++j) {
      const unsigned kind = rng() % 20;
      if (kind == 0) {
        a = any(rng), b = any(rng);  // a long step: may pass two targets at once
      } else if (kind == 1 && iter % 3 == 0) {
        a = 1e6f;  // far beyond the dial and the 16-bit range
      } else if (kind > 12) {
        // the same point again
      } else {
        a += small(rng), b += small(rng);
      }
      leadI.push_back(a);
      leadII.push_back(b);
    }
    // Gaps: a lone missing sample, a missing run, a gap first or last.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (iter % 4 == 1) leadI[size_t(n / 2)] = nan;
    if (iter % 4 == 2)
      for (int j = n / 3; j < n / 3 + 4 && j < n; ++j) leadII[size_t(j)] = nan;
    if (iter % 8 == 3) leadI[0] = leadII[size_t(n - 1)] = nan;
    if (iter % 8 == 7 && n > 3) leadI[1] = leadI[3] = nan;  // lone numbers first and between gaps
    SetLeads(leadI, leadII);
    const int16_t scale = iter % 5 == 4 ? 3 : 1;
    for (int16_t style : {1, 2, 3}) {
      for (bool arrows : {true, false}) {
        SCOPED_TRACE(testing::Message() << "loop " << iter << " of " << n << ", style " << style
                                        << (arrows ? ", arrows" : ""));
        (*local())->loopStyle = style;
        (*local())->showLoopArrows = arrows;
        SetPortWindowPort(window());
        const Rect dial = (*local())->dialRect;
        std::vector<Primitive> got, want;
        for (bool reference : {false, true}) {
          ClipRect(&dial);
          PenNormal();
          Recorder rec(port());
          if (reference)
            ReferenceLoop(scale, local());
          else
            DrawLoop(scale, local());
          (reference ? want : got) = rec.All();
        }
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(SameLine(got[i], want[i])) << "primitive " << i;
      }
    }
  }
}

}  // namespace
}  // namespace displaytest
