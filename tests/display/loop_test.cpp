// The vector loop: the three styles, where the direction arrows fall (at most five,
// on samples, the pending rule of alternate segments), the final dot, a loop on one
// pixel, and a loop without its leads.
#include <toolbox/Windows.h>

#include <algorithm>
#include <set>

#include "display/display.h"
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

}  // namespace
}  // namespace displaytest
