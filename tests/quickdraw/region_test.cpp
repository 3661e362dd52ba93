// Regions: algebra in tables of ASCII art, canonical form, offset and inset, the classic
// region bytes (round trip, a worked example, malformed input).
#include <toolbox/Quickdraw.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "geom/region.h"
#include "qd_art.h"

namespace {

using qdtest::Join;

// '#' pixels of the art at (x, y) + origin.
RgnHandle FromArt(const std::vector<std::string>& rows, int16_t dx = 0, int16_t dy = 0) {
  // Builds the region as a union of 1 x 1 rectangles, reusing px for each. The caller owns the
  // returned handle and must dispose of it, usually through RgnHolder.
  RgnHandle r = NewRgn(), px = NewRgn();
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      if (rows[y][x] == '#') {
        SetRectRgn(px, int16_t(x + dx), int16_t(y + dy), int16_t(x + dx + 1), int16_t(y + dy + 1));
        UnionRgn(r, px, r);
      }
  DisposeRgn(px);
  return r;
}

// Samples PtInRgn once per pixel, so the comparison rests on membership and not on how the region
// is stored. With an offset, the character at (x, y) stands for the point (x + dx, y + dy).
std::string ToArt(RgnHandle r, int w, int h, int16_t dx = 0, int16_t dy = 0) {
  std::string s;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) s += PtInRgn(Point{int16_t(y + dy), int16_t(x + dx)}, r) ? '#' : '.';
    s += "\n";
  }
  return s;
}

// Owns the handle and disposes of it at scope end, which also covers the early return of a failed
// ASSERT.
struct RgnHolder {
  RgnHandle h;
  explicit RgnHolder(RgnHandle r) : h(r) {}
  ~RgnHolder() { DisposeRgn(h); }
};

// A block over columns 1 to 5 and rows 1 to 4, with a one-pixel hole at column 3, row 3.
const std::vector<std::string> kA = {
    "........",
    ".#####..",
    ".#####..",
    ".##.##..",
    ".#####..",
    "........",
};
// Covers columns 3 to 7 and rows 2 to 4, so it overlaps the corner of kA and also its hole. The
// hole therefore shows in sect and xor but is filled in union.
const std::vector<std::string> kB = {
    "........",
    "........",
    "...#####",
    "...#####",
    "...#####",
    "........",
};

// The op pointer has the shared signature of the four region calls: two sources, then the
// destination.
struct OpCase {
  const char* name;
  void (*op)(RgnHandle, RgnHandle, RgnHandle);
  std::vector<std::string> want;
};

TEST(Region, AlgebraTable) {
  const OpCase cases[] = {
      {"sect", SectRgn, {"........", "........", "...###..", "....##..", "...###..", "........"}},
      {"union", UnionRgn, {"........", ".#####..", ".#######", ".#######", ".#######", "........"}},
      {"diff", DiffRgn, {"........", ".#####..", ".##.....", ".##.....", ".##.....", "........"}},
      {"xor", XorRgn, {"........", ".#####..", ".##...##", ".###..##", ".##...##", "........"}},
  };
  for (const auto& c : cases) {
    RgnHolder a(FromArt(kA)), b(FromArt(kB)), d(NewRgn());
    c.op(a.h, b.h, d.h);
    EXPECT_EQ(ToArt(d.h, 8, 6), Join(c.want)) << c.name;
    // The destination may be either source.
    RgnHolder a2(FromArt(kA));
    // Writing into a source fails if an operation clears or overwrites its destination before it
    // has finished reading, so each position is tried.
    c.op(a2.h, b.h, a2.h);
    EXPECT_TRUE(EqualRgn(a2.h, d.h)) << c.name;
    RgnHolder b2(FromArt(kB));
    c.op(a.h, b2.h, b2.h);
    EXPECT_TRUE(EqualRgn(b2.h, d.h)) << c.name;
    // And the result, built pixel by pixel from its own art, is the same record.
    RgnHolder fromArt(FromArt(c.want));
    EXPECT_TRUE(EqualRgn(fromArt.h, d.h)) << c.name;
  }
}

