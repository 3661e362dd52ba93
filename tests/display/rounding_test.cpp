// The display's own rounding against the library's: every coordinate rounds half away
// from zero exactly as lround does, and the loop points are the ones the mouse handling
// maps samples to.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "analysis/axis.h"
#include "display/display_internal.h"

namespace {

int32_t Reference(double v) {
  const long r = std::lround(v);
  return r > 32000 ? 32000 : r < -32000 ? -32000 : int32_t(r);
}

// Within the range where lround is defined (a 32-bit long here); beyond it the clamp alone decides.
TEST(DisplayRounding, ClampRoundIsLroundThenTheClamp) {
  const double cases[] = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                          2.4999999999999996, 31999.5, -31999.5, 31999.499999999996, 32000.0, -32000.0,
                          32000.5, 1e9, -1e9, 2.1e9, -2.1e9, std::nextafter(0.5, 0.0), std::nextafter(0.5, 1.0)};
  for (double v : cases) EXPECT_EQ(display::ClampRound(v), Reference(v)) << v;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> any(-40000.0, 40000.0);
  for (int i = 0; i < 100000; ++i) {
    const double v = std::round(any(rng) * 4.0) / 4.0 + (i % 3 == 0 ? 0.0 : any(rng) * 1e-6);
    ASSERT_EQ(display::ClampRound(v), Reference(v)) << v;
  }
  EXPECT_EQ(display::ClampRound(1e300), 32000);
  EXPECT_EQ(display::ClampRound(-1e300), -32000);
  EXPECT_EQ(display::ClampRound(std::numeric_limits<double>::quiet_NaN()), -32000);
  EXPECT_EQ(display::RoundOffset(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(DisplayRounding, LoopPointsAreTheMouseHandlingsPoints) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float values[] = {0.0f, 0.25f, -0.25f, 1.0f, -1.0f, 0.0125f, 3e5f, -3e5f, 1e30f, -1e30f, nan, inf, -inf};
  const Point centres[] = {{99, 189}, {0, 0}, {-32768, 32767}, {31000, -31000}};
  const double scales[] = {82.944, 1.0, 0.5, 2654.208};
  for (Point c : centres)
    for (double gx : scales)
      for (float a : values)
        for (float b : values) {
          const Point mine = display::LoopPoint(c, a, b, gx, gx / kSqrt3);
          const Point theirs = LoopSamplePoint(c, a, b, gx, gx / kSqrt3);
          ASSERT_TRUE(mine.h == theirs.h && mine.v == theirs.v)
              << a << "," << b << " at scale " << gx << ": " << mine.h << "," << mine.v << " against " << theirs.h
              << "," << theirs.v;
        }
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> mv(-2.0f, 2.0f);
  for (int i = 0; i < 100000; ++i) {
    const float a = mv(rng), b = mv(rng);
    const Point mine = display::LoopPoint({99, 189}, a, b, 82.944, 82.944 / kSqrt3);
    const Point theirs = LoopSamplePoint({99, 189}, a, b, 82.944, 82.944 / kSqrt3);
    ASSERT_TRUE(mine.h == theirs.h && mine.v == theirs.v) << a << "," << b;
  }
}

// The batch mappings are the one-sample ones: edge values (halves, the clamps, NaN,
// infinities, huge values) and random ones, at every offset and length round the
// four-at-a-time step.
TEST(DisplayRounding, BatchPointsAreTheOneSamplePoints) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<float> a{0.0f, 0.5f, -0.5f, 1.5f, -2.5f, 0.25f, 3e5f, -3e5f, 1e30f, -1e30f, nan, inf, -inf, 7.75f};
  std::vector<float> b{nan, 0.0f, 1.0f, -1.0f, 2.5f, -0.75f, inf, -3e5f, 0.125f, 1e30f, 0.0f, -inf, 5.0f, -7.0f};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> mv(-3.0f, 3.0f);
  while (a.size() < 203) a.push_back(mv(rng)), b.push_back(mv(rng));
  struct Mapping {
    double xStep, xOrigin, yScale, baseline;
  };
  const Mapping traces[] = {{0.0096256, 7.0, -114.688, 79.0}, {0.5, 0.5, 2.0, -0.5}, {3.0, -31990.0, 1e4, 31999.5}};
  std::vector<Point> out(a.size());
  for (const Mapping& m : traces)
    for (int32_t first : {0, 1, 3})
      for (int32_t count : {0, 1, 3, 4, 5, 200 - first}) {
        display::TracePoints(a.data(), first, count, m.xStep, m.xOrigin, m.yScale, m.baseline, out.data());
        for (int32_t k = 0; k < count; ++k) {
          const int32_t i = first + k;
          ASSERT_EQ(out[k].h, display::ClampRound(i * m.xStep + m.xOrigin)) << i;
          ASSERT_EQ(out[k].v, display::ClampRound(a[i] * m.yScale + m.baseline)) << i << " value " << a[i];
        }
      }
  const Point centres[] = {{99, 189}, {-32768, 32767}, {31000, -31000}};
  for (Point c : centres)
    for (double gx : {82.944, 0.5, 2654.208})
      for (int32_t first : {0, 2})
        for (int32_t count : {1, 4, 7, 200}) {
          display::LoopPoints(c, a.data(), b.data(), first, count, gx, gx / kSqrt3, out.data());
          for (int32_t k = 0; k < count; ++k) {
            const int32_t j = first + k;
            const Point want = display::LoopPoint(c, a[j], b[j], gx, gx / kSqrt3);
            ASSERT_TRUE(out[k].h == want.h && out[k].v == want.v)
                << a[j] << "," << b[j] << " at scale " << gx << ": " << out[k].h << "," << out[k].v << " against "
                << want.h << "," << want.v;
          }
        }
}

// The loop's points and running path length in one pass: the points of LoopPoint, the
// lengths summed one step at a time in sample order (the arrows compare against these
// very doubles), for every length round the four-at-a-time step; halves and the values
// just below them, NaN (a gap: its steps add nothing), steps beyond the 16-bit clamp.
TEST(DisplayRounding, LoopPathIsThePointsAndTheirRunningLength) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> a, b;
  for (float h : {0.5f, 1.5f, 2.5f, 7.5f, 1000.5f}) {
    for (float v : {h, -h, std::nextafter(h, 0.0f), -std::nextafter(h, 0.0f)}) {
      a.push_back(v);
      b.push_back(v * 0.75f);
    }
  }
  a.push_back(nan), b.push_back(1.0f);
  a.push_back(4e4f), b.push_back(-4e4f);  // beyond the clamp at scale 1
  a.push_back(-4e4f), b.push_back(nan);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> mv(-3.0f, 3.0f);
  while (a.size() < 150) a.push_back(mv(rng)), b.push_back(mv(rng));
  const Point centre{99, 189};
  // 0.5 times the double just below 1 is the double just below 0.5, which rounds down.
  for (double gx : {1.0, std::nextafter(1.0, 0.0), 82.944, 2654.208}) {
    for (int32_t n : {1, 2, 3, 4, 5, 8, 9, 150}) {
      std::vector<Point> pts(static_cast<size_t>(n)), only(static_cast<size_t>(n));
      std::vector<double> travelled(static_cast<size_t>(n), -1.0);
      display::LoopPath(centre, a.data(), b.data(), n, gx, gx, pts.data(), travelled.data());
      display::LoopPath(centre, a.data(), b.data(), n, gx, gx, only.data(), nullptr);
      double sum = 0.0;
      for (int32_t j = 0; j < n; ++j) {
        const Point want = display::LoopPoint(centre, a[j], b[j], gx, gx);
        ASSERT_TRUE(pts[j].h == want.h && pts[j].v == want.v) << "scale " << gx << " sample " << j << ": " << a[j];
        ASSERT_TRUE(only[j].h == want.h && only[j].v == want.v) << j;
        // A step into or out of a missing sample (lead I or II NaN) adds nothing.
        const bool gap = j > 0 && (std::isnan(a[j]) || std::isnan(b[j]) || std::isnan(a[j - 1]) ||
                                   std::isnan(b[j - 1]));
        if (j > 0 && !gap) {
          const double dx = double(want.h) - pts[j - 1].h, dy = double(want.v) - pts[j - 1].v;
          sum += std::sqrt(dx * dx + dy * dy);
        }
        ASSERT_EQ(travelled[j], sum) << "scale " << gx << " sample " << j;
      }
    }
  }
}

