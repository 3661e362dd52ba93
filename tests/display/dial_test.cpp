// The dial: arrowhead barbs, the mean vector with and without its head, and the
// input leads' framed labels (on screen only).
#include <cmath>
#include <limits>
#include <toolbox/Windows.h>

#include "analysis/axis.h"
#include "display/display.h"
#include "display_fixture.h"

namespace displaytest {
namespace {

class DialTest : public DisplayTest {};

struct ArrowCase {
  double theta, alpha;
  int16_t size;
  Point barb1, barb2;  // relative to the tip (v, h)
};

// The rounding of the barb formulas, halves away from zero: not mirror images.
const ArrowCase kArrows[] = {
    {0.0, 35.0, 5, {-3, -4}, {3, -4}},
    {0.0, 30.0, 5, {-3, -4}, {2, -4}},
    {90.0, 30.0, 5, {-4, 2}, {-4, -3}},
    {180.0, 35.0, 5, {3, 4}, {-3, 4}},
    {-45.0, 30.0, 10, {3, -10}, {10, -3}},
};

TEST_F(DialTest, ArrowHeadBarbsAndPen) {
  SetPortWindowPort(window());
  for (const ArrowCase& c : kArrows) {
    SCOPED_TRACE(testing::Message() << "theta " << c.theta << " alpha " << c.alpha << " size " << c.size);
    Recorder rec(port());
    const Point tip{100, 200};
    DrawArrowHead(tip.h, tip.v, c.size, c.theta, c.alpha);
    const auto lines = rec.Of(Primitive::kLine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].IsLine(tip, Point{int16_t(tip.v + c.barb1.v), int16_t(tip.h + c.barb1.h)}))
        << lines[0].to.h - tip.h << "," << lines[0].to.v - tip.v;
    EXPECT_TRUE(lines[1].IsLine(tip, Point{int16_t(tip.v + c.barb2.v), int16_t(tip.h + c.barb2.h)}))
        << lines[1].to.h - tip.h << "," << lines[1].to.v - tip.v;
    Point pen;
    GetPen(&pen);
    EXPECT_TRUE(EqualPt(pen, tip));
  }
}

struct MeanCase {
  const char* name;
  float meanI, meanII;  // lead means
  int16_t status;
  bool show;
  size_t redLines;  // the vector and the head's two barbs
};

TEST_F(DialTest, MeanVectorWithAndWithoutHead) {
  SetPortWindowPort(window());
  const LocalDataType& d = **local();
  const double gx = d.loopScaleX;
  // 4 / loopScaleX along lead I gives 4 pixels: no head; 6 pixels: a head.
  const MeanCase cases[] = {
      {"zero vector: a dot", 0.0f, 0.0f, kDataValid, true, 1},
      {"4 pixels: no head", float(4.0 / gx), float(2.0 / gx), kDataValid, true, 1},
      {"5 pixels: no head", float(5.0 / gx), float(2.5 / gx), kDataValid, true, 1},
      {"6 pixels: a head", float(6.0 / gx), float(3.0 / gx), kDataValid, true, 3},
      {"long, along II", 0.3f, 0.6f, kDataValid, true, 3},
      {"data not valid", 0.3f, 0.6f, kDataNoSelection, true, 0},
      {"mean vector off", 0.3f, 0.6f, kDataValid, false, 0},
      // A mean over a missing sample (NaN) or an overflow has no vector: no line to the corner.
      {"mean of I not a number", std::numeric_limits<float>::quiet_NaN(), 0.6f, kDataValid, true, 0},
      {"mean of II infinite", 0.3f, std::numeric_limits<float>::infinity(), kDataValid, true, 0},
  };
  for (const MeanCase& c : cases) {
    SCOPED_TRACE(c.name);
    (*local())->leadMean[0] = c.meanI;
    (*local())->leadMean[1] = c.meanII;
    (*local())->meanAxis = ComputeAxisAngle(c.meanI, c.meanII);
    (*local())->dataStatus = c.status;
    (*local())->showMeanVector = c.show;
    PenNormal();
    Recorder rec(port());
    DrawMeanVector(1, local());
    const auto lines = rec.LinesIn(kRed);
    ASSERT_EQ(lines.size(), c.redLines);
    if (lines.empty()) continue;
    const Point centre = (*local())->dialCenter;
    const int16_t x = int16_t(std::lround(c.meanI * gx));
    const int16_t y = int16_t(std::lround(float(2.0f * c.meanII - c.meanI) * (*local())->loopScaleY));
    EXPECT_TRUE(lines[0].IsLine(centre, Point{int16_t(centre.v + y), int16_t(centre.h + x)}));
    EXPECT_EQ(lines[0].penSize.h, 2);  // the doubled standard pen
    EXPECT_EQ(lines[0].penSize.v, 2);
    for (size_t i = 1; i < lines.size(); ++i) {
      EXPECT_TRUE(EqualPt(lines[i].from, lines[0].to)) << "barbs start at the tip";
      EXPECT_EQ(lines[i].penSize.h, 1);
    }
  }
  (*local())->dataStatus = kDataValid;
}

// A vector too long for 16-bit coordinates (a mean of thousands of microvolts) ends where
// it reaches +-32000 along its own direction, not wrapped round to point the other way.
TEST_F(DialTest, AVeryLongMeanVectorKeepsItsDirection) {
  SetPortWindowPort(window());
  const Point centre = (*local())->dialCenter;
  ASSERT_GT(centre.v, 0);
  ASSERT_GT(centre.h, 0);
  const struct {
    const char* name;
    float meanI, meanII;
    int16_t dx, dy;  // the direction: signs of the offsets, 0 for none
    bool cut;        // the clamped offsets still reach past +-32000 from the centre
  } cases[] = {
      {"down, along aVF", 0.0f, 1e6f, 0, 1, true},
      {"both offsets clamped", 1e6f, 1e6f, 1, 1, true},
      // From a centre right of and below the origin, -32000 each way stays in range.
      {"up and left", -1e6f, -2e6f, -1, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (*local())->leadMean[0] = c.meanI;
    (*local())->leadMean[1] = c.meanII;
    (*local())->meanAxis = ComputeAxisAngle(c.meanI, c.meanII);
    (*local())->dataStatus = kDataValid;
    (*local())->showMeanVector = true;
    PenNormal();
    Recorder rec(port());
    DrawMeanVector(1, local());
    const auto lines = rec.LinesIn(kRed);
    ASSERT_EQ(lines.size(), 3u);
    const Point to = lines[0].to;
    EXPECT_TRUE(EqualPt(lines[0].from, centre));
    const int32_t h = to.h - centre.h, v = to.v - centre.v;
    EXPECT_EQ((h > 0) - (h < 0), c.dx) << h;
    EXPECT_EQ((v > 0) - (v < 0), c.dy) << v;
    EXPECT_TRUE(std::abs(to.h) <= 32000 && std::abs(to.v) <= 32000) << to.h << "," << to.v;
    if (c.cut) {
      EXPECT_TRUE(std::abs(to.h) == 32000 || std::abs(to.v) == 32000) << "as long as it can be";
    } else {
      EXPECT_TRUE(h == -32000 && v == -32000) << "as the offsets give it";
    }
    if (c.dx != 0 && c.meanI == c.meanII) {
      EXPECT_EQ(h, v) << "the clamped offsets' own direction";
    }
    EXPECT_TRUE(EqualPt(lines[1].from, to)) << "the head at the tip drawn";
  }
}

// On screen the primary and then the secondary lead's labels are framed; a picture of
// the same display frames none.
TEST_F(DialTest, InputLabelsFramedOnScreenOnly) {
  struct LeadPair {
    int16_t primary, secondary;
  };
  for (const LeadPair pair : {LeadPair{1, 2}, LeadPair{3, 5}}) {
    SCOPED_TRACE(testing::Message() << pair.primary << " and " << pair.secondary);
    (*local())->primaryLead = pair.primary;
    (*local())->secondaryLead = pair.secondary;
    const Rect primaryBox = (*local())->leadLabelRect[pair.primary - 1];
    const Rect secondaryBox = (*local())->leadLabelRect[pair.secondary - 1];
    std::vector<Rect> framed;
    {
      Recorder rec(port());
      Redraw();
      for (const Primitive& p : rec.Of(Primitive::kRect))
        if (p.verb == QDVerb::frame) framed.push_back(p.rect);
    }
    std::vector<Rect> labelFrames;
    for (const Rect& r : framed)
      for (const Rect& label : (*local())->leadLabelRect)
        if (EqualRect(&r, &label)) labelFrames.push_back(r);
    ASSERT_EQ(labelFrames.size(), 2u);
    EXPECT_TRUE(EqualRect(&labelFrames[0], &primaryBox));
    EXPECT_TRUE(EqualRect(&labelFrames[1], &secondaryBox));
  }

  SetPortWindowPort(window());
  const Rect frame = (*local())->plotRect;
  Recorder rec(port());
  PicHandle picture = OpenPicture(&frame);
  ASSERT_NE(picture, nullptr);
  RenderDisplay(frame, false, 1, local());
  ClosePicture();
  KillPicture(picture);
  int labelFrames = 0;
  for (const Primitive& p : rec.Of(Primitive::kRect))
    for (const Rect& label : (*local())->leadLabelRect)
      labelFrames += p.verb == QDVerb::frame && EqualRect(&p.rect, &label);
  EXPECT_EQ(labelFrames, 0);
  EXPECT_FALSE(rec.Of(Primitive::kLine).empty()) << "the picture was drawn";
}

}  // namespace
}  // namespace displaytest
