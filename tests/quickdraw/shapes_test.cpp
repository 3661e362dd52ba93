// Rectangles, ovals and regions as ASCII art; clipping to clip, visible region and bounds.
#include <algorithm>

#include <toolbox/QDOffscreen.h>
#include <toolbox/Quickdraw.h>

#include <gtest/gtest.h>

#include "qd_art.h"

namespace {

using qdtest::Canvas;
using qdtest::Join;

// Arguments run left, top, right, bottom, but Rect's fields run top, left, bottom, right, so the
// initialiser reorders them. The tables below fill a Rect with bare braces and so use field order:
// {1, 1, 6, 11} there is 10 wide and 5 high.
Rect R(int16_t l, int16_t t, int16_t r, int16_t b) { return Rect{t, l, b, r}; }

// One canvas is used throughout, so each expected picture builds on the one before and the order
// of the calls matters.
TEST(Rects, FramePaintEraseInvert) {
  Canvas cv(8, 7);
  Rect r = R(1, 1, 7, 6);
  // Right and bottom are exclusive: the rectangle covers columns 1 to 6 and rows 1 to 5, leaving a
  // blank border that would show a stray pixel.
  FrameRect(&r);
  EXPECT_EQ(cv.Art(), Join({"........", ".######.", ".#....#.", ".#....#.", ".#....#.", ".######.", "........"}));
  // The pen is made 2 wide before painting to show that PaintRect keeps to its rectangle and takes
  // no notice of the pen.
  PenSize(2, 1);
  // This is exactly the hole left by the frame, columns 2 to 5 and rows 2 to 4, so the block
  // becomes solid without a seam.
  Rect in = R(2, 2, 6, 5);
  PaintRect(&in);
  // A strip two pixels wide over the full height removes columns 3 and 4, splitting the block into
  // columns 1-2 and 5-6.
  Rect e = R(3, 0, 5, 7);
  EraseRect(&e);
  EXPECT_EQ(cv.Art(), Join({"........", ".##..##.", ".##..##.", ".##..##.", ".##..##.", ".##..##.", "........"}));
  // Row 3 is inverted across the whole canvas, so set and clear pixels both flip: ".##..##."
  // becomes "#..##..#".
  Rect inv = R(0, 3, 8, 4);
  InvertRect(&inv);
  EXPECT_EQ(cv.Art(), Join({"........", ".##..##.", ".##..##.", "#..##..#", ".##..##.", ".##..##.", "........"}));
}

TEST(Rects, FrameWithWidePens) {
  // Pen width and height vary separately, because the width sets the thickness of the left and
  // right sides and the height that of the top and bottom.
  struct Case {
    int16_t w, h;
    std::vector<std::string> want;
  } cases[] = {
      {2, 1, {"..........", ".########.", ".##....##.", ".##....##.", ".##....##.", ".########.", ".........."}},
      {1, 2, {"..........", ".########.", ".########.", ".#......#.", ".########.", ".########.", ".........."}},
      // A pen at least half the rectangle fills it.
      {4, 1, {"..........", ".########.", ".########.", ".########.", ".########.", ".########.", ".........."}},
      {1, 3, {"..........", ".########.", ".########.", ".########.", ".########.", ".########.", ".........."}},
  };
  // A new canvas for each pen keeps one frame's pixels from completing the next one's picture.
  for (const auto& c : cases) {
    Canvas cv(10, 7);
    PenSize(c.w, c.h);
    // The rectangle is 8 wide and 5 high. Pen 2x1 leaves 8 - 2*2 = 4 clear columns and pen 1x2
    // leaves 5 - 2*2 = 1 clear row. Pen 4x1 leaves none, and with pen 1x3 the two bands overlap,
    // since 2*3 is more than 5; the overlap must still come out solid.
    Rect r = R(1, 1, 9, 6);
    FrameRect(&r);
    EXPECT_EQ(cv.Art(), Join(c.want)) << c.w << "x" << c.h;
  }
}

// A painted row is filled by one of three loops (a few pixels, aligned vector stores
// between two unaligned ones, rep stosl from 256 pixels on): every width from 1 to 300 at
// every start modulo four pixels paints exactly its pixels, whatever lies around them.
TEST(Rects, PaintedRowsOfEveryWidthAndAlignment) {
  const int16_t w = 320, h = 3;
  Canvas cv(w, h);
  int32_t pw, ph, row;
  // The row value is used as a stride counted in pixels, not bytes, and may differ from the canvas
  // width. Pixel (x, y) is therefore found at y * row + x, not y * w + x.
  uint32_t* px = TBGetPortPixels(cv.port(), &pw, &ph, &row);
  // Colour components are 16 bits wide and the port keeps the high byte of each, so 0x1200,
  // 0x3400, 0x5600 reads back as the pixel 0x123456.
  RGBColor fore{0x1200, 0x3400, 0x5600};
  RGBForeColor(&fore);
  // The two values differ in each of their three colour bytes, so a pixel that is only partly
  // written matches neither of them.
  const uint32_t ink = 0x123456, ground = 0xABCDEF;
  // Starts 1 to 4 give the remainders 1, 2, 3 and 0 modulo four. Beginning at 1 instead of 0 keeps
  // at least one ground pixel to the left, where writing too early would show.
  for (int16_t left = 1; left <= 4; ++left) {
    // The furthest right edge is 4 + 300 = 304, which leaves 16 pixels of a 320-pixel row to catch
    // writing too far.
    for (int16_t width = 1; width <= 300; ++width) {
      // The buffer is reset before each width, stride padding included. Otherwise ink from a
      // previous, narrower rectangle would hide a pixel the present call failed to paint.
      std::fill(px, px + row * h, ground);
      // Only row 1 is painted; rows 0 and 2 stay as guards above and below it.
      Rect r = R(left, 1, int16_t(left + width), 2);
      PaintRect(&r);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          // The range is half open: with left 3 and width 2, columns 3 and 4 hold ink and column 5
          // is ground again.
          const bool in = y == 1 && x >= left && x < left + width;
          // ASSERT stops at the first wrong pixel. With 1200 rectangles of 960 pixels each, EXPECT
          // could bury the useful message under a flood of others.
          ASSERT_EQ(px[y * row + x], in ? ink : ground) << "left " << left << " width " << width << " at " << x << "," << y;
        }
    }
  }
}