TEST(Region, EmptyOperands) {
  // An empty region acts as zero: it absorbs in sect, changes nothing in union or as the
  // subtrahend, and yields empty when something is taken from it.
  RgnHolder a(FromArt(kA)), e(NewRgn()), d(NewRgn());
  SectRgn(a.h, e.h, d.h);
  EXPECT_TRUE(EmptyRgn(d.h));
  UnionRgn(e.h, a.h, d.h);
  EXPECT_TRUE(EqualRgn(d.h, a.h));
  DiffRgn(a.h, e.h, d.h);
  EXPECT_TRUE(EqualRgn(d.h, a.h));
  DiffRgn(e.h, a.h, d.h);
  EXPECT_TRUE(EmptyRgn(d.h));
  XorRgn(a.h, a.h, d.h);
  EXPECT_TRUE(EmptyRgn(d.h));
  Rect b;
  GetRegionBounds(d.h, &b);
  // The OR of the four sides is 0 just when all are 0, so an empty result must have zeroed bounds
  // and not those of an earlier result.
  EXPECT_EQ(b.left | b.top | b.right | b.bottom, 0);
}

TEST(Region, CanonicalFormMakesEqualityStructural) {
  // Two touching rectangles are one rectangle.
  RgnHolder a(NewRgn()), b(NewRgn()), c(NewRgn());
  SetRectRgn(a.h, 0, 0, 5, 5);
  SetRectRgn(b.h, 5, 0, 9, 5);
  // The first union joins the rectangles side by side into [0,9) x [0,5), the second adds a band
  // below. Both the shared vertical edge and the shared horizontal one must vanish for the result
  // to match a plain 9 x 7 rectangle.
  UnionRgn(a.h, b.h, a.h);
  SetRectRgn(b.h, 0, 5, 9, 7);
  UnionRgn(a.h, b.h, a.h);
  SetRectRgn(c.h, 0, 0, 9, 7);
  EXPECT_TRUE(EqualRgn(a.h, c.h));
  EXPECT_TRUE(IsRegionRectangular(a.h));
  // Removing and restoring a hole gives back the rectangle.
  SetRectRgn(b.h, 3, 3, 4, 4);
  DiffRgn(a.h, b.h, a.h);
  EXPECT_FALSE(IsRegionRectangular(a.h));
  EXPECT_FALSE(EqualRgn(a.h, c.h));
  UnionRgn(a.h, b.h, a.h);
  EXPECT_TRUE(EqualRgn(a.h, c.h));
}

TEST(Region, BoundsPointsAndRects) {
  RgnHolder a(FromArt(kA, 10, 20));
  Rect b;
  GetRegionBounds(a.h, &b);
  // Bounds are half-open: columns 1 to 5 shifted by 10 give left 11 and right 16, rows 1 to 4
  // shifted by 20 give top 21 and bottom 25. The point at h 16 is therefore outside.
  EXPECT_EQ(b.left, 11);
  EXPECT_EQ(b.top, 21);
  EXPECT_EQ(b.right, 16);
  EXPECT_EQ(b.bottom, 25);
  EXPECT_TRUE(PtInRgn(Point{21, 11}, a.h));
  EXPECT_FALSE(PtInRgn(Point{23, 13}, a.h));  // the hole
  EXPECT_FALSE(PtInRgn(Point{21, 16}, a.h));
  // RectInRgn asks for a shared pixel, not mere overlap with the bounds. The first rectangle fits
  // exactly in the hole; the second reaches one column left of it, into the region.
  Rect hole{23, 13, 24, 14}, touching{23, 12, 24, 14}, outside{0, 0, 5, 5};
  EXPECT_FALSE(RectInRgn(&hole, a.h));
  EXPECT_TRUE(RectInRgn(&touching, a.h));
  EXPECT_FALSE(RectInRgn(&outside, a.h));
}

TEST(Region, OffsetAndSaturation) {
  RgnHolder a(FromArt(kA)), b(FromArt(kA, 3, -2));
  OffsetRgn(a.h, 3, -2);
  EXPECT_TRUE(EqualRgn(a.h, b.h));
  // Pushed against the 16-bit edge, the region keeps what still fits.
  RgnHolder r(NewRgn());
  SetRectRgn(r.h, 32000, 0, 32700, 10);
  // The left side moves to 32500, while the right would reach 33200 and is held at 32767. A
  // further shift of 32767 pushes the left side past the limit too, so nothing remains.
  OffsetRgn(r.h, 500, 0);
  Rect bb;
  GetRegionBounds(r.h, &bb);
  EXPECT_EQ(bb.left, 32500);
  EXPECT_EQ(bb.right, 32767);
  OffsetRgn(r.h, 32767, 0);
  EXPECT_TRUE(EmptyRgn(r.h));
  SetRectRgn(r.h, -32768, -32768, 32767, 32767);
  // Both axes saturate at once. The right side goes to 32767 - 32768 = -1 and the left stays at
  // -32768; the top moves to -32668 and the bottom is held at 32767.
  OffsetRgn(r.h, -32768, 100);
  GetRegionBounds(r.h, &bb);
  EXPECT_EQ(bb.left, -32768);
  EXPECT_EQ(bb.right, -1);
  EXPECT_EQ(bb.top, -32668);
  EXPECT_EQ(bb.bottom, 32767);
}

