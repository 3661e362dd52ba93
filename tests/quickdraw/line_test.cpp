// Lines: the union of the pen rectangles along the walk of the pen's top-left, as ASCII
// art in 12 x 12 ports, and against a brute-force model over random lines.
#include <toolbox/Quickdraw.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "qd_art.h"

namespace {

using qdtest::Canvas;
using qdtest::Join;

// Ends of one line with x before y, the order MoveTo and LineTo take; a Point puts v first.
struct Seg {
  int16_t x0, y0, x1, y1;
};

// One drawing and its expected picture. The segments are drawn in order on the same canvas with
// one pen size, and want holds one string for each of the twelve port rows.
struct LineCase {
  const char* name;
  int16_t penW, penH;
  std::vector<Seg> segs;
  std::vector<std::string> want;
};

// Each case: MoveTo(x0, y0); LineTo(x1, y1) with the pen size given.
const LineCase kLines[] = {
    {"east-northeast", 1, 1, {{5, 5, 11, 3}},
     {
         "............",
         "............",
         "............",
         "..........##",
         ".......###..",
         ".....##.....",
         "............",
         "............",
         "............",
         "............",
         "............",
         "............",
     }},
    {"east-southeast", 1, 1, {{5, 5, 11, 8}},
     {
         "............",
         "............",
         "............",
         "............",
         "............",
         ".....#......",
         "......##....",
         "........##..",
         "..........##",
         "............",
         "............",
         "............",
     }},
    {"south-southeast", 1, 1, {{5, 5, 8, 11}},
     {
         "............",
         "............",
         "............",
         "............",
         "............",
         ".....#......",
         "......#.....",
         "......#.....",
         ".......#....",
         ".......#....",
         "........#...",
         "........#...",
     }},
    {"south-southwest", 1, 1, {{5, 5, 3, 11}},
     {
         "............",
         "............",
         "............",
         "............",
         "............",
         ".....#......",
         ".....#......",
         "....#.......",
         "....#.......",
         "....#.......",
         "...#........",
         "...#........",
     }},
    {"west-southwest", 1, 1, {{5, 5, 0, 8}},
     {
         "............",
         "............",
         "............",
         "............",
         "............",
         ".....#......",
         "...##.......",
         ".##.........",
         "#...........",
         "............",
         "............",
         "............",
     }},
    {"west-northwest", 1, 1, {{5, 5, 0, 3}},
     {
         "............",
         "............",
         "............",
         "##..........",
         "..##........",
         "....##......",
         "............",
         "............",
         "............",
         "............",
         "............",
         "............",
     }},
    {"north-northwest", 1, 1, {{5, 5, 3, 0}},
     {
         "...#........",
         "...#........",
         "....#.......",
         "....#.......",
         ".....#......",
         ".....#......",
         "............",
         "............",
         "............",
         "............",
         "............",
         "............",
     }},
    {"north-northeast", 1, 1, {{5, 5, 8, 0}},
     {
         "........#...",
         ".......#....",
         ".......#....",
         "......#.....",
         "......#.....",
         ".....#......",
         "............",
         "............",
         "............",
         "............",
         "............",
         "............",
     }},
    {"horizontal", 1, 1, {{2, 4, 9, 4}},
     {
         "............",
         "............",
         "............",
         "............",
         "..########..",
         "............",
         "............",
         "............",
         "............",
         "............",
         "............",
         "............",
     }},
    {"vertical", 1, 1, {{3, 9, 3, 1}},
     {
         "............",
         "...#........",
         "...#........",
         "...#........",
         "...#........",
         "...#........",
         "...#........",
         "...#........",
         "...#........",
         "...#........",
         "............",
         "............",
     }},
    {"diagonal", 1, 1, {{1, 10, 10, 1}},
     {
         "............",
         "..........#.",
         ".........#..",
         "........#...",
         ".......#....",
         "......#.....",
         ".....#......",
         "....#.......",
         "...#........",
         "..#.........",
         ".#..........",
         "............",
     }},
    {"an exact half rounds toward the larger coordinate", 1, 1, {{1, 1, 5, 3}},
     {
         "............",
         ".#..........",
         "..##........",
         "....##......",
         "............",
         "............",
         "............",
         "............",
         "............",
         "............",
         "............",
         "............",
     }},
    {"reverse covers the same pixels", 1, 1, {{5, 3, 1, 1}},
     {
         "............",
         ".#..........",
         "..##........",
         "....##......",
         "............",
         "............",
         "............",
         "............",
         "............",
         "............",
         "............",
         "............",
     }},
    {"pen 2x2", 2, 2, {{1, 1, 9, 5}},
     {
         "............",
         ".##.........",
         ".####.......",
         "..#####.....",
         "....#####...",
         "......#####.",
         "........###.",
         "............",
         "............",
         "............",
         "............",
         "............",
     }},
    {"pen 4x4", 4, 4, {{1, 1, 7, 9}},
     {
         "............",
         ".####.......",
         ".#####......",
         ".######.....",
         ".######.....",
         "..######....",
         "...######...",
         "...#######..",
         "....######..",
         ".....######.",
         "......#####.",
         "......#####.",
     }},
    {"pen 8x8", 8, 8, {{0, 0, 3, 2}},
     {
         "########....",
         "##########..",
         "###########.",
         "###########.",
         "###########.",
         "###########.",
         "###########.",
         "###########.",
         ".##########.",
         "...########.",
         "............",
         "............",
     }},
    {"pen 3x1 steep", 3, 1, {{2, 1, 4, 10}},
     {
         "............",
         "..###.......",
         "..###.......",
         "..###.......",
         "...###......",
         "...###......",
         "...###......",
         "...###......",
         "....###.....",
         "....###.....",
         "....###.....",
         "............",
     }},
    {"pen 1x3 shallow", 1, 3, {{1, 2, 10, 4}},
     {
         "............",
         "............",
         ".###........",
         ".#######....",
         ".##########.",
         "....#######.",
         "........###.",
         "............",
         "............",
         "............",
         "............",
         "............",
     }},
    {"pen 2x2 vertical", 2, 2, {{5, 8, 5, 2}},
     {
         "............",
         "............",
         ".....##.....",
         ".....##.....",
         ".....##.....",
         ".....##.....",
         ".....##.....",
         ".....##.....",
         ".....##.....",
         ".....##.....",
         "............",
         "............",
     }},
    {"Line(0,0) pen 1", 1, 1, {{4, 6, 4, 6}},
     {
         "............",
         "............",
         "............",
         "............",
         "............",
         "............",
         "....#.......",
         "............",
         "............",
         "............",
         "............",
         "............",
     }},
    {"Line(0,0) pen 3x2", 3, 2, {{4, 6, 4, 6}},
     {
         "............",
         "............",
         "............",
         "............",
         "............",
         "............",
         "....###.....",
         "....###.....",
         "............",
         "............",
         "............",
         "............",
     }},
    {"clipped at the port edges", 2, 2, {{-5, -3, 14, 8}},
     {
         "###.........",
         "####........",
         "..####......",
         "...#####....",
         ".....####...",
         ".......####.",
         "........####",
         "..........##",
         "............",
         "............",
         "............",
         "............",
     }},
};

TEST(Lines, AsciiTable) {
  for (const auto& c : kLines) {
    Canvas cv(12, 12);
    // The pen size belongs to the current port, so it is set again after each new canvas is made.
    PenSize(c.penW, c.penH);
    for (const Seg& s : c.segs) {
      MoveTo(s.x0, s.y0);
      LineTo(s.x1, s.y1);
    }
    EXPECT_EQ(cv.Art(), Join(c.want)) << c.name;
  }
}

// Line takes distances, not a target. From (2,2) the pen goes to (5,2), then (5,5), and Line(0,0)
// leaves it there. Move(2,-1) then carries it to (7,4) without ink, and the last Line(0,0) paints
// the single pixel in row 4, column 7.
TEST(Lines, LineMovesThePenRelatively) {
  Canvas cv(12, 12);
  MoveTo(2, 2);
  Line(3, 0);
  Line(0, 3);
  Line(0, 0);
  Point p;
  GetPen(&p);
  EXPECT_EQ(p.h, 5);
  EXPECT_EQ(p.v, 5);
  Move(2, -1);
  Line(0, 0);
  EXPECT_EQ(cv.Art(), Join({
                          "............",
                          "............",
                          "..####......",
                          ".....#......",
                          ".....#.#....",
                          ".....#......",
                          "............",
                          "............",
                          "............",
                          "............",
                          "............",
                          "............",
                      }));
}

// One dimension of zero or less is enough to suppress the ink, even though the other is 3: the
// first line has no width, the second a negative height.
TEST(Lines, EmptyPenDrawsNothing) {
  Canvas cv(12, 12);
  const std::string blank = cv.Art();
  PenSize(0, 3);
  MoveTo(1, 1);
  LineTo(10, 10);
  PenSize(3, -1);
  LineTo(1, 1);
  EXPECT_EQ(cv.Art(), blank);
}

// The model: every walk position's pen rectangle, marked in a bitmap of the port.
std::vector<uint8_t> Model(int w, int h, int x0, int y0, int x1, int y1, int pw, int ph) {
  // One byte for each pixel, row after row, so pixel (x, y) sits at y * w + x; 1 means painted.
  std::vector<uint8_t> m(size_t(w) * h, 0);
  // Marks the pen rectangle hanging right and down from (x, y), cut to the bitmap. The bounds are
  // half-open, so a rectangle wholly outside gives empty loops and nothing is written out of
  // range.
  auto mark = [&](int64_t x, int64_t y) {
    for (int64_t yy = std::max<int64_t>(y, 0); yy < std::min<int64_t>(y + ph, h); ++yy)
      for (int64_t xx = std::max<int64_t>(x, 0); xx < std::min<int64_t>(x + pw, w); ++xx) m[yy * w + xx] = 1;
  };
  int64_t dx = x1 - x0, dy = y1 - y0;
  // Division rounding down, for a positive b only. C++ truncates toward zero, so a negative
  // remainder needs one more subtracted: -2 / 12 gives 0 with remainder -2, hence -1.
  auto fdiv = [](int64_t a, int64_t b) { return a / b - ((a % b) < 0 ? 1 : 0); };
  // A line of no length still paints one pen rectangle. It is handled apart because the formulas
  // below would divide by zero.
  if (dx == 0 && dy == 0) {
    mark(x0, y0);
  } else if (std::abs(dx) >= std::abs(dy)) {
    // The ends are swapped so that x always increases. This keeps the divisor positive and makes a
    // line and its reverse round the same way, thus covering the same pixels.
    if (dx < 0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      dx = -dx;
      dy = -dy;
    }
    // One pen position for each column, with y rounded to the nearest row and exact halves going
    // to the larger y. For (1,1)-(5,3), dx=4 and dy=2: k=1 gives (4+4)/8=1, so y=2; k=2 gives
    // 12/8=1, y=2 again; k=3 gives 16/8=2, y=3.
    for (int64_t k = 0; k <= dx; ++k) mark(x0 + k, y0 + fdiv(2 * k * dy + dx, 2 * dx));
  } else {
    // The same walk with the axes exchanged, for lines steeper than 45 degrees; exact diagonals
    // went to the branch above. Here y is made to increase.
    if (dy < 0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      dx = -dx;
      dy = -dy;
    }
    // One position for each row. For (5,5)-(3,11), dx=-2 and dy=6: k=2 gives (-8+6)/12, rounded
    // down to -1, so row 7 is painted at x=4.
    for (int64_t k = 0; k <= dy; ++k) mark(x0 + fdiv(2 * k * dx + dy, 2 * dy), y0 + k);
  }
  return m;
}

TEST(Lines, MatchTheModelOverRandomLines) {
  // The seed is fixed and the standard defines the output of mt19937, so a failing line comes back
  // on the next run.
  std::mt19937 rng(12345);
  const int w = 40, h = 30;
  for (int iter = 0; iter < 3000; ++iter) {
    // Mostly near the port, sometimes far away and with large pens.
    const int range = iter % 10 == 0 ? 3000 : 60;
    // Values run from -range to range + size - 1, reaching equally far past both sides of the
    // port: for size 40 and range 60, from -60 to 99. The cast to int comes before the
    // subtraction, which in unsigned arithmetic would wrap.
    auto coord = [&](int size) { return int(rng() % (2 * range + size)) - range; };
    int x0 = coord(w), y0 = coord(h), x1 = coord(w), y1 = coord(h);
    // Pens are 1 to 9 pixels each way, but up to 50 wide on every seventh iteration and up to 50
    // high on every fifth.
    int pw = 1 + int(rng() % (iter % 7 == 0 ? 50 : 9)), ph = 1 + int(rng() % (iter % 5 == 0 ? 50 : 9));
    Canvas cv(w, h);
    PenSize(int16_t(pw), int16_t(ph));
    MoveTo(int16_t(x0), int16_t(y0));
    LineTo(int16_t(x1), int16_t(y1));
    std::vector<uint8_t> m = Model(w, h, x0, y0, x1, y1, pw, ph);
    std::vector<uint32_t> px = cv.Pixels();
    int bad = 0;
    // Ink is black, pixel value 0. Both kinds of disagreement count: a black pixel the model left
    // blank and a marked pixel that is not black.
    for (size_t i = 0; i < px.size(); ++i) bad += (px[i] == 0) != (m[i] == 1);
    ASSERT_EQ(bad, 0) << "line (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ") pen " << pw << "x" << ph
                      << "\n"
                      << cv.Art();
  }
}