TEST(Rects, EmptyRectanglesDrawNothing) {
  Canvas cv(6, 6);
  // The blank picture is taken from the canvas itself before drawing, so the test makes no
  // assumption about the background.
  const std::string blank = cv.Art();
  // These are two kinds of emptiness: a has left equal to right, so its width is 0, and b has its
  // right edge 1 to the left of its left edge 4, so its width is negative. Both have a positive
  // height, so a check of the height alone would let them through.
  Rect a = R(3, 3, 3, 5), b = R(4, 2, 1, 5);
  FrameRect(&a);
  PaintRect(&b);
  InvertOval(&a);
  PaintOval(&b);
  // A null rectangle is accepted and draws nothing.
  FrameRect(nullptr);
  EXPECT_EQ(cv.Art(), blank);
}

// One row of the table: the canvas, the rectangle, the pen and the expected picture. The name is
// printed when a row fails, as all rows share one assertion.
struct RectCase {
  const char* name;
  int16_t w, h;
  // Written in the table in field order, top, left, bottom, right. The squares used there read the
  // same either way, so take care when adding one that is not square.
  Rect r;
  int16_t penW, penH;
  // Selects PaintRect when true and FrameRect when false. The pen is set in both cases, which is
  // what lets the paint rows with pen 2 show that it has no effect.
  bool paint;
  std::vector<std::string> want;
};