// The steps' lengths come from a table of square roots for squared lengths up to 2048
// (32 pixels each way) and from sqrt beyond it: steps on both sides of that limit, in
// every position of the four-at-a-time pass, sum to the same doubles as one step at a
// time; a step too long for 16 bits too.
TEST(DisplayRounding, LoopPathStepsAtTheSquareRootTablesLimit) {
  const int steps[][2] = {{32, 32}, {32, -33}, {-33, 32}, {0, 45}, {45, 1}, {-1, -45}, {0, 0},
                          {1, 0},   {-31, 33}, {181, 7}, {0, -46}, {2, 45},  {-32, -32}};
  const Point centre{0, 0};
  for (int shift = 0; shift < 4; ++shift) {
    // Points as I = x and 2 II - I = y at scale 1 (halves and integers: exact floats).
    std::vector<float> a, b;
    int x = 0, y = 0;
    for (int k = 0; k < shift; ++k) a.push_back(float(x)), b.push_back(float(y + x) / 2.0f);
    for (const auto& st : steps) {
      x += st[0], y += st[1];
      a.push_back(float(x)), b.push_back(float(y + x) / 2.0f);
    }
    a.push_back(30000.0f), b.push_back(-15000.0f);  // to (30000, -30000): longer than 16 bits
    a.push_back(-30000.0f), b.push_back(-15000.0f);
    // (30000, 30000) to (-30000, -30000): both halves saturate to -32768, whose squares
    // sum to 2^31, past a signed 32-bit sum; then short steps, so that for some shift
    // that step is the only long one among four.
    a.push_back(30000.0f), b.push_back(30000.0f);
    a.push_back(-30000.0f), b.push_back(-30000.0f);
    for (int k = 1; k <= 3; ++k) a.push_back(-30000.0f + float(k)), b.push_back(-30000.0f + float(k) / 2.0f);
    const int32_t n = int32_t(a.size());
    std::vector<Point> pts(static_cast<size_t>(n));
    std::vector<double> travelled(static_cast<size_t>(n));
    display::LoopPath(centre, a.data(), b.data(), n, 1.0, 1.0, pts.data(), travelled.data());
    double sum = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      const Point want = display::LoopPoint(centre, a[j], b[j], 1.0, 1.0);
      ASSERT_TRUE(pts[j].h == want.h && pts[j].v == want.v) << "shift " << shift << " sample " << j;
      if (j > 0) {
        const double dx = double(want.h) - pts[j - 1].h, dy = double(want.v) - pts[j - 1].v;
        sum += std::sqrt(dx * dx + dy * dy);
      }
      ASSERT_EQ(travelled[j], sum) << "shift " << shift << " sample " << j;
    }
  }
}

}  // namespace
