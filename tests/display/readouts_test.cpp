// Numeric readouts: angle texts, the header texts for valid data and for every data
// status, the left text replacing the previous one, and TextArea's clip bracket.
#include <toolbox/Windows.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "core/host.h"
#include "display/display.h"
#include "display_fixture.h"
#include "frame/host_services.h"
#include "services/drawing.h"

namespace displaytest {
namespace {

std::string Text(ConstStr255Param s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

class ReadoutsTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (HasFatalFailure()) return;
    SetPortWindowPort(window());
    box_ = (*local())->headerRect;
  }
  // The texts DrawReadouts sent to the host.
  std::vector<kymo::DrawnText> Readouts() {
    auto& record = host().Component<kymo::DrawingRecord>();
    record.Clear();
    DrawReadouts(box_, 1, local());
    return {record.Texts().begin(), record.Texts().end()};
  }
  std::string Message(int16_t item) {
    Str255 s;
    HostGetListString((*local())->messageStrings, item, s);
    return kymo::PascalToUTF8(s);
  }
  Rect box_{};
};

TEST(FormatAngle, NumbersGetADegreeSignAndTheRestAQuestionMark) {
  // The host's texts (one decimal, all kept), so a host is needed for the number service.
  kymo::Host host;
  gHostTable = host.Table();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0\xA1"},
      {-0.0, "0.0\xA1"},
      {60.0, "60.0\xA1"},
      {-120.04, "-120.0\xA1"},
      {-180.0, "-180.0\xA1"},
      {DBL_MIN, "0.0\xA1"},  // the smallest normal double is still a number
      {std::numeric_limits<double>::quiet_NaN(), "?"},
      {std::numeric_limits<double>::infinity(), "?"},
      {-std::numeric_limits<double>::infinity(), "?"},
      {1e-310, "?"},  // subnormal
      {-std::numeric_limits<double>::denorm_min(), "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(FormatAngle(c.value)), c.text) << c.value;
  // The largest double is still a number: the host writes it as it likes, with the sign after.
  const std::string largest = Text(FormatAngle(DBL_MAX));
  ASSERT_GT(largest.size(), 1u);
  EXPECT_EQ(largest.back(), '\xA1');
  EXPECT_EQ(largest[0], '1');
}

TEST_F(ReadoutsTest, ValidDataShowsTimeAndAxisLeftAndTheMeanRight) {
  (*local())->currentIndex = 10;
  (*local())->currentAxis = 61.26;
  (*local())->meanAxis = 59.94;
  const auto texts = Readouts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_FALSE(texts[0].over);
  EXPECT_EQ(texts[0].justification, 0);
  EXPECT_TRUE(texts[1].over);
  EXPECT_EQ(texts[1].justification, -1);
  // 10 samples at 500 per second; the selection's length, and the angles with one decimal.
  EXPECT_EQ(texts[0].text, "t = 20 ms   axis 61.3°");
  const int32_t n = (*local())->sampleCount;
  EXPECT_EQ(texts[1].text, "Selection " + std::to_string(2 * n) + " ms   mean axis 59.9°");
  for (const auto& t : texts) EXPECT_TRUE(EqualRect(&t.box, &box_));
}

TEST_F(ReadoutsTest, MeanVectorOffLeavesTheLeftTextAlone) {
  (*local())->showMeanVector = false;
  const auto texts = Readouts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_FALSE(texts[0].over);
}

TEST_F(ReadoutsTest, EveryDataStatusShowsItsMessageAndNoRightText) {
  for (int16_t status : {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    (*local())->dataStatus = status;
    const auto texts = Readouts();
    ASSERT_EQ(texts.size(), 1u) << "status " << status;
    EXPECT_EQ(texts[0].text, Message(status)) << "status " << status;
    EXPECT_FALSE(texts[0].text.empty());
  }
  EXPECT_EQ(Message(9), "Reading the lead data…");
  (*local())->dataStatus = kDataValid;
}

TEST_F(ReadoutsTest, EachCallReplacesTheLeftText) {
  auto pixelsOfBox = [&] {
    std::vector<uint32_t> out;
    for (int16_t v = box_.top; v < box_.bottom; ++v)
      for (int16_t h = box_.left; h < box_.right; ++h) out.push_back(TBGetPixel(port(), h, v));
    return out;
  };
  ClipRect(&box_);
  (*local())->currentAxis = -170.0;
  EraseRect(&box_);
  DrawReadouts(box_, 1, local());
  const auto onlyLatest = pixelsOfBox();

  EraseRect(&box_);
  (*local())->currentAxis = 12.5;
  (*local())->currentIndex = 33;
  DrawReadouts(box_, 1, local());
  const auto first = pixelsOfBox();
  (*local())->currentAxis = -170.0;
  (*local())->currentIndex = 0;
  DrawReadouts(box_, 1, local());
  EXPECT_NE(first, onlyLatest) << "the two texts differ";
  EXPECT_EQ(pixelsOfBox(), onlyLatest);
}

RgnHandle NoRegion() { return nullptr; }

// The region BeginTextArea was last given, and whether it was disposed of since:
// display_test is linked with --wrap=DisposeRgn, so every DisposeRgn call passes here.
RgnHandle gLentRegion = nullptr;
bool gLentRegionDisposed = false;
RgnHandle LendRegion() {
  gLentRegion = NewRgn();
  gLentRegionDisposed = false;
  return gLentRegion;
}

}  // namespace
}  // namespace displaytest

extern "C" void __real_DisposeRgn(RgnHandle rgn);
extern "C" void __wrap_DisposeRgn(RgnHandle rgn) {
  if (rgn && rgn == displaytest::gLentRegion) {
    displaytest::gLentRegion = nullptr;
    displaytest::gLentRegionDisposed = true;
  }
  __real_DisposeRgn(rgn);
}

namespace displaytest {
namespace {

TEST_F(ReadoutsTest, TextAreaWithAndWithoutAFreeRegion) {
  Rect bounds;
  GetPortBounds(port(), &bounds);
  const Rect destination{2, 3, 14, 200};
  const Rect callerClip{50, 60, 70, 80};
  auto clipBounds = [] {
    RgnHandle r = NewRgn();
    GetClip(r);
    Rect b;
    GetRegionBounds(r, &b);
    DisposeRgn(r);
    return b;
  };
  for (bool regionFree : {true, false}) {
    SCOPED_TRACE(regionFree ? "with a region" : "without a region");
    SetTextAreaRegionAllocator(regionFree ? &LendRegion : &NoRegion);
    gLentRegionDisposed = false;
    TextArea area{};
    ConfigureTextArea(&area, destination, 1, 9);
    ClipRect(&callerClip);
    TextFont(0);
    TextSize(14);
    const Rect got = BeginTextArea(&area);
    EXPECT_TRUE(EqualRect(&got, &destination));
    Rect now = clipBounds();
    EXPECT_TRUE(EqualRect(&now, &destination));
    EXPECT_EQ(GetPortTextFont(port()), 1);
    EXPECT_EQ(GetPortTextSize(port()), 9);
    EXPECT_EQ(area.savedClip != nullptr, regionFree);
    EndTextArea(&area);
    now = clipBounds();
    EXPECT_TRUE(EqualRect(&now, regionFree ? &callerClip : &bounds));
    EXPECT_EQ(area.savedClip, nullptr);
    EXPECT_EQ(gLentRegionDisposed, regionFree) << "the saved clip is given back";
    EXPECT_EQ(GetPortTextFont(port()), 0);
    EXPECT_EQ(GetPortTextSize(port()), 14);
    ReleaseTextArea(&area);
  }
  SetTextAreaRegionAllocator(nullptr);
}

}  // namespace
}  // namespace displaytest