// Square rectangles at (1, 1) of sizes 5, 10 and 20. A frame lies inside the rectangle,
// the pen hanging below and to the right of each point of the boundary: penW columns at
// the left and right edges, penH rows at the top and bottom. Painting fills the
// rectangle whatever the pen.
const RectCase kRects[] = {
    {"frame 5x5, pen 1", 7, 7, {1, 1, 6, 6}, 1, 1, false,
     {
         ".......",
         ".#####.",
         ".#...#.",
         ".#...#.",
         ".#...#.",
         ".#####.",
         ".......",
     }},
    {"frame 5x5, pen 2", 7, 7, {1, 1, 6, 6}, 2, 2, false,
     {
         ".......",
         ".#####.",
         ".#####.",
         ".##.##.",
         ".#####.",
         ".#####.",
         ".......",
     }},
    {"paint 5x5, pen 1", 7, 7, {1, 1, 6, 6}, 1, 1, true,
     {
         ".......",
         ".#####.",
         ".#####.",
         ".#####.",
         ".#####.",
         ".#####.",
         ".......",
     }},
    {"paint 5x5, pen 2", 7, 7, {1, 1, 6, 6}, 2, 2, true,
     {
         ".......",
         ".#####.",
         ".#####.",
         ".#####.",
         ".#####.",
         ".#####.",
         ".......",
     }},
    {"frame 10x10, pen 1", 12, 12, {1, 1, 11, 11}, 1, 1, false,
     {
         "............",
         ".##########.",
         ".#........#.",
         ".#........#.",
         ".#........#.",
         ".#........#.",
         ".#........#.",
         ".#........#.",
         ".#........#.",
         ".#........#.",
         ".##########.",
         "............",
     }},
    {"frame 10x10, pen 2", 12, 12, {1, 1, 11, 11}, 2, 2, false,
     {
         "............",
         ".##########.",
         ".##########.",
         ".##......##.",
         ".##......##.",
         ".##......##.",
         ".##......##.",
         ".##......##.",
         ".##......##.",
         ".##########.",
         ".##########.",
         "............",
     }},
    {"paint 10x10, pen 1", 12, 12, {1, 1, 11, 11}, 1, 1, true,
     {
         "............",
         ".##########.",
         ".##########.",
         ".##########.",
         ".##########.",
         ".##########.",
         ".##########.",
         ".##########.",
         ".##########.",
         ".##########.",
         ".##########.",
         "............",
     }},
    {"paint 10x10, pen 2", 12, 12, {1, 1, 11, 11}, 2, 2, true,
     {
         "............",
         ".##########.",
         ".##########.",
         ".##########.",
         ".##########.",
         ".##########.",
         ".##########.",
         ".##########.",
         ".##########.",
         ".##########.",
         ".##########.",
         "............",
     }},
    {"frame 20x20, pen 1", 22, 22, {1, 1, 21, 21}, 1, 1, false,
     {
         "......................",
         ".####################.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".#..................#.",
         ".####################.",
         "......................",
     }},
    {"frame 20x20, pen 2", 22, 22, {1, 1, 21, 21}, 2, 2, false,
     {
         "......................",
         ".####################.",
         ".####################.",
         ".##................##.",
         ".##................##.",
         ".##................##.",
         ".##................##.",
         ".##................##.",
         ".##................##.",
         ".##................##.",
         ".##................##.",
         ".##................##.",
         ".##................##.",
         ".##................##.",
         ".##................##.",
         ".##................##.",
         ".##................##.",
         ".##................##.",
         ".##................##.",
         ".####################.",
         ".####################.",
         "......................",
     }},
    {"paint 20x20, pen 1", 22, 22, {1, 1, 21, 21}, 1, 1, true,
     {
         "......................",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         "......................",
     }},
    {"paint 20x20, pen 2", 22, 22, {1, 1, 21, 21}, 2, 2, true,
     {
         "......................",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         ".####################.",
         "......................",
     }},
};

TEST(Rects, AsciiTable) {
  for (const auto& c : kRects) {
    // Each row gets its own canvas, exactly as large as its picture, so neither the pixels nor the
    // pen of an earlier row carry over.
    Canvas cv(c.w, c.h);
    PenSize(c.penW, c.penH);
    if (c.paint)
      PaintRect(&c.r);
    else
      FrameRect(&c.r);
    EXPECT_EQ(cv.Art(), Join(c.want)) << c.name;
  }
}

