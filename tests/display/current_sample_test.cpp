// The current sample: XOR marks that come off exactly, the index clamps, the marker
// left out at h = 0, marker and cursor sizes, and what is drawn on and off screen.
#include <toolbox/Controls.h>
#include <toolbox/Windows.h>

#include <cmath>
#include <limits>
#include <cstring>
#include <string>

#include "display/display.h"
#include "display_fixture.h"
#include "frame/host_services.h"
#include "services/drawing.h"

namespace displaytest {
namespace {

class CurrentSampleTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (HasFatalFailure()) return;
    (*local())->showTraces = true;
    (*local())->showTraceValues = true;
    (*local())->showVectorLine = true;
    Redraw();
    SetPortWindowPort(window());
    GetPortBounds(port(), &frame_);
  }
  void Move(int16_t index) { SetCurrentSample(frame_, index, 1, true, true, local()); }
  Rect frame_{};
};

TEST_F(CurrentSampleTest, MarksComeOffExactly) {
  const auto drawn = Pixels();  // a full render, current sample 0
  Move(7);
  const auto at7 = Pixels();
  EXPECT_NE(at7, drawn);
  Move(7);  // the same index again: the screen stays as it was
  EXPECT_EQ(Pixels(), at7);
  Move(23);
  Move(7);
  EXPECT_EQ(Pixels(), at7);
  Move(0);
  EXPECT_EQ(Pixels(), drawn) << "back at the first sample the picture is the full render's";
}

TEST_F(CurrentSampleTest, NarrowPanelsKeepNoInkOfAWiderValue) {
  // At the smallest window a wide value runs past its box: it keeps its digits and drops
  // its unit ("mV" cut at the box would read as another unit), and moving on to a
  // narrow one leaves the picture a fresh render at that sample gives.
  const auto valueOfLeadI = [this](int16_t width, int16_t height) {
    SetContentSize(width, height);
    SetLeads({0.0f, -123.456f, 0.0f, 0.0f}, {0.0f, 98.765f, 0.0f, 0.0f});
    UnitsRecord& units = (*local())->leadUnits;
    units.conversionOn = 0;
    units.baseDivisor = 1.0;
    std::memcpy(units.baseUnitName, "\x02mV", 3);
    Redraw();
    SetPortWindowPort(window());
    GetPortBounds(port(), &frame_);
    Recorder rec(port());
    Move(1);
    for (const Primitive& t : rec.Of(Primitive::kText))
      if (t.text.rfind("-123.5", 0) == 0) return t.text;
    return std::string("(none)");
  };
  EXPECT_EQ(valueOfLeadI(600, 420), "-123.5 mV");
  EXPECT_EQ(valueOfLeadI(300, 200), "-123.5");
  Move(2);
  const auto stepped = Pixels();
  Redraw();
  EXPECT_EQ(stepped, Pixels());

  // Whatever is left of a text too wide even without its unit, the box it erases is its clip.
  Rect& panel = (*local())->tracePanel[0].rect;  // the record moves with any host call:
  panel.right = int16_t(panel.left + 20);         // the rectangle is copied first
  const Rect narrow = panel;
  Recorder rec(port());
  Move(1);
  int values = 0;
  for (const Primitive& t : rec.Of(Primitive::kText)) {
    if (!PtInRect(t.from, &narrow)) continue;
    ++values;
    const Rect box{int16_t(narrow.bottom - 11), int16_t(narrow.left + 1), int16_t(narrow.bottom - 1),
                   int16_t(narrow.right - 2)};
    EXPECT_TRUE(EqualRect(&t.clip, &box)) << t.text << ": clip right " << t.clip.right << ", box right " << box.right;
  }
  EXPECT_EQ(values, 1);
}

TEST_F(CurrentSampleTest, IndexIsClampedToTheSamples) {
  const int32_t n = (*local())->sampleCount;
  Move(-5);
  EXPECT_EQ((*local())->currentIndex, 0);
  Move(int16_t(n + 10));
  EXPECT_EQ((*local())->currentIndex, n - 1);
  EXPECT_EQ(GetControlValue((*local())->scrollBar), GetControlMaximum((*local())->scrollBar) < n - 1
                                                       ? GetControlMaximum((*local())->scrollBar)
                                                       : n - 1);
  // No samples: the index is -1 and nothing that reads samples runs.
  for (int lead = 1; lead <= 6; ++lead) DropLead(lead);
  (*local())->sampleCount = 0;
  (*local())->dataStatus = kDataStale;
  Recorder rec(port());
  Move(3);
  EXPECT_EQ((*local())->currentIndex, -1);
  EXPECT_TRUE(rec.Of(Primitive::kOval).empty());
}