TEST(Region, InsetShrinksAndGrows) {
  RgnHolder r(NewRgn()), want(NewRgn());
  SetRectRgn(r.h, 0, 0, 10, 8);
  // The inset applies to both opposite sides, so 2 and 1 take 4 from the width and 2 from the
  // height. Negative amounts grow the region by the same rule.
  InsetRgn(r.h, 2, 1);
  SetRectRgn(want.h, 2, 1, 8, 7);
  EXPECT_TRUE(EqualRgn(r.h, want.h));
  InsetRgn(r.h, -2, -1);
  SetRectRgn(want.h, 0, 0, 10, 8);
  EXPECT_TRUE(EqualRgn(r.h, want.h));
  // Five from each side of a width of 10 leaves zero columns, which must give an empty region, not
  // an inverted one.
  InsetRgn(r.h, 5, 0);
  EXPECT_TRUE(EmptyRgn(r.h));

  // An L-shape: erosion by one pixel in both directions, then growth by one.
  const std::vector<std::string> l = {
      "#####...",
      "#####...",
      "#####...",
      "########",
      "########",
      "########",
  };
  RgnHolder lr(FromArt(l, 1, 1));
  // A pixel survives if its whole 3 x 3 neighborhood is in the L. Row 4 is the top of the wide
  // part, but its outer pixels have nothing above them, so it keeps the narrow width and just row
  // 5 spans the full foot.
  InsetRgn(lr.h, 1, 1);
  EXPECT_EQ(ToArt(lr.h, 10, 8),
            Join({"..........", "..........", "..###.....", "..###.....", "..###.....", "..######..", "..........",
                  ".........."}));
  // Growing it back gives the L again (an opening of the L by a 3 x 3 square).
  InsetRgn(lr.h, -1, -1);
  RgnHolder original(FromArt(l, 1, 1));
  EXPECT_TRUE(EqualRgn(lr.h, original.h)) << ToArt(lr.h, 10, 8);
  // A gap between two bands is not bridged by erosion.
  RgnHolder two(FromArt({"####", "####", "....", "####", "####"}));
  // Each band is two rows high and loses one row at the top and one at the bottom.
  InsetRgn(two.h, 0, 1);
  EXPECT_TRUE(EmptyRgn(two.h));
}

// Classic bytes of an L: rows 0-1 [0,4), rows 2-3 [0,2).
TEST(Region, BytesWorkedExample) {
  RgnHolder r(FromArt({"####", "####", "##..", "##.."}));
  std::vector<uint8_t> bytes = geom::ToBytes(*r.h);
  // Values are 16-bit, high byte first. Each line lists the x positions where membership flips
  // relative to the row above: at y 2 the points 2 and 4 switch off [2,4), and at y 4 the points 0
  // and 2 close the rest. 0x7FFF ends a line, a second one ends the data, so the size is 10 + 3 *
  // 8 + 2 = 36.
  const std::vector<uint8_t> want = {0x00, 0x24, 0, 0, 0, 0, 0, 4, 0, 4,            // size 36, bbox
                                     0, 0, 0, 0, 0, 4, 0x7F, 0xFF,                  // y 0: 0 4
                                     0, 2, 0, 2, 0, 4, 0x7F, 0xFF,                  // y 2: 2 4
                                     0, 4, 0, 0, 0, 2, 0x7F, 0xFF, 0x7F, 0xFF};     // y 4: 0 2; end
  EXPECT_EQ(bytes, want);
  RgnHolder back(NewRgn());
  std::string err;
  ASSERT_TRUE(geom::FromBytes(bytes.data(), bytes.size(), *back.h, &err)) << err;
  EXPECT_TRUE(EqualRgn(back.h, r.h));
  // A rectangle is its 10-byte header.
  SetRectRgn(r.h, -3, 7, 20, 9);
  bytes = geom::ToBytes(*r.h);
  // The header holds the size, then top, left, bottom, right; the left side, -3, is stored as
  // 0xFFFD.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 10, 0, 7, 0xFF, 0xFD, 0, 9, 0, 20}));
  ASSERT_TRUE(geom::FromBytes(bytes.data(), bytes.size(), *back.h, &err));
  EXPECT_TRUE(EqualRgn(back.h, r.h));
}