// The same layout as RectCase, but r is not always square here, so its top, left, bottom, right
// order shows. The expected rows follow from the ellipse: for 5x5 the top row's centre lies 2 from
// the middle, where the half-width is 2.5 * sqrt(1 - 0.64) = 1.5, so pixel offsets -1, 0 and 1 are
// in and the row is 3 wide.
struct OvalCase {
  const char* name;
  int16_t w, h;
  // A very thin rectangle needs the rule about middle pixels. In the 2x10 oval the top row has a
  // half-width of about 0.44, less than the 0.5 to the nearest pixel centre, yet both middle
  // pixels are kept.
  Rect r;
  // The pen decides the hole of a frame. For 10x10 with pen 2 the hole is a 6x6 oval, whose rows
  // are 4, 6, 6, 6, 6 and 4 wide. A 4x4 oval with pen 2 has no inner rectangle left and comes out
  // filled.
  int16_t penW, penH;
  bool paint;
  std::vector<std::string> want;
};

// The oval inscribed in a rectangle: pixels whose centres lie inside (or on) the ellipse
// that touches the rectangle's edges, the middle row(s) spanning the whole width and every
// row keeping at least its middle pixel(s). Frames are the oval less the oval of the
// rectangle inset by the pen.
const OvalCase kOvals[] = {
    {"paint 5x5", 7, 7, {1, 1, 6, 6}, 1, 1, true,
     {
         ".......",
         "..###..",
         ".#####.",
         ".#####.",
         ".#####.",
         "..###..",
         ".......",
     }},
    {"frame 5x5", 7, 7, {1, 1, 6, 6}, 1, 1, false,
     {
         ".......",
         "..###..",
         ".#...#.",
         ".#...#.",
         ".#...#.",
         "..###..",
         ".......",
     }},
    {"paint 10x10", 12, 12, {1, 1, 11, 11}, 1, 1, true,
     {
         "............",
         "....####....",
         "..########..",
         "..########..",
         ".##########.",
         ".##########.",
         ".##########.",
         ".##########.",
         "..########..",
         "..########..",
         "....####....",
         "............",
     }},
    {"frame 10x10", 12, 12, {1, 1, 11, 11}, 1, 1, false,
     {
         "............",
         "....####....",
         "..##....##..",
         "..#......#..",
         ".#........#.",
         ".#........#.",
         ".#........#.",
         ".#........#.",
         "..#......#..",
         "..##....##..",
         "....####....",
         "............",
     }},
    {"frame 10x10 pen 2", 12, 12, {1, 1, 11, 11}, 2, 2, false,
     {
         "............",
         "....####....",
         "..########..",
         "..##....##..",
         ".##......##.",
         ".##......##.",
         ".##......##.",
         ".##......##.",
         "..##....##..",
         "..########..",
         "....####....",
         "............",
     }},
    {"frame 10x10 pen 3x1", 12, 12, {1, 1, 11, 11}, 3, 1, false,
     {
         "............",
         "....####....",
         "..###..###..",
         "..##....##..",
         ".###....###.",
         ".###....###.",
         ".###....###.",
         ".###....###.",
         "..##....##..",
         "..###..###..",
         "....####....",
         "............",
     }},
    {"paint 10x5", 12, 7, {1, 1, 6, 11}, 1, 1, true,
     {
         "............",
         "...######...",
         ".##########.",
         ".##########.",
         ".##########.",
         "...######...",
         "............",
     }},
    {"paint 2x2", 4, 4, {1, 1, 3, 3}, 1, 1, true,
     {
         "....",
         ".##.",
         ".##.",
         "....",
     }},
    {"paint 4x4", 6, 6, {1, 1, 5, 5}, 1, 1, true,
     {
         "......",
         "..##..",
         ".####.",
         ".####.",
         "..##..",
         "......",
     }},
    {"paint 1x4", 3, 6, {1, 1, 5, 2}, 1, 1, true,
     {
         "...",
         ".#.",
         ".#.",
         ".#.",
         ".#.",
         "...",
     }},
    {"frame 4x4 pen 2 fills", 6, 6, {1, 1, 5, 5}, 2, 2, false,
     {
         "......",
         "..##..",
         ".####.",
         ".####.",
         "..##..",
         "......",
     }},
    {"paint 20x20", 20, 20, {0, 0, 20, 20}, 1, 1, true,
     {
         ".......######.......",
         ".....##########.....",
         "...##############...",
         "..################..",
         "..################..",
         ".##################.",
         ".##################.",
         "####################",
         "####################",
         "####################",
         "####################",
         "####################",
         "####################",
         ".##################.",
         ".##################.",
         "..################..",
         "..################..",
         "...##############...",
         ".....##########.....",
         ".......######.......",
     }},
    {"frame 20x20", 20, 20, {0, 0, 20, 20}, 1, 1, false,
     {
         ".......######.......",
         ".....##......##.....",
         "...##..........##...",
         "..##............##..",
         "..#..............#..",
         ".#................#.",
         ".#................#.",
         "#..................#",
         "#..................#",
         "#..................#",
         "#..................#",
         "#..................#",
         "#..................#",
         ".#................#.",
         ".#................#.",
         "..#..............#..",
         "..##............##..",
         "...##..........##...",
         ".....##......##.....",
         ".......######.......",
     }},
    {"paint clipped by the port", 8, 6, {-2, -3, 5, 9}, 1, 1, true,
     {
         "########",
         "########",
         "########",
         "########",
         "######..",
         "........",
     }},
    // Thin ovals still touch all four sides of their rectangle.
    {"paint 16x3", 18, 5, {1, 1, 4, 17}, 1, 1, true,
     {
         "..................",
         "...############...",
         ".################.",
         "...############...",
         "..................",
     }},
    {"paint 3x9", 5, 11, {1, 1, 10, 4}, 1, 1, true,
     {".....", "..#..", ".###.", ".###.", ".###.", ".###.", ".###.", ".###.", ".###.", "..#..", "....."}},
    {"paint 2x10", 4, 12, {1, 1, 11, 3}, 1, 1, true,
     {"....", ".##.", ".##.", ".##.", ".##.", ".##.", ".##.", ".##.", ".##.", ".##.", ".##.", "...."}},
};

