// The display layout: the worked 300 x 200 window field by field, the scales and
// spoke geometry over a table of frames and zooms, scale 4, and the label boxes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <toolbox/Windows.h>

#include "analysis/axis.h"
#include "display/display.h"
#include "display_fixture.h"

namespace displaytest {
namespace {

class LayoutTest : public DisplayTest {};

void ExpectRect(const Rect& r, int top, int left, int bottom, int right, const char* what) {
  EXPECT_EQ(r.top, top) << what;
  EXPECT_EQ(r.left, left) << what;
  EXPECT_EQ(r.bottom, bottom) << what;
  EXPECT_EQ(r.right, right) << what;
}

TEST_F(LayoutTest, WorkedLayoutOfTheSmallestWindow) {
  SetContentSize(300, 200);
  const Rect plot = (*local())->plotRect;
  ExpectRect(plot, 0, 0, 185, 285, "plotRect");
  (*local())->showTraces = true;
  (*local())->zoom = 2;
  SetPortWindowPort(window());
  LayoutDisplay(plot, 1, local());
  const LocalDataType& d = **local();
  ExpectRect(d.headerRect, 0, 2, 14, 284, "headerRect");
  ExpectRect(d.tracePanel[0].rect, 16, 2, 69, 45, "lead I panel");
  ExpectRect(d.tracePanel[1].rect, 73, 2, 126, 45, "lead II panel");
  ExpectRect(d.tracePanel[2].rect, 130, 2, 183, 45, "lead III panel");
  ExpectRect(d.tracePanel[3].rect, 16, 49, 69, 92, "aVR panel");
  ExpectRect(d.tracePanel[5].rect, 130, 49, 183, 92, "aVF panel");
  ExpectRect(d.dialRect, 14, 94, 185, 285, "dialRect");
  EXPECT_EQ(d.dialCenter.v, 99);
  EXPECT_EQ(d.dialCenter.h, 189);
  const int ends[6][2] = {{280, 99}, {236, 180}, {142, 180}, {109, 19}, {269, 19}, {189, 180}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(d.labelAnchor[i].h, ends[i][0]) << "spoke end of lead " << i + 1;
    EXPECT_EQ(d.labelAnchor[i].v, ends[i][1]) << "spoke end of lead " << i + 1;
  }
  // radius 81 at zoom 2: 81 / (1.953125 / 2)
  EXPECT_NEAR(d.loopScaleX, 82.944, 1e-9);
  EXPECT_NEAR(d.loopScaleY, 82.944 / kSqrt3, 1e-9);
}

struct FrameCase {
  Rect frame;
  int16_t zoom;
  bool traces;
};

// Tall, wide, square, offset and large frames, traces on and off, several zooms.
const FrameCase kFrames[] = {
    {{0, 0, 185, 285}, 2, true},     {{0, 0, 185, 285}, 1, false},  {{0, 0, 1985, 285}, 4, false},
    {{0, 0, 200, 1985}, 32, false},  {{0, 0, 200, 1985}, 3, true},  {{10, 20, 700, 1000}, 7, true},
    {{0, 0, 1985, 1985}, 16, true},  {{-50, -80, 400, 500}, 2, false},
    // Picture frames near the 16-bit limit (a large window at scale 8).
    {{0, 0, 32648, 32648}, 2, true}, {{0, 0, 32648, 32648}, 2, false}, {{0, 0, 4000, 32648}, 1, true},
};

TEST_F(LayoutTest, ScalesSpokesAndPanelsOverFramesAndZooms) {
  SetPortWindowPort(window());
  for (const FrameCase& c : kFrames) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame.left << "," << c.frame.top << " to " << c.frame.right
                                    << "," << c.frame.bottom << " zoom " << c.zoom << " traces " << c.traces);
    (*local())->zoom = c.zoom;
    (*local())->showTraces = c.traces;
    LayoutDisplay(c.frame, 1, local());
    const LocalDataType& d = **local();
    EXPECT_NEAR(d.loopScaleX / d.loopScaleY, kSqrt3, 1e-12);
    // With traces the dial keeps four sixths of the width, right of the two panel columns.
    EXPECT_EQ(d.dialRect.left, c.traces ? c.frame.left + 2 * ((c.frame.right - c.frame.left) / 6) : c.frame.left);
    if (c.traces) {
      for (const TracePanel& p : d.tracePanel) EXPECT_NEAR(p.baselineY, (p.rect.top + p.rect.bottom) / 2.0, 1e-9);
    }