TEST(Region, BytesRoundTripRandom) {
  std::mt19937 rng(7);
  for (int iter = 0; iter < 200; ++iter) {
    RgnHolder r(NewRgn()), piece(NewRgn()), back(NewRgn());
    int n = 1 + int(rng() % 6);
    for (int i = 0; i < n; ++i) {
      // Starts run from -30 to 29 and sizes from 1 to 30, so the pieces often overlap and negative
      // coordinates get encoded too.
      int16_t l = int16_t(rng() % 60) - 30, t = int16_t(rng() % 60) - 30;
      SetRectRgn(piece.h, l, t, int16_t(l + 1 + rng() % 30), int16_t(t + 1 + rng() % 30));
      (rng() % 3 == 0 ? DiffRgn : rng() % 2 ? UnionRgn : XorRgn)(r.h, piece.h, r.h);
    }
    std::vector<uint8_t> bytes = geom::ToBytes(*r.h);
    // The result may be empty, for instance when the first operation is a difference, and even
    // then the 10-byte header must be present.
    ASSERT_GE(bytes.size(), 10u);
    std::string err;
    ASSERT_TRUE(geom::FromBytes(bytes.data(), bytes.size(), *back.h, &err)) << err;
    EXPECT_TRUE(EqualRgn(back.h, r.h)) << iter;
  }
}

TEST(Region, MalformedBytesAreRejected) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Each entry breaks one rule of the format. In "open at the bottom" the span 0 to 4 is switched
  // on at y 0 and no later line switches it off; in "lines going up" y 2 is followed by y 1.
  const Case cases[] = {
      {"short", {0, 10, 0, 0}},
      {"size beyond data", {0, 40, 0, 0, 0, 0, 0, 4, 0, 4}},
      {"size below header", {0, 4, 0, 0, 0, 0, 0, 4, 0, 4}},
      {"no end", {0, 18, 0, 0, 0, 0, 0, 4, 0, 4, 0, 0, 0, 0, 0, 4, 0x7F, 0xFF}},
      {"open at the bottom", {0, 20, 0, 0, 0, 0, 0, 4, 0, 4, 0, 0, 0, 0, 0, 4, 0x7F, 0xFF, 0x7F, 0xFF}},
      {"odd points", {0, 18, 0, 0, 0, 0, 0, 4, 0, 4, 0, 0, 0, 0, 0x7F, 0xFF, 0x7F, 0xFF}},
      {"unsorted points",
       {0, 28, 0, 0, 0, 0, 0, 4, 0, 4, 0, 0, 0, 4, 0, 0, 0x7F, 0xFF, 0, 2, 0, 0, 0, 4, 0x7F, 0xFF, 0x7F, 0xFF}},
      {"lines going up",
       {0, 28, 0, 0, 0, 0, 0, 4, 0, 4, 0, 2, 0, 0, 0, 4, 0x7F, 0xFF, 0, 1, 0, 0, 0, 4, 0x7F, 0xFF, 0x7F, 0xFF}},
      {"line not ended", {0, 16, 0, 0, 0, 0, 0, 4, 0, 4, 0, 0, 0, 0, 0, 4}},
  };
  for (const auto& c : cases) {
    RgnHolder r(NewRgn());
    // The target starts non-empty, so the check for emptiness below shows that a failed parse
    // clears it and leaves no old or partial region behind.
    SetRectRgn(r.h, 1, 1, 2, 2);
    std::string err;
    EXPECT_FALSE(geom::FromBytes(c.bytes.data(), c.bytes.size(), *r.h, &err)) << c.name;
    EXPECT_NE(err.find("malformed region data"), std::string::npos) << c.name;
    EXPECT_TRUE(EmptyRgn(r.h)) << c.name;
  }
}

TEST(Region, NullAndDisposedHandlesAreIgnored) {
  // A null handle reads as an empty region, and operations given one must return without effect.
  EXPECT_TRUE(EmptyRgn(nullptr));
  EXPECT_FALSE(PtInRgn(Point{0, 0}, nullptr));
  UnionRgn(nullptr, nullptr, nullptr);
  OffsetRgn(nullptr, 1, 1);
  DisposeRgn(nullptr);
  // Non-zero sides going in prove that the call writes a zeroed rectangle for a null handle and
  // doesn't leave the output untouched.
  Rect b{1, 2, 3, 4};
  GetRegionBounds(nullptr, &b);
  EXPECT_EQ(b.left | b.top | b.right | b.bottom, 0);
}

}  // namespace