TEST(Ovals, AsciiTable) {
  for (const auto& c : kOvals) {
    Canvas cv(c.w, c.h);
    // Set for painted ovals as well, though their pictures depend only on the rectangle.
    PenSize(c.penW, c.penH);
    if (c.paint)
      PaintOval(&c.r);
    else
      FrameOval(&c.r);
    EXPECT_EQ(cv.Art(), Join(c.want)) << c.name;
  }
}

// Ovals are symmetric about both axes of their rectangle, at every size.
TEST(Ovals, SymmetricAtEverySize) {
  // Heights go up by 3, from 1 to 22, and so alternate between odd and even. Together with every
  // width this covers a single middle row or column as well as a pair.
  for (int16_t w = 1; w <= 24; ++w)
    for (int16_t h = 1; h <= 24; h += 3) {
      // The canvas is exactly as large as the oval's rectangle, so the mirror image of column x is
      // w - 1 - x and that of row y is h - 1 - y.
      Canvas cv(w, h);
      Rect r = R(0, 0, w, h);
      PaintOval(&r);
      // The pixels are copied out once, packed w to a row, instead of being fetched for each
      // comparison.
      std::vector<uint32_t> px = cv.Pixels();
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          ASSERT_EQ(px[y * w + x], px[y * w + (w - 1 - x)]) << w << "x" << h;
          ASSERT_EQ(px[y * w + x], px[(h - 1 - y) * w + x]) << w << "x" << h;
        }
      // The middle row and column always reach the rectangle's edges.
      EXPECT_EQ(px[(h / 2) * w], 0u);
      // Only the left and top edges are looked at, for 0, the black ink. The mirror checks above
      // have already tied the right and bottom edges to them.
      EXPECT_EQ(px[w / 2], 0u);
      // With heights 1, 4, 7 and so on up to 22, this is reached for eight circles.
      if (w == h) {  // circles are symmetric about the diagonal too
        // Swapping x and y in the index is valid only because the sides are equal; with different
        // sides it would address the wrong pixel.
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) ASSERT_EQ(px[y * w + x], px[x * w + y]) << w;
      }
    }
}