// One-pixel pens take their own path when the clip is a rectangle: every ink, clip
// rectangles cutting the line anywhere (or missing it), a port whose origin is not (0, 0)
// and a busy background, against the model clipped by hand.
TEST(Lines, OnePixelPenMatchesTheModelInEveryInkAndClip) {
  std::mt19937 rng(2024);
  // The random coordinates below are relative to the top-left of the port. left and top are added
  // only when calling the drawing routines, so the model can go on working from (0, 0).
  const int w = 41, h = 29, left = -17, top = 23;
  const uint32_t fg = 0x3C9A51;
  const int16_t modes[] = {patCopy, patXor, addMax, adMin};
  for (int iter = 0; iter < 2000; ++iter) {
    const int range = iter % 8 == 0 ? 2000 : 50;
    auto coord = [&](int size) { return int(rng() % (2 * range + size)) - range; };
    int x0 = coord(w), y0 = coord(h), x1 = coord(w), y1 = coord(h);
    if (iter % 9 == 0) x1 = x0;  // vertical
    if (iter % 11 == 0) y1 = y0;  // horizontal
    if (iter % 13 == 0) x1 = x0, y1 = y0;  // a point
    // The clip may begin up to 3 pixels before the port or just past its far edge, and its size
    // may be 0, so empty clips and clips that miss the port both occur.
    const int cl = int(rng() % (w + 6)) - 3, ct = int(rng() % (h + 6)) - 3;
    const int cr = cl + int(rng() % w), cb = ct + int(rng() % h);
    // Both ends are picked again from cl to cr - 1 and ct to cb - 1, since the clip's right and
    // bottom are exclusive. The test for a nonempty clip also keeps the modulus from being zero.
    if (iter % 3 == 1 && cr > cl && cb > ct) {  // wholly inside the clip: the untested walk
      x0 = cl + int(rng() % (cr - cl)), x1 = cl + int(rng() % (cr - cl));
      y0 = ct + int(rng() % (cb - ct)), y1 = ct + int(rng() % (cb - ct));
    }
    const int16_t mode = modes[iter % 4];
    Canvas cv(w, h, int16_t(left), int16_t(top));
    int32_t pw, ph, row;
    uint32_t* px = TBGetPortPixels(cv.port(), &pw, &ph, &row);
    std::mt19937 fill{uint32_t(iter)};
    // A background drawn from the iteration number, held to 24 bits so that the top byte of each
    // pixel is 0.
    for (int i = 0; i < w * h; ++i) px[i] = fill() & 0xFFFFFF;
    // Taken after the fill and before any drawing: the XOR, maximum and minimum results depend on
    // what lay under the line.
    const std::vector<uint32_t> before = cv.Pixels();
    // Multiplying an 8-bit channel by 0x101 repeats the byte to fill 16 bits: 0x3C becomes 0x3C3C.
    const RGBColor fore{uint16_t(((fg >> 16) & 0xFF) * 0x101), uint16_t(((fg >> 8) & 0xFF) * 0x101),
                        uint16_t((fg & 0xFF) * 0x101)};
    RGBForeColor(&fore);
    PenMode(mode);
    // The clip is given in the port's local coordinates, hence the added origin, and in Rect's
    // order of top, left, bottom, right.
    const Rect clip{int16_t(top + ct), int16_t(left + cl), int16_t(top + cb), int16_t(left + cr)};
    ClipRect(&clip);
    MoveTo(int16_t(left + x0), int16_t(top + y0));
    LineTo(int16_t(left + x1), int16_t(top + y1));
    const std::vector<uint8_t> m = Model(w, h, x0, y0, x1, y1, 1, 1);
    const std::vector<uint32_t> after = cv.Pixels();
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * w + x;
        uint32_t want = before[i];
        // Only pixels both on the line and inside the clip may change. All others keep their old
        // value as the expectation, so paint that strays past the clip is counted as well.
        if (m[i] && x >= cl && x < cr && y >= ct && y < cb) {
          // Applies op to the three 8-bit channels separately. A comparison of whole pixels would
          // pick one colour entire, while the maximum of 0x10FF00 and 0x3C9A51 by channel is
          // 0x3CFF51, a mixture of both.
          auto each = [&](auto op) {
            uint32_t r = 0;
            for (int sh = 0; sh < 24; sh += 8) r |= uint32_t(op((want >> sh) & 0xFF, (fg >> sh) & 0xFF)) << sh;
            return r;
          };
          switch (mode) {
            case patCopy: want = fg; break;
            // The value XORed in is 0x3C9A51 ^ 0xFFFFFF = 0xC365AE. A white pixel therefore turns
            // into the foreground colour, and a black one into 0xC365AE.
            case patXor: want ^= fg ^ 0xFFFFFF; break;  // foreground XOR the white background
            case addMax: want = each([](uint32_t a, uint32_t b) { return std::max(a, b); }); break;
            default: want = each([](uint32_t a, uint32_t b) { return std::min(a, b); }); break;
          }
        }
        bad += after[i] != want;
      }
    ASSERT_EQ(bad, 0) << "line (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ") mode " << mode << " clip ("
                      << cl << "," << ct << ")-(" << cr << "," << cb << ")";
  }
}

