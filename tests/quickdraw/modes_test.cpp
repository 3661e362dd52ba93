// Transfer modes and colours: what each pen mode does to a row of known pixels.
#include <toolbox/Quickdraw.h>

#include <gtest/gtest.h>

#include "qd_art.h"

namespace {

using qdtest::Canvas;

// Pixels are 0xRRGGBB. White and black are the extremes, red and green fill one component, and
// 0x102030 has three different components, so a mode that mixes them up shows.
const uint32_t kRow[] = {0xFFFFFF, 0x000000, 0xFF0000, 0x102030, 0x808080, 0x00FF00};
constexpr int kN = 6;

// Each call starts from a new Canvas, so no pen or colour state carries over between cases. No
// SetPort is made here: the colour and pen calls rely on the Canvas's port being the current one.
std::vector<uint32_t> PaintRowInMode(int16_t mode, const RGBColor& fg, const RGBColor& bg) {
  Canvas cv(kN, 1);
  int32_t w, h, row;
  uint32_t* px = TBGetPortPixels(cv.port(), &w, &h, &row);
  std::copy(kRow, kRow + kN, px);
  RGBForeColor(&fg);
  RGBBackColor(&bg);
  PenMode(mode);
  // Rect fields run top, left, bottom, right, so this is one pixel high and kN wide.
  Rect r{0, 0, 1, kN};
  PaintRect(&r);
  return std::vector<uint32_t>(px, px + kN);
}

RGBColor C(uint32_t px) {
  RGBColor c;
  TBRGBFromPixel(px, &c);
  return c;
}

struct ModeCase {
  const char* name;
  int16_t mode;
  uint32_t fg, bg;
  std::vector<uint32_t> want;
};

TEST(Modes, Table) {
  // Modes expected to give a flat row ignore what was there before.
  const std::vector<uint32_t> fgRow(kN, 0x3366CC), bgRow(kN, 0xEEDDCC);
  // The xor rows follow pixel ^ fg ^ bg: red on white gives the mask 0x00FFFF, which turns
  // 0x102030 into 0x10DFCF. addMax and adMin work on each component separately: 0x102030 against
  // 0x302010 gives 0x302030 and 0x102010.
  const ModeCase cases[] = {
      {"patCopy", patCopy, 0x3366CC, 0xEEDDCC, fgRow},
      {"srcCopy", srcCopy, 0x3366CC, 0xEEDDCC, fgRow},
      {"patOr paints the pen colour", patOr, 0x3366CC, 0xEEDDCC, fgRow},
      {"patBic paints the background", patBic, 0x3366CC, 0xEEDDCC, bgRow},
      {"notPatCopy paints the background", notPatCopy, 0x3366CC, 0xEEDDCC, bgRow},
      {"notPatBic paints the pen colour", notPatBic, 0x3366CC, 0xEEDDCC, fgRow},
      {"notPatOr changes nothing", notPatOr, 0x3366CC, 0xEEDDCC, {kRow, kRow + kN}},
      {"patXor black on white inverts", patXor, 0x000000, 0xFFFFFF,
       {0x000000, 0xFFFFFF, 0x00FFFF, 0xEFDFCF, 0x7F7F7F, 0xFF00FF}},
      {"srcXor is patXor", srcXor, 0x000000, 0xFFFFFF, {0x000000, 0xFFFFFF, 0x00FFFF, 0xEFDFCF, 0x7F7F7F, 0xFF00FF}},
      {"patXor red on white shows red on white", patXor, 0xFF0000, 0xFFFFFF,
       {0xFF0000, 0x00FFFF, 0xFFFFFF, 0x10DFCF, 0x807F7F, 0x0000FF}},
      {"addMax takes the larger component", addMax, 0x302010, 0xFFFFFF,
       {0xFFFFFF, 0x302010, 0xFF2010, 0x302030, 0x808080, 0x30FF10}},
      {"adMin takes the smaller component", adMin, 0x302010, 0xFFFFFF,
       {0x302010, 0x000000, 0x300000, 0x102010, 0x302010, 0x002000}},
  };
  for (const auto& c : cases) EXPECT_EQ(PaintRowInMode(c.mode, C(c.fg), C(c.bg)), c.want) << c.name;
}

// The mask fg ^ bg is the same in both paints, so it cancels. With 0x123456 on 0x00FF00 it is
// 0x12CB56: 0x102030 becomes 0x02EB66, then 0x102030 again.
TEST(Modes, XorTwiceRestoresWhateverTheColours) {
  for (uint32_t fg : {0x000000u, 0xFF0000u, 0x123456u})
    for (uint32_t bg : {0xFFFFFFu, 0x00FF00u}) {
      Canvas cv(kN, 1);
      int32_t w, h, row;
      uint32_t* px = TBGetPortPixels(cv.port(), &w, &h, &row);
      std::copy(kRow, kRow + kN, px);
      RGBColor f = C(fg), b = C(bg);
      RGBForeColor(&f);
      RGBBackColor(&b);
      PenMode(srcXor);
      Rect r{0, 0, 1, kN};
      PaintRect(&r);
      PaintRect(&r);
      EXPECT_EQ(std::vector<uint32_t>(px, px + kN), std::vector<uint32_t>(kRow, kRow + kN));
    }
}

TEST(Modes, EraseUsesTheBackgroundAndInvertIgnoresColours) {
  Canvas cv(kN, 1);
  int32_t w, h, row;
  uint32_t* px = TBGetPortPixels(cv.port(), &w, &h, &row);
  std::copy(kRow, kRow + kN, px);
  PenMode(patXor);  // neither call uses the pen mode
  ForeColor(redColor);
  BackColor(blueColor);
  // Three pixels wide, so px[3] must keep its first value through both calls.
  Rect r{0, 0, 1, 3};
  // Had the colours counted, red ^ blue would be the mask 0xFF00FF and white would become
  // 0x00FF00, not black.
  InvertRect(&r);
  EXPECT_EQ(px[0], 0x000000u);
  EXPECT_EQ(px[1], 0xFFFFFFu);
  EXPECT_EQ(px[2], 0x00FFFFu);
  EraseRect(&r);
  EXPECT_EQ(px[0], 0x0000FFu);
  EXPECT_EQ(px[2], 0x0000FFu);
  EXPECT_EQ(px[3], 0x102030u);
}

TEST(Colours, ClassicConstantsAndRGB) {
  Canvas cv(1, 1);
  // The last entry is none of the classic constants and is expected to give black.
  struct {
    int32_t constant;
    uint32_t pixel;
  } table[] = {{whiteColor, 0xFFFFFF}, {blackColor, 0x000000}, {yellowColor, 0xFFFF00}, {magentaColor, 0xFF00FF},
               {redColor, 0xFF0000},   {cyanColor, 0x00FFFF},  {greenColor, 0x00FF00},  {blueColor, 0x0000FF},
               {12345, 0x000000}};
  for (const auto& t : table) {
    ForeColor(t.constant);
    BackColor(t.constant);
    RGBColor f, b;
    GetForeColor(&f);
    GetBackColor(&b);
    EXPECT_EQ(TBPixelFromRGB(&f), t.pixel) << t.constant;
    EXPECT_EQ(TBPixelFromRGB(&b), t.pixel) << t.constant;
  }
  // The port must return all 16 bits of each component. Blue 0x00FF also tells truncation from
  // rounding: its pixel byte is 00, where rounding would give 01.
  RGBColor odd{0x1234, 0xABCD, 0x00FF};
  RGBForeColor(&odd);
  RGBColor got;
  GetForeColor(&got);
  EXPECT_EQ(got.red, 0x1234);
  EXPECT_EQ(got.green, 0xABCD);
  EXPECT_EQ(got.blue, 0x00FF);
  Rect r{0, 0, 1, 1};
  PaintRect(&r);
  EXPECT_EQ(TBGetPixel(cv.port(), 0, 0), 0x12AB00u);  // the high byte of each component
}

// Hiding nests: two HidePen calls need two ShowPen calls, so PaintOval after the first ShowPen
// still draws nothing.
TEST(Pen, HiddenPenDrawsNothingUntilShown) {
  Canvas cv(4, 1);
  Rect r{0, 0, 1, 1};
  HidePen();
  HidePen();
  PaintRect(&r);
  MoveTo(1, 0);
  LineTo(2, 0);
  ShowPen();
  PaintOval(&r);
  EXPECT_EQ(cv.Art(), "....\n");
  ShowPen();
  MoveTo(3, 0);
  // A line of no length still marks the one pixel under the pen.
  Line(0, 0);
  EXPECT_EQ(cv.Art(), "...#\n");
  EXPECT_EQ(GetPortPenVisibility(cv.port()), 0);
}

TEST(Pen, StateRecordRoundTrip) {
  Canvas cv(4, 4);
  MoveTo(3, 2);
  PenSize(5, 6);
  PenMode(addMax);
  PenState s;
  GetPenState(&s);
  // Size, mode and location are all changed after the save, so the later checks pass only if
  // SetPenState restores them. The unequal 5 and 6 would expose swapped h and v.
  PenNormal();
  MoveTo(0, 0);
  Point sz;
  GetPortPenSize(cv.port(), &sz);
  EXPECT_EQ(sz.h, 1);
  EXPECT_EQ(sz.v, 1);
  EXPECT_EQ(GetPortPenMode(cv.port()), patCopy);
  SetPenState(&s);
  Point loc;
  GetPortPenLocation(cv.port(), &loc);
  EXPECT_EQ(loc.h, 3);
  EXPECT_EQ(loc.v, 2);
  GetPortPenSize(cv.port(), &sz);
  EXPECT_EQ(sz.h, 5);
  EXPECT_EQ(sz.v, 6);
  EXPECT_EQ(GetPortPenMode(cv.port()), addMax);
}

}  // namespace
