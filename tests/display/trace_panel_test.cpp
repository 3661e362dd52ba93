// Lead trace panels: what a panel draws with and without data, the zero line, the
// scale pulse, clamping of extreme samples, a missing lead, and the state it leaves.
#include <toolbox/Windows.h>

#include <cmath>
#include <functional>
#include <random>

#include "display/display.h"
#include "display/display_internal.h"
#include "display_fixture.h"
#include "services/drawing.h"

namespace displaytest {
namespace {

uint32_t HostPixel(int32_t index) {
  RGBColor c{};
  EXPECT_TRUE(kymo::HostColor(index, &c));
  return TBPixelFromRGB(&c);
}

class TracePanelTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (HasFatalFailure()) return;
    (*local())->showTraces = true;
    (*local())->showTraceScale = true;
    frame_ = (*local())->plotRect;
    SetPortWindowPort(window());
    LayoutDisplay(frame_, 1, local());
  }
  // Draws panel `lead` and returns what it drew.
  std::vector<Primitive> Draw(int16_t lead) {
    Recorder rec(port());
    DrawTracePanel(frame_, 1, lead, true, local());
    return rec.All();
  }
  static std::vector<Primitive> Lines(const std::vector<Primitive>& all, uint32_t fore) {
    std::vector<Primitive> out;
    for (const Primitive& p : all)
      if (p.kind == Primitive::kLine && p.fore == fore) out.push_back(p);
    return out;
  }
  static int Count(const std::vector<Primitive>& all, std::function<bool(const Primitive&)> f) {
    int n = 0;
    for (const Primitive& p : all) n += f(p);
    return n;
  }
  const TracePanel& Panel(int lead) const { return (*local())->tracePanel[lead - 1]; }
  // Units whose conversion maps physical value v to (v - offset) / scale.
  void SetConversion(double offset, double scale) {
    UnitsRecord& u = (*local())->leadUnits;
    u.conversionOn = 1;
    u.conversionOffset = offset;
    u.conversionScale = scale;
    u.baseFactor = 1.0;
  }
  Rect frame_{};
};

TEST_F(TracePanelTest, WithoutDataOnlyBoxFrameZeroLineAndName) {
  // As after an invalidation: no arrays, nothing read.
  for (int lead = 1; lead <= 6; ++lead) DropLead(lead);
  (*local())->sampleCount = 0;
  (*local())->dataStatus = kDataStale;
  const TracePanel p = Panel(2);
  const auto all = Draw(2);
  EXPECT_EQ(Count(all, [&](const Primitive& x) { return x.kind == Primitive::kRect && x.verb == QDVerb::erase &&
                                                        EqualRect(&x.rect, &p.rect); }),
            1);
  EXPECT_EQ(Count(all, [&](const Primitive& x) { return x.kind == Primitive::kRect && x.verb == QDVerb::frame &&
                                                        EqualRect(&x.rect, &p.rect) && x.fore == HostPixel(202); }),
            1);
  const auto zero = Lines(all, HostPixel(100));
  ASSERT_EQ(zero.size(), 1u) << "the zero line alone, no pulse without data";
  const int16_t middle = int16_t(std::lround(p.baselineY));
  EXPECT_EQ(middle, (p.rect.top + p.rect.bottom) / 2);
  EXPECT_TRUE(zero[0].IsLine(Point{middle, int16_t(p.rect.left + 1)}, Point{middle, int16_t(p.rect.right - 2)}));
  EXPECT_TRUE(Lines(all, kRed).empty());
  const auto texts = [&] {
    std::vector<Primitive> t;
    for (const Primitive& x : all)
      if (x.kind == Primitive::kText) t.push_back(x);
    return t;
  }();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "II");
  EXPECT_TRUE(EqualPt(texts[0].from, Point{int16_t(p.rect.top + 10), int16_t(p.rect.left + 6)}));
  EXPECT_EQ(texts[0].textSize, 9);
}

