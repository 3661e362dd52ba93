// Points and rectangles: the classic calls, in tables.
#include <toolbox/Quickdraw.h>

#include <gtest/gtest.h>

namespace {

// Arguments run left, top, right, bottom, whereas the braces fill Rect in its own order: top,
// left, bottom, right.
Rect R(int16_t l, int16_t t, int16_t r, int16_t b) { return Rect{t, l, b, r}; }

// Prints the sides in the order R takes them, so an expected string reads like the call that built
// it.
std::string S(const Rect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

TEST(Geom, SetOffsetInset) {
  Rect r;
  SetRect(&r, 1, 2, 30, 40);
  EXPECT_EQ(S(r), "(1,2,30,40)");
  OffsetRect(&r, -3, 5);
  EXPECT_EQ(S(r), "(-2,7,27,45)");
  // A positive inset moves all four sides inward: left -2+2=0, right 27-2=25, top 7+3=10, bottom
  // 45-3=42. A negative one grows the rectangle.
  InsetRect(&r, 2, 3);
  EXPECT_EQ(S(r), "(0,10,25,42)");
  InsetRect(&r, -1, -1);
  EXPECT_EQ(S(r), "(-1,9,26,43)");
  // Inset to nothing gives the empty rectangle (0,0,0,0).
  Rect small = R(10, 10, 14, 20);
  // Left and right meet at 12, and the whole rectangle is zeroed instead of staying at
  // (12,10,12,20).
  InsetRect(&small, 2, 0);
  EXPECT_EQ(S(small), "(0,0,0,0)");
  // 16-bit wrap, as the original.
  Rect edge = R(32760, 0, 32767, 1);
  OffsetRect(&edge, 10, 0);
  // 32760 + 10 = 32770, which as a signed 16-bit value is 32770 - 65536 = -32766.
  EXPECT_EQ(edge.left, -32766);
}

struct SectCase {
  Rect a, b;
  bool ok;
  Rect want;
};

TEST(Geom, SectRectTable) {
  const SectCase cases[] = {
      {R(0, 0, 10, 10), R(5, 5, 15, 15), true, R(5, 5, 10, 10)},
      {R(0, 0, 10, 10), R(10, 0, 20, 10), false, R(0, 0, 0, 0)},  // touching edges share no pixel
      {R(0, 0, 10, 10), R(2, 2, 4, 4), true, R(2, 2, 4, 4)},
      {R(0, 0, 10, 10), R(3, 3, 3, 8), false, R(0, 0, 0, 0)},  // empty source
      {R(-32768, -32768, 32767, 32767), R(-5, -5, 5, 5), true, R(-5, -5, 5, 5)},
      {R(0, 0, 10, 10), R(-10, 20, 30, 40), false, R(0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    // Starts nonzero, so a miss that left the destination untouched would not equal the expected
    // zeros.
    Rect out{1, 1, 1, 1};
    EXPECT_EQ(bool(SectRect(&c.a, &c.b, &out)), c.ok) << S(c.a) << " " << S(c.b);
    EXPECT_TRUE(EqualRect(&out, &c.want)) << S(out);
    // The destination may be one of the sources.
    Rect a = c.a;
    SectRect(&a, &c.b, &a);
    EXPECT_TRUE(EqualRect(&a, &c.want));
  }
}

TEST(Geom, UnionPt2RectAndTests) {
  Rect a = R(0, 0, 10, 10), b = R(5, -5, 20, 3), u;
  UnionRect(&a, &b, &u);
  EXPECT_EQ(S(u), "(0,-5,20,10)");
  Point p1{20, 3}, p2{-4, 9};  // {v, h}
  Rect q;
  // The corners may come in either order: p1 is h=3, v=20 and p2 is h=9, v=-4, so the smaller v
  // becomes the top.
  Pt2Rect(p1, p2, &q);
  EXPECT_EQ(S(q), "(3,-4,9,20)");

  // PtInRect: the pixel below and right of the point.
  Rect box = R(0, 0, 4, 3);
  EXPECT_TRUE(PtInRect(Point{0, 0}, &box));
  // Row 2, column 3 is the last pixel of a box 4 wide and 3 high; v=3 and h=4 already lie outside.
  EXPECT_TRUE(PtInRect(Point{2, 3}, &box));
  EXPECT_FALSE(PtInRect(Point{3, 0}, &box));
  EXPECT_FALSE(PtInRect(Point{0, 4}, &box));
  EXPECT_FALSE(PtInRect(Point{-1, 0}, &box));

  Rect e1 = R(5, 5, 5, 9), e2 = R(5, 9, 6, 2);
  EXPECT_TRUE(EmptyRect(&e1));
  EXPECT_TRUE(EmptyRect(&e2));
  EXPECT_FALSE(EmptyRect(&box));
  Rect box2 = box;
  EXPECT_TRUE(EqualRect(&box, &box2));
  box2.right++;
  EXPECT_FALSE(EqualRect(&box, &box2));
}

TEST(Geom, Points) {
  Point p;
  SetPt(&p, 3, -4);
  EXPECT_EQ(p.h, 3);
  EXPECT_EQ(p.v, -4);
  Point d{10, 20};
  // The sum lands in the second argument: v 10-4=6, h 20+3=23. SubPt then undoes it.
  AddPt(p, &d);
  EXPECT_EQ(d.h, 23);
  EXPECT_EQ(d.v, 6);
  SubPt(p, &d);
  EXPECT_TRUE(EqualPt(d, Point{10, 20}));
  EXPECT_FALSE(EqualPt(d, p));
}

}  // namespace