    // Every spoke end lies on the inset rectangle and on its lead's ray, up to rounding.
    const int m = 5;
    const double directions[6] = {0, 60, 120, -135, -45, 90};
    for (int i = 0; i < 6; ++i) {
      const Point a = d.labelAnchor[i];
      const bool onEdge = a.h == d.dialRect.left + m || a.h == d.dialRect.right - m || a.v == d.dialRect.top + m ||
                          a.v == d.dialRect.bottom - m;
      EXPECT_TRUE(onEdge) << "lead " << i + 1;
      const double dx = a.h - d.dialCenter.h, dy = a.v - d.dialCenter.v;
      const double length = std::hypot(dx, dy);
      const double angle = std::atan2(dy, dx) * 180.0 / M_PI;
      const double slack = std::atan(1.0 / length) * 180.0 / M_PI + 1e-9;  // one pixel of rounding
      EXPECT_NEAR(std::remainder(angle - directions[i], 360.0), 0.0, slack) << "lead " << i + 1;
    }
  }
}

TEST_F(LayoutTest, ScaleFourMultipliesEveryInset) {
  SetPortWindowPort(window());
  const Rect frame{0, 0, 740, 1140};  // the 300 x 200 window's plot area times 4
  (*local())->showTraces = false;
  LayoutDisplay(frame, 4, local());
  const LocalDataType& d = **local();
  ExpectRect(d.headerRect, 0, 8, 56, 1136, "headerRect");
  EXPECT_EQ(d.dialRect.top, 56);
  EXPECT_EQ(d.labelAnchor[0].h, frame.right - 20);  // lead I: the right inset
  EXPECT_EQ(d.labelAnchor[5].v, frame.bottom - 20);  // aVF: the bottom inset
  // Label boxes measured for 36-point text: 48 high, the name's width + 16 (at least 48).
  TextFont(1);
  TextSize(36);
  const char* names[6] = {"I", "II", "III", "aVR", "aVL", "aVF"};
  for (int i = 0; i < 6; ++i) {
    Str255 s;
    s[0] = uint8_t(std::strlen(names[i]));
    std::memcpy(s + 1, names[i], s[0]);
    const Rect& box = d.leadLabelRect[i];
    EXPECT_EQ(box.bottom - box.top, 48) << names[i];
    EXPECT_EQ(box.right - box.left, std::max(48, StringWidth(s) + 16)) << names[i];
  }
}

TEST_F(LayoutTest, LabelBoxesKeepInsideTheDial) {
  SetPortWindowPort(window());
  const Rect frame{0, 0, 400, 600};
  LayoutDisplay(frame, 1, local());
  const LocalDataType& d = **local();
  // Lead I's anchor is at the right inset: its box is shifted left to end 6 pixels from the edge.
  EXPECT_EQ(d.leadLabelRect[0].right, d.dialRect.right - 6);
  EXPECT_LT(d.leadLabelRect[0].left, d.labelAnchor[0].h);
  // aVR and aVL sit on the top inset: their boxes are pushed down to it.
  EXPECT_EQ(d.leadLabelRect[3].top, d.dialRect.top + 5);
  EXPECT_EQ(d.leadLabelRect[4].top, d.dialRect.top + 5);
  // aVF's anchor is far from the right edge: the box starts at the anchor, 10 pixels above it.
  EXPECT_EQ(d.leadLabelRect[5].left, d.labelAnchor[5].h);
  EXPECT_EQ(d.leadLabelRect[5].top, d.labelAnchor[5].v - 10);
}

}  // namespace
}  // namespace displaytest