TEST_F(TracePanelTest, TraceEverySampleAndPulse) {
  const TracePanel p = Panel(1);
  const auto all = Draw(1);
  const int32_t n = (*local())->sampleCount;
  const auto red = Lines(all, kRed);
  ASSERT_EQ(int32_t(red.size()), n - 1) << "one line per sample after the first";
  EXPECT_EQ(red[0].from.h, int16_t(std::lround(p.xOrigin)));
  EXPECT_EQ(p.xOrigin, p.rect.left + 6) << "room for the pulse";
  EXPECT_EQ(red.back().to.h, int16_t(std::lround((n - 1) * p.xStep + p.xOrigin)));
  EXPECT_EQ(red.back().to.h, p.rect.right - 2);
  for (const Primitive& line : red) EXPECT_TRUE(EqualRect(&line.clip, &p.rect));
  // Zero line and the five strokes of the pulse, all in colour 100.
  EXPECT_EQ(Lines(all, HostPixel(100)).size(), 6u);
}

TEST_F(TracePanelTest, ScaleOffStartsTheTraceAtTheLeft) {
  (*local())->showTraceScale = false;
  LayoutDisplay(frame_, 1, local());
  const TracePanel p = Panel(3);
  EXPECT_EQ(p.xOrigin, p.rect.left + 1);
  const auto all = Draw(3);
  EXPECT_EQ(Lines(all, kRed).front().from.h, p.rect.left + 1);
  EXPECT_EQ(Lines(all, HostPixel(100)).size(), 1u) << "no pulse";
}

TEST_F(TracePanelTest, ZeroLineOutsideTheBoxIsLeftOut) {
  SetConversion(-1.0e6, 1.0);  // physical 0 is a million data units up
  const auto all = Draw(1);
  const TracePanel p = Panel(1);
  for (const Primitive& line : Lines(all, HostPixel(100)))
    EXPECT_FALSE(line.from.h == p.rect.left + 1 && line.to.h == p.rect.right - 2) << "a zero line at " << line.from.v;
  EXPECT_FALSE(Lines(all, kRed).empty()) << "the trace is still drawn";
}

TEST_F(TracePanelTest, PulseIsAtMostTenThousandPixelsHigh) {
  SetConversion(0.0, 1.0e-6);  // one display unit is a million data units
  const TracePanel p = Panel(4);
  const auto pulse = Lines(Draw(4), HostPixel(100));
  ASSERT_EQ(pulse.size(), 6u);
  const int16_t y0 = int16_t(std::lround(p.baselineY));
  const int16_t y = int16_t(y0 + 5000);  // y0 - h / 2 with h = -10000
  const int16_t x = int16_t(p.rect.left + 1);
  EXPECT_TRUE(pulse[1].IsLine(Point{y, x}, Point{y, int16_t(x + 1)}));
  EXPECT_TRUE(pulse[2].IsLine(Point{y, int16_t(x + 1)}, Point{int16_t(y - 10000), int16_t(x + 1)}));
  EXPECT_TRUE(pulse[3].IsLine(Point{int16_t(y - 10000), int16_t(x + 1)}, Point{int16_t(y - 10000), int16_t(x + 4)}));
  EXPECT_TRUE(pulse[4].IsLine(Point{int16_t(y - 10000), int16_t(x + 4)}, Point{y, int16_t(x + 4)}));
  EXPECT_TRUE(pulse[5].IsLine(Point{y, int16_t(x + 4)}, Point{y, int16_t(x + 5)}));
}

TEST_F(TracePanelTest, ExtremeSamplesAreClampedToSixteenBits) {
  std::vector<float> leadI = {0.0f, 1e30f, -1e30f, INFINITY, -INFINITY, 0.0f};
  SetAllLeads({leadI, leadI, leadI, leadI, leadI, leadI});
  LayoutDisplay(frame_, 1, local());
  const auto red = Lines(Draw(1), kRed);
  ASSERT_EQ(red.size(), 5u);
  EXPECT_EQ(red[0].to.v, -32000);  // large values go up
  EXPECT_EQ(red[1].to.v, 32000);
  EXPECT_EQ(red[2].to.v, -32000);
  EXPECT_EQ(red[3].to.v, 32000);
}

