// The display's own rounding against the library's: every coordinate rounds half away
// from zero exactly as lround does, and the loop points are the ones the mouse handling
// maps samples to.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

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

}  // namespace