TEST(Lines, PortWithNonZeroOrigin) {
  // Port bounds (100, 50)-(112, 62): local coordinates are shifted, pixels are the same.
  Canvas cv(12, 12, 100, 50);
  // Less the origin (100, 50), this line runs from (5, 5) to (11, 3), which is the first entry of
  // kLines. The expectation below relies on that entry keeping its place.
  MoveTo(105, 55);
  LineTo(111, 53);
  EXPECT_EQ(cv.Art(), Join(kLines[0].want));
}

}  // namespace

#include "quickdraw/lines.h"
#include "quickdraw/qd_internal.h"

namespace {

// The library carries two builds of the line rasteriser (plain i686, and SSE2 stores for
// the processors that have them); both must paint the same pixels, in every ink.
TEST(Lines, BothBuildsOfTheRasteriserAgree) {
  std::mt19937 rng(99);
  const QDInk inks[] = {{QDInkOp::copy, 0x123456}, {QDInkOp::xorr, 0xFFFFFF}, {QDInkOp::max, 0x808080}};
  for (int iter = 0; iter < 600; ++iter) {
    Canvas a(37, 23), b(37, 23);
    for (GrafPtr p : {a.port(), b.port()}) {
      int32_t w, h, row;
      uint32_t* px = TBGetPortPixels(p, &w, &h, &row);
      // The generator is seeded anew for each port, so both start from the same background and any
      // later difference comes from the rasterisers.
      std::mt19937 fill{uint32_t(iter)};
      for (int i = 0; i < w * h; ++i) px[i] = fill() & 0xFFFFFF;
    }
    // Coordinates from -30 to 59 around a port of 37 x 23, so lines start, end or pass outside it
    // on every side.
    auto c = [&] { return int16_t(int(rng() % 90) - 30); };
    Point from{c(), c()}, to{c(), c()};
    int16_t pw = int16_t(1 + rng() % 12), ph = int16_t(1 + rng() % 12);
    const QDInk& ink = inks[iter % 3];
    GrafPort* pa = QDValidPort(a.port());
    GrafPort* pb = QDValidPort(b.port());
    // pnSize is a Point, so the height comes first. It is written straight into both ports because
    // the rasterisers are called directly, without PenSize or LineTo, and get their ends as
    // arguments.
    pa->pnSize = pb->pnSize = Point{ph, pw};
    qd::RasterLineBase(pa, from, to, ink);
    qd::RasterLineSSE2(pb, from, to, ink);
    ASSERT_EQ(a.Pixels(), b.Pixels()) << iter;
  }
}

}  // namespace