// A missing sample is a gap in the trace, not a spike to the panel's edge: no line to or
// from it, and the pen put down again at the next number with a move.
TEST_F(TracePanelTest, AMissingSampleIsAGap) {
  const std::vector<float> lead = {0.1f, 0.2f, NAN, 0.2f, 0.1f};
  SetAllLeads({lead, lead, lead, lead, lead, lead});
  LayoutDisplay(frame_, 1, local());
  const TracePanel p = Panel(1);
  auto at = [&](int i) {
    return Point{display::ClampRound(lead[size_t(i)] * p.yScale + p.baselineY),
                 display::ClampRound(i * p.xStep + p.xOrigin)};
  };
  const auto red = Lines(Draw(1), kRed);
  ASSERT_EQ(red.size(), 3u);
  EXPECT_TRUE(red[0].IsLine(at(0), at(1)));
  EXPECT_TRUE(red[1].IsLine(at(3), at(3)));
  EXPECT_TRUE(red[2].IsLine(at(3), at(4)));

  // A first sample with a gap after it shows as a dot.
  const std::vector<float> lone = {0.1f, NAN, 0.2f, 0.3f};
  SetAllLeads({lone, lone, lone, lone, lone, lone});
  LayoutDisplay(frame_, 1, local());
  const TracePanel q = Panel(1);
  const Point first{display::ClampRound(0.1f * q.yScale + q.baselineY), display::ClampRound(q.xOrigin)};
  const auto dots = Lines(Draw(1), kRed);
  ASSERT_FALSE(dots.empty());
  EXPECT_TRUE(dots[0].IsLine(first, first));
}

TEST_F(TracePanelTest, MissingLeadKeepsFrameZeroLinePulseAndName) {
  DropLead(5);
  const auto all = Draw(5);
  EXPECT_TRUE(Lines(all, kRed).empty());
  EXPECT_EQ(Lines(all, HostPixel(100)).size(), 6u);
  int frames = 0, names = 0;
  for (const Primitive& x : all) {
    frames += x.kind == Primitive::kRect && x.verb == QDVerb::frame;
    names += x.kind == Primitive::kText && x.text == "aVL";
  }
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(names, 1);
}

// Many samples a column: an observed port is told every LineTo, an unobserved one gets a
// few points a column, and both end up with the same pixels (spikes beyond the box, NaN,
// flat stretches included).
TEST_F(TracePanelTest, ManySamplesAColumnPaintAsEveryLineToWithoutAnObserver) {
  std::vector<std::vector<float>> leads(6);
  std::mt19937 rng(31);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  for (int k = 0; k < 6; ++k) {
    float level = 0.0f;
    for (int i = 0; i < 9000; ++i) {
      level += noise(rng);
      float v = level;
      if (i % 1500 == 700) v = 40.0f * float(k - 3);  // far outside the box, both ways
      if (i % 2000 == 1234) v = NAN;
      if (i > 6000 && i < 6400) v = 0.25f;  // flat
      leads[size_t(k)].push_back(v);
    }
  }
  SetAllLeads(leads);
  LayoutDisplay(frame_, 1, local());
  for (int16_t lead = 1; lead <= 6; ++lead) {
    SCOPED_TRACE(testing::Message() << "lead " << lead);
    ASSERT_LT(Panel(lead).xStep, 0.5) << "many samples a column";
    const auto red = Lines(Draw(lead), kRed);  // observed
    EXPECT_EQ(int32_t(red.size()), 9000 - 1 - 4) << "every LineTo told (none to the four missing samples)";
    const std::vector<uint32_t> observed = Pixels();
    EraseToThemeBackground(Panel(lead).rect);
    DrawTracePanel(frame_, 1, lead, true, local());
    EXPECT_EQ(Pixels(), observed);
  }
}

TEST_F(TracePanelTest, LeavesTheClipOnTheFrameTheColourAsFoundAndThePenNormal) {
  const RGBColor green{0, 0x8000, 0};
  RGBForeColor(&green);
  PenSize(3, 2);
  PenMode(patOr);
  Draw(6);
  RGBColor fore;
  GetForeColor(&fore);
  EXPECT_EQ(TBPixelFromRGB(&fore), TBPixelFromRGB(&green));
  PenState pen;
  GetPenState(&pen);
  EXPECT_EQ(pen.pnSize.h, 1) << "the panel ends with PenNormal";
  EXPECT_EQ(pen.pnMode, patCopy);
  RgnHandle clip = NewRgn();
  GetClip(clip);
  Rect bounds;
  GetRegionBounds(clip, &bounds);
  DisposeRgn(clip);
  EXPECT_TRUE(EqualRect(&bounds, &frame_));
}

}  // namespace
}  // namespace displaytest