TEST_F(CurrentSampleTest, MarkerAtHorizontalZeroOrAtAMissingSampleIsLeftOut) {
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "lead II missing at sample 4" : "the marker's h computes to 0");
    std::vector<float> leadI(20, 0.01f), leadII(20, 0.02f);
    if (missing) {
      leadII[4] = std::numeric_limits<float>::quiet_NaN();  // its point would be on the centre
    } else {
      const double gx = (*local())->loopScaleX;
      const int16_t cx = (*local())->dialCenter.h;
      float value = float(-cx / gx);
      for (int tries = 0; tries < 64 && cx + std::lround(value * gx) != 0; ++tries)
        value = std::nextafter(value, cx + std::lround(value * gx) > 0 ? -1e9f : 1e9f);
      leadI[4] = value;
    }
    SetLeads(leadI, leadII);
    Redraw();
    SetPortWindowPort(window());
    Recorder rec(port());
    Move(4);
    if (!missing) {
      EXPECT_EQ((*local())->loopMarker.h, 0);
    }
    int xorOvals = 0, xorLines = 0;
    for (const Primitive& p : rec.All()) {
      if (p.penMode != srcXor) continue;
      xorOvals += p.kind == Primitive::kOval;
      xorLines += p.kind == Primitive::kLine;
    }
    // The old marks (sample 0: dot, vector line, six cursors) come off; sample 4 gets only
    // its six panel cursors.
    EXPECT_EQ(xorOvals, 1);
    EXPECT_EQ(xorLines, 1 + 6 + 6);
  }
}

TEST_F(CurrentSampleTest, MarkerAndCursorSizesFollowTheScale) {
  const struct {
    int16_t scale;
    int16_t dot;
  } cases[] = {{1, 5}, {2, 5}, {4, 10}, {8, 20}};
  for (bool values : {true, false}) {
    (*local())->showTraceValues = values;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "scale " << c.scale << (values ? " with values" : " without values"));
      const Rect big{0, 0, int16_t(185 * c.scale), int16_t(285 * c.scale)};
      LayoutDisplay(big, c.scale, local());
      (*local())->currentIndex = 3;
      Recorder rec(port());
      DrawCurrentMarks(big, 3, c.scale, false, false, local());
      const auto ovals = rec.Of(Primitive::kOval);
      ASSERT_EQ(ovals.size(), 1u);
      EXPECT_EQ(ovals[0].rect.right - ovals[0].rect.left, c.dot);
      EXPECT_EQ(ovals[0].rect.bottom - ovals[0].rect.top, c.dot);
      const Point m = (*local())->loopMarker;
      const int16_t r = c.dot / 5;
      EXPECT_EQ(ovals[0].rect.left, m.h - 2 * r);
      EXPECT_EQ(ovals[0].rect.top, m.v - 2 * r);
      int cursors = 0;
      for (const Primitive& p : rec.Of(Primitive::kLine)) {
        for (const TracePanel& panel : (*local())->tracePanel) {
          if (!EqualRect(&p.clip, &panel.rect)) continue;
          ++cursors;
          EXPECT_EQ(p.from.v, panel.rect.top + c.scale);
          EXPECT_EQ(p.to.v, panel.rect.bottom - (values ? 11 * c.scale + 1 : c.scale + 1));
          EXPECT_EQ(p.from.h, p.to.h);
        }
      }
      EXPECT_EQ(cursors, 6);
    }
  }
}

TEST_F(CurrentSampleTest, WithoutValidDataNoMarksButTheStatus) {
  for (int lead = 1; lead <= 6; ++lead) DropLead(lead);
  (*local())->dataStatus = kDataNoChannelData;
  auto& record = host().Component<kymo::DrawingRecord>();
  record.Clear();
  Recorder rec(port());
  Move(2);
  EXPECT_TRUE(rec.Of(Primitive::kOval).empty());
  for (const Primitive& p : rec.All()) EXPECT_NE(p.penMode, srcXor);
  ASSERT_EQ(record.Texts().size(), 1u);
  Str255 message;
  HostGetListString((*local())->messageStrings, kDataNoChannelData, message);
  EXPECT_EQ(record.Texts().back().text, kymo::PascalToUTF8(message));
}

TEST_F(CurrentSampleTest, OffScreenLeavesTheScrollBarAndDrawsIntoTheHeader) {
  ControlRef bar = (*local())->scrollBar;
  ASSERT_NE(bar, nullptr);
  Move(5);
  EXPECT_EQ(GetControlValue(bar), 5);
  auto& record = host().Component<kymo::DrawingRecord>();
  record.Clear();
  const Rect header = (*local())->headerRect;
  SetCurrentSample(frame_, 9, 1, true, false, local());
  EXPECT_EQ((*local())->currentIndex, 9);
  EXPECT_EQ(GetControlValue(bar), 5);
  ASSERT_FALSE(record.Texts().empty());
  for (const auto& t : record.Texts()) EXPECT_TRUE(EqualRect(&t.box, &header));
}

}  // namespace
}  // namespace displaytest