namespace {

// TBLineToPoints must be LineTo for each point: random paths (trace-like runs of
// points in one column, long jumps, points far outside), every pen size, ink and clip
// shape (a rectangle, none, a region of two boxes), against LineTo drawn in a twin port;
// and a listener must be told the same lines with the pen where LineTo leaves it.
TEST(Lines, PathOfPointsIsLineToForEachPoint) {
  // Two canvases get identical state. One draws the path with a LineTo for each point, the other
  // with a single TBLineToPoints call, and then pixels and final pen positions must agree.
  std::mt19937 rng(4711);
  const int16_t modes[] = {patCopy, patXor, addMax, adMin, patOr};
  for (int iter = 0; iter < 400; ++iter) {
    const int w = 47, h = 31;
    std::vector<Point> path;
    int x = int(rng() % w), y = int(rng() % h);
    const Point start{int16_t(y), int16_t(x)};
    for (int i = 0, n = 1 + int(rng() % 60); i < n; ++i) {
      // x moves by at most one, and is even considered in only a third of the steps, while y moves
      // by -4 to 4. Nothing holds the path inside the port, so it may wander out.
      if (rng() % 3 == 0) x += int(rng() % 3) - 1;  // mostly the same column
      y += int(rng() % 9) - 4;
      // On every tenth path about one point in eight leaps to somewhere between -2000 and 1999
      // each way, and the walk goes on from there.
      if (iter % 10 == 0 && rng() % 8 == 0) x = int(rng() % 4000) - 2000, y = int(rng() % 4000) - 2000;
      path.push_back(Point{int16_t(y), int16_t(x)});
    }
    // Three paths in four use the one-pixel pen; the fourth takes a square pen of 1 to 4 pixels.
    const int16_t pen = int16_t(iter % 4 == 3 ? 1 + rng() % 4 : 1);
    const int16_t mode = modes[iter % 5];
    // The clip kind changes after every five iterations and the mode on each one, so fifteen in a
    // row pair every mode with every kind. Kind 0 leaves the clip as the canvas set it.
    const int clipKind = (iter / 5) % 3;
    Canvas a(w, h), b(w, h);
    for (GrafPtr port : {a.port(), b.port()}) {
      // Colour, mode, pen and clip are kept by the port, so each port must be made current before
      // it is set up.
      SetPort(port);
      int32_t pw, ph, row;
      uint32_t* px = TBGetPortPixels(port, &pw, &ph, &row);
      std::mt19937 fill{uint32_t(iter)};
      for (int i = 0; i < w * h; ++i) px[i] = fill() & 0xFFFFFF;
      RGBColor fore{0x1200, 0xA400, 0x5600};
      RGBForeColor(&fore);
      PenMode(mode);
      PenSize(pen, pen);
      const Rect box{3, 5, int16_t(h - 4), int16_t(w - 7)};
      if (clipKind == 1) ClipRect(&box);
      // The box covers columns 5 to 39 and rows 3 to 26, the other columns 0 to 14 and rows 15 to
      // 30. They overlap without either holding the other, so the union is not a rectangle and a
      // simple bounds test cannot stand in for it.
      if (clipKind == 2) {
        RgnHandle r1 = NewRgn(), r2 = NewRgn();
        const Rect other{int16_t(h / 2), 0, int16_t(h), int16_t(w / 3)};
        RectRgn(r1, &box);
        RectRgn(r2, &other);
        UnionRgn(r1, r2, r1);
        // SetClip copies the region into the port's own clip, which is why both handles can be
        // disposed of right after it.
        SetClip(r1);
        DisposeRgn(r1);
        DisposeRgn(r2);
      }
      MoveTo(start.h, start.v);
    }
    SetPort(a.port());
    // Each LineTo starts where the one before it ended, so the points form one connected path from
    // start.
    for (const Point& p : path) LineTo(p.h, p.v);
    Point penA;
    GetPen(&penA);
    SetPort(b.port());
    TBLineToPoints(path.data(), int32_t(path.size()));
    Point penB;
    GetPen(&penB);
    ASSERT_EQ(b.Pixels(), a.Pixels()) << "path " << iter << " mode " << mode << " pen " << pen << " clip "
                                      << clipKind << "\n"
                                      << a.Art() << "\n"
                                      << b.Art();
    // Equal pixels do not prove equal pens: the last points may be clipped away or lie outside the
    // port, so the position is compared separately.
    ASSERT_EQ(penB.h, penA.h);
    ASSERT_EQ(penB.v, penA.v);
  }
}

// A path wholly inside the clip is drawn from tables of lines up to 8, 16 and 32 pixels
// each way: every step from -36 to 36 pixels each way (the limits of the three tables and
// beyond them), from a point near the middle, painted by TBLineToPoints exactly as LineTo
// paints it; and long random paths of such steps, repeated points included, in inks that
// paint as a union, in ports of another row stride (the tables are prepared again), trace-like
// paths of runs in one column among them.
TEST(Lines, PathInsideTheClipIsLineToForEveryStep) {
  // The start is placed so that no step leaves the port: 38 - 36 = 2 and 38 + 36 = 74 fit in 80
  // columns, 37 - 36 = 1 and 37 + 36 = 73 fit in 78 rows.
  const int16_t w = 80, h = 78, cx = 38, cy = 37;
  // In both modes painting a pixel a second time changes nothing, so spans that overlap give the
  // same picture as spans that do not.
  for (int16_t mode : {patCopy, adMin}) {  // on white, addMax would show nothing
    for (int dy = -36; dy <= 36; ++dy) {
      for (int dx = -36; dx <= 36; ++dx) {
        Canvas a(w, h, 5, 3), b(w, h, 5, 3);  // a port whose origin is not (0, 0)
        // The port's own origin, 5 across and 3 down, is added here. end is computed from start,
        // which is complete by then as the earlier declarator.
        const Point start{int16_t(3 + cy), int16_t(5 + cx)}, end{int16_t(start.v + dy), int16_t(start.h + dx)};
        for (GrafPtr port : {a.port(), b.port()}) {
          SetPort(port);
          RGBColor fore{0x8000, 0x4000, 0xC000};
          RGBForeColor(&fore);
          PenMode(mode);
          MoveTo(start.h, start.v);
        }
        SetPort(a.port());
        LineTo(end.h, end.v);
        SetPort(b.port());
        TBLineToPoints(&end, 1);
        ASSERT_EQ(b.Pixels(), a.Pixels()) << "step " << dx << "," << dy << " mode " << mode << "\n" << a.Art() << "\n"
                                          << b.Art();
      }
    }
  }
  std::mt19937 rng(8);
  for (int iter = 0; iter < 60; ++iter) {
    const int16_t pw = 120, ph = 100;
    std::vector<Point> path;
    int x = 60, y = 50;
    // The longest step each way, one for each table size and one beyond: 4 is within 8, 12 within
    // 16, 28 within 32, and 40 exceeds them all. Since columns changes after every four
    // iterations, each reach is tried with both kinds of path.
    const int reach = iter % 4 == 0 ? 4 : iter % 4 == 1 ? 12 : iter % 4 == 2 ? 28 : 40;
    // Every other path a trace's: runs of points in one column (long steps in a column are
    // painted as one span), the column changing by one now and then.
    const bool columns = iter % 8 >= 4;
    for (int i = 0; i < 500; ++i) {
      if (columns) {
        // Clamping keeps every point inside the port, and so every line between two points. At an
        // edge a step may be cut to nothing, which repeats the point.
        if (rng() % 4 == 0) x = std::clamp(x + (rng() % 2 ? 1 : -1), 0, pw - 1);
        y = std::clamp(y + int(rng() % (2 * reach + 1)) - reach, 0, ph - 1);
      } else if (rng() % 5 != 0) {
        x = std::clamp(x + int(rng() % (2 * reach + 1)) - reach, 0, pw - 1);
        y = std::clamp(y + int(rng() % (2 * reach + 1)) - reach, 0, ph - 1);
      }
      path.push_back(Point{int16_t(y), int16_t(x)});
    }
    Canvas a(pw, ph), b(pw, ph);
    for (GrafPtr port : {a.port(), b.port()}) {
      SetPort(port);
      // The two modes take turns with different colours; each canvas begins at the same point from
      // which the random path was walked.
      PenMode(iter % 2 ? adMin : patCopy);
      ForeColor(iter % 2 ? greenColor : blueColor);
      MoveTo(60, 50);
    }
    SetPort(a.port());
    for (const Point& p : path) LineTo(p.h, p.v);
    SetPort(b.port());
    TBLineToPoints(path.data(), int32_t(path.size()));
    ASSERT_EQ(b.Pixels(), a.Pixels()) << "path " << iter;
  }
}

// Turns every reported line into text: its two ends and the place of the port's pen at the moment
// of the call. Recording the pen as well shows whether it is moved before or after the listener is
// told. Other shapes are ignored.
struct LineLog : QDListener {
  std::vector<std::string> lines;
  void OnLine(GrafPort* p, Point a, Point b) override {
    lines.push_back(std::to_string(a.h) + "," + std::to_string(a.v) + "-" + std::to_string(b.h) + "," +
                    std::to_string(b.v) + " pen at " + std::to_string(p->pnLoc.h) + "," + std::to_string(p->pnLoc.v));
  }
  void OnRect(GrafPort*, QDVerb, const Rect&) override {}
  void OnOval(GrafPort*, QDVerb, const Rect&) override {}
  void OnRegion(GrafPort*, QDVerb, RgnHandle) override {}
  void OnText(GrafPort*, const unsigned char*, int16_t, Point) override {}
};

// Points are v first, so {2, 3} is h=3, v=2. It appears twice, which makes the second line one of
// no length, and that line must be reported too.
TEST(Lines, PathOfPointsIsToldToListenersLineByLine) {
  const std::vector<Point> path{{2, 3}, {2, 3}, {7, 3}, {1, 9}};
  LineLog byLineTo, byPath;
  for (LineLog* log : {&byLineTo, &byPath}) {
    Canvas cv(12, 12);
    GrafPort* p = QDValidPort(cv.port());
    // The log joins before MoveTo, yet four points must give exactly four entries, so the move
    // itself may not be reported as a line.
    QDAddObserver(p, log);
    MoveTo(1, 1);
    if (log == &byLineTo)
      for (const Point& pt : path) LineTo(pt.h, pt.v);
    else
      TBLineToPoints(path.data(), int32_t(path.size()));
    // The log is detached while the canvas and its port still exist; cv is destroyed at the end of
    // this pass.
    QDRemoveObserver(p, log);
  }
  EXPECT_EQ(byPath.lines, byLineTo.lines);
  ASSERT_EQ(byPath.lines.size(), 4u);
  // The pen is still at 1,1, the start of the line, when the listener is called: it moves to 3,2
  // only afterwards. Comparing the two logs alone would not pin this down, as both could be late
  // in the same way.
  EXPECT_EQ(byPath.lines[0], "1,1-3,2 pen at 1,1");
}

}  // namespace