TEST(Ovals, EraseAndInvert) {
  Canvas cv(7, 7);
  // The oval is inset by one pixel so that a black margin surrounds it and any erasing outside it
  // would show.
  Rect all = R(0, 0, 7, 7), o = R(1, 1, 6, 6);
  // Erasing is visible only on ink, so the canvas is made black first.
  PaintRect(&all);
  EraseOval(&o);
  EXPECT_EQ(cv.Art(), Join({"#######", "##...##", "#.....#", "#.....#", "#.....#", "##...##", "#######"}));
  // Inverting must touch exactly the pixels that erasing cleared. If the two disagreed by a pixel,
  // it would be left white in what should be a solid square.
  InvertOval(&o);
  EXPECT_EQ(cv.Art(), Join({"#######", "#######", "#######", "#######", "#######", "#######", "#######"}));
}

TEST(Regions, PaintFrameEraseInvert) {
  Canvas cv(10, 8);
  RgnHandle l = NewRgn(), part = NewRgn();
  // SetRectRgn takes left, top, right, bottom. This part covers columns 1 to 5 and rows 1 to 3;
  // the next one lies directly below it and reaches on to column 8.
  SetRectRgn(l, 1, 1, 6, 4);
  SetRectRgn(part, 1, 4, 9, 7);
  // The result is stored in one of the operands, so this also checks that UnionRgn copes with a
  // destination that is a source. The two parts merge into a single L shape.
  UnionRgn(l, part, l);
  // The frame follows the outline of the union, so no line is drawn where the parts met. The pixel
  // at column 5, row 4 is drawn although its four direct neighbours are inside, because the one
  // diagonally above it to the right is outside; this keeps the inner corner closed.
  FrameRgn(l);
  EXPECT_EQ(cv.Art(), Join({"..........", ".#####....", ".#...#....", ".#...#....", ".#...####.", ".#......#.",
                            ".########.", ".........."}));
  PaintRgn(l);
  // The handle is reused for a one-row strip over the full width, crossing both the L and the
  // background beside it.
  SetRectRgn(part, 0, 2, 10, 3);
  // Erasing first makes the strip white throughout, so the inversion that follows gives ten black
  // pixels whatever was there before.
  EraseRgn(part);
  InvertRgn(part);
  EXPECT_EQ(cv.Art(), Join({"..........", ".#####....", "##########", ".#####....", ".########.", ".########.",
                            ".########.", ".........."}));
  // Regions made with NewRgn belong to the caller; the drawing calls did not take them over.
  DisposeRgn(l);
  DisposeRgn(part);
}

TEST(Clipping, ClipRectLimitsEveryPrimitive) {
  Canvas cv(10, 8);
  Rect clip = R(2, 2, 7, 6);
  ClipRect(&clip);
  // It reaches far beyond the canvas on each side, so only clipping can limit what is drawn.
  Rect all = R(-100, -100, 100, 100);
  PaintRect(&all);
  EXPECT_EQ(cv.Art(), Join({"..........", "..........", "..#####...", "..#####...", "..#####...", "..#####...",
                            "..........", ".........."}));
  // This erase is clipped too. It still empties the canvas, as the paint above could only mark
  // pixels inside the same clip.
  EraseRect(&all);
  // The pen hangs below the line, so a line at y = 4 with a pen 2 high covers rows 4 and 5, the
  // last two rows of the clip.
  PenSize(2, 2);
  MoveTo(-10, 4);
  LineTo(20, 4);
  Rect o = R(0, 0, 10, 8);
  // Without this the oval would be framed with the 2x2 pen. With a 1x1 pen its outline stays out
  // of the clip: in rows 2 and 5, for instance, it passes through columns 0, 1, 8 and 9, while the
  // clip holds columns 2 to 6.
  PenNormal();
  FrameOval(&o);
  EXPECT_EQ(cv.Art(), Join({"..........", "..........", "..........", "..........", "..#####...", "..#####...",
                            "..........", ".........."}));
  // Wide open again.
  Rect open = R(-32768, -32768, 32767, 32767);
  // The widest rectangle 16-bit coordinates allow is 65535 across, a difference that does not fit
  // in an int16_t. The paint below must still be limited, now by the bounds of the port alone.
  ClipRect(&open);
  PaintRect(&all);
  EXPECT_EQ(cv.Art(), Join(std::vector<std::string>(8, "##########")));
}

