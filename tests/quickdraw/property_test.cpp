// Properties: any primitive drawn twice in XOR leaves the port as it was (each pixel is
// touched once per primitive), and extreme coordinates and pens are safe.
#include <toolbox/Quickdraw.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "qd_art.h"

namespace {

using qdtest::Canvas;

struct Shape {
  int kind;
  int16_t a, b, c, d, pw, ph;
};

void Draw(const Shape& s, RgnHandle scratch) {
  PenSize(s.pw, s.ph);
  Rect r{std::min(s.b, s.d), std::min(s.a, s.c), std::max(s.b, s.d), std::max(s.a, s.c)};
  switch (s.kind) {
    case 0:
      MoveTo(s.a, s.b);
      LineTo(s.c, s.d);
      break;
    case 1: FrameRect(&r); break;
    case 2: PaintRect(&r); break;
    case 3: FrameOval(&r); break;
    case 4: PaintOval(&r); break;
    case 5:
      RectRgn(scratch, &r);
      {
        RgnHandle o = NewRgn();
        SetRectRgn(o, s.a, s.d, int16_t(s.a + 7), int16_t(s.d + 5));
        XorRgn(scratch, o, scratch);
        DisposeRgn(o);
      }
      PaintRgn(scratch);
      break;
    case 6: FrameRgn(scratch); break;
    case 7: InvertRect(&r); break;
    default: InvertOval(&r); break;
  }
}

TEST(Property, XorTwiceRestoresThePort) {
  std::mt19937 rng(2024);
  const int16_t w = 48, h = 40;
  Canvas cv(w, h);
  // A noisy background, so that a doubly touched pixel cannot go unnoticed.
  int32_t pw_, ph_, row;
  uint32_t* px = TBGetPortPixels(cv.port(), &pw_, &ph_, &row);
  for (int i = 0; i < w * h; ++i) px[i] = rng() & 0xFFFFFF;
  RgnHandle clip = NewRgn(), hole = NewRgn(), scratch = NewRgn();
  for (int iter = 0; iter < 2000; ++iter) {
    // Half the time through a clip region with a hole in it.
    if (iter % 2) {
      SetRectRgn(clip, int16_t(rng() % 10), int16_t(rng() % 10), int16_t(30 + rng() % 20), int16_t(25 + rng() % 20));
      SetRectRgn(hole, int16_t(10 + rng() % 10), int16_t(10 + rng() % 10), int16_t(22 + rng() % 10),
                 int16_t(20 + rng() % 10));
      DiffRgn(clip, hole, clip);
      SetClip(clip);
    } else {
      Rect open{-32768, -32768, 32767, 32767};
      ClipRect(&open);
    }
    const int range = iter % 8 == 0 ? 30000 : 70;
    auto c = [&] { return int16_t(int(rng() % (2 * range)) - range + 20); };
    Shape s{int(rng() % 9), c(), c(), c(), c(), int16_t(1 + rng() % (iter % 5 ? 6 : 40)),
            int16_t(1 + rng() % (iter % 3 ? 6 : 40))};
    RGBColor fg{uint16_t(rng()), uint16_t(rng()), uint16_t(rng())};
    RGBForeColor(&fg);
    PenMode(iter % 3 ? patXor : srcXor);
    std::vector<uint32_t> before(px, px + w * h);
    Draw(s, scratch);
    Draw(s, scratch);
    ASSERT_EQ(std::vector<uint32_t>(px, px + w * h), before)
        << "shape " << s.kind << " (" << s.a << "," << s.b << ")-(" << s.c << "," << s.d << ") pen " << s.pw << "x"
        << s.ph;
  }
  DisposeRgn(clip);
  DisposeRgn(hole);
  DisposeRgn(scratch);
}

// Run under ASan+UBSan too: nothing here may read or write outside the buffer, overflow
// or take long.
TEST(Property, ExtremeCoordinatesAndPens) {
  Canvas cv(64, 48, -32, -24);  // bounds straddle the origin
  const int16_t lo = -32768, hi = 32767;
  const int16_t ends[] = {lo, int16_t(lo + 1), -1000, 0, 1000, int16_t(hi - 1), hi};
  const int16_t pens[] = {1, 8, 1000, hi};
  for (int16_t pw : pens)
    for (int16_t ph : pens) {
      PenSize(pw, ph);
      for (int16_t x0 : ends)
        for (int16_t y1 : ends) {
          MoveTo(x0, lo);
          LineTo(hi, y1);
          MoveTo(lo, y1);
          LineTo(x0, hi);
        }
      Rect all{lo, lo, hi, hi};
      FrameRect(&all);
      FrameOval(&all);
      PaintOval(&all);
      InvertOval(&all);
    }
  // A line through the whole 16-bit range in both directions, with a pen 1 pixel wide,
  // crosses the port exactly as the same line would restricted to the port.
  {
    Canvas a(40, 30), b(40, 30);
    SetPort(a.port());
    MoveTo(lo, lo);
    LineTo(hi, hi);
    SetPort(b.port());
    MoveTo(0, 0);
    LineTo(29, 29);
    EXPECT_EQ(a.Art(), b.Art());
  }
  // Regions at the edges of the range.
  RgnHandle r = NewRgn(), s = NewRgn();
  SetRectRgn(r, lo, lo, hi, hi);
  SetRectRgn(s, hi - 1, hi - 1, hi, hi);
  DiffRgn(r, s, r);
  InsetRgn(r, -30000, -30000);
  InsetRgn(r, 30000, 1);
  OffsetRgn(r, hi, lo);
  FrameRgn(r);
  PaintRgn(r);
  DisposeRgn(r);
  DisposeRgn(s);
  SUCCEED();
}

}  // namespace