TEST(Clipping, ClipRegionWithAHole) {
  Canvas cv(10, 8);
  RgnHandle clip = NewRgn(), hole = NewRgn();
  SetRectRgn(clip, 1, 1, 9, 7);
  SetRectRgn(hole, 3, 3, 6, 5);
  // Here too the destination is an operand. Columns 3 to 5 of rows 3 and 4 are cut out, which
  // makes a region that no single rectangle can describe.
  DiffRgn(clip, hole, clip);
  SetClip(clip);
  // With a pen 8 high, the horizontal line from x = 0 to 9 sweeps over the whole 10x8 canvas in
  // one stroke, so the picture shows the clip itself.
  PenSize(1, 8);
  MoveTo(0, 0);
  LineTo(9, 0);
  EXPECT_EQ(cv.Art(), Join({"..........", ".########.", ".########.", ".##...###.", ".##...###.", ".########.",
                            ".########.", ".........."}));
  // GetClip hands back a copy.
  RgnHandle got = NewRgn();
  GetClip(got);
  EXPECT_TRUE(EqualRgn(got, clip));
  OffsetRgn(got, 1, 1);
  // The port's clip is read again after the copy was moved. Had GetClip handed out the port's own
  // region, the move would have changed both and the two would compare equal.
  GetClip(clip);
  EXPECT_FALSE(EqualRgn(got, clip));
  DisposeRgn(clip);
  DisposeRgn(hole);
  DisposeRgn(got);
}

TEST(Clipping, VisibleRegionOfAWindowPort) {
  GrafPtr saved;
  // No Canvas is used here, so the test must remember the current port itself and put it back at
  // the end.
  GetPort(&saved);
  GrafPtr port = TBNewWindowPort(8, 6);
  ASSERT_NE(port, nullptr);
  SetPort(port);
  Rect all = R(0, 0, 8, 6);
  PaintRect(&all);  // a new window port has an empty visible region: nothing is drawn
  EXPECT_EQ(TBGetPixel(port, 0, 0), 0xFFFFFFu);
  RgnHandle vis = NewRgn(), cover = NewRgn();
  SetRectRgn(vis, 0, 0, 8, 6);
  SetRectRgn(cover, 4, 0, 8, 3);  // a window in front covers the top-right corner
  // Takes columns 4 to 7 of rows 0 to 2 out of the window, leaving an L-shaped visible region.
  DiffRgn(vis, cover, vis);
  TBSetPortVisRgn(port, vis);
  // The clip removes row 0 and column 0, which are partly visible. What gets painted is the
  // overlap of both regions: columns 1 to 3 in rows 1 and 2, and columns 1 to 7 in rows 3 to 5.
  Rect clip = R(1, 1, 8, 6);
  ClipRect(&clip);
  PaintRect(&all);
  std::string art;
  // The picture is built by hand in the form Join produces, each row ending in a newline, with 0
  // as black.
  for (int16_t y = 0; y < 6; ++y) {
    for (int16_t x = 0; x < 8; ++x) art += TBGetPixel(port, x, y) == 0 ? '#' : '.';
    art += "\n";
  }
  EXPECT_EQ(art, Join({"........", ".###....", ".###....", ".#######", ".#######", ".#######"}));
  RgnHandle got = NewRgn();
  // The visible region is returned without the clip applied, so it equals vis and not the smaller
  // area just painted.
  GetPortVisibleRegion(port, got);
  EXPECT_TRUE(EqualRgn(got, vis));
  // The old port is made current again before the window port is disposed of, so the current port
  // never refers to one that is gone.
  SetPort(saved);
  TBDisposeWindowPort(port);
  DisposeRgn(vis);
  DisposeRgn(cover);
  DisposeRgn(got);
}

}  // namespace
