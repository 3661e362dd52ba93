// The axis formula, the loop mapping, the derivation kernels and the playback step,
// on plain values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "analysis/axis.h"
#include "analysis/playback_step.h"
#include "data/block_access.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDeg = std::numbers::pi / 180.0;

// Difference of two angles in degrees, folded into (-180, 180].
double AngleDifference(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d <= -180.0) d += 360.0;
  return d;
}

struct AngleCase {
  double leadI, leadII, expected;
  bool exact;  // the formula lands on it without rounding
};

TEST(ComputeAxisAngle, ReferenceValues) {
  const AngleCase cases[] = {
      {1, 0.5, 0, true},          // along lead I
      {0, 1, 90, true},           // towards aVF; I = +0, d > 0
      {-0.5, -1, -120, true},
      {-1, -0.5, -180, true},     // opposite to lead I: -180, never +180
      {0.5, 1, 60, false},        // along lead II
      {1, 1, 30, false},
      {0, -1, -90, true},         // I = +0, d < 0
      {-0.0, 1, 90, true},        // -0 (a zero through a negative gain) is no left half plane
      {-0.0, -1, -90, true},
      {-1, 0, 150, false},        // left half plane, d > 0: +180 correction
      {-1, -2, -120, false},
      {2, 1, 0, true},            // the magnitude does not matter
  };
  for (const AngleCase& c : cases) {
    const double angle = ComputeAxisAngle(c.leadI, c.leadII);
    if (c.exact)
      EXPECT_EQ(angle, c.expected) << "I=" << c.leadI << " II=" << c.leadII;
    else
      EXPECT_NEAR(angle, c.expected, 1e-12) << "I=" << c.leadI << " II=" << c.leadII;
  }
}

TEST(ComputeAxisAngle, UndefinedInputs) {
  EXPECT_TRUE(std::isnan(ComputeAxisAngle(0.0, 0.0)));     // 0/0
  EXPECT_TRUE(std::isnan(ComputeAxisAngle(kNaN, 1.0)));
  EXPECT_TRUE(std::isnan(ComputeAxisAngle(1.0, kNaN)));
  // A NaN d with I < 0 takes the "otherwise" branch; still NaN.
  EXPECT_TRUE(std::isnan(ComputeAxisAngle(-1.0, kNaN)));
  EXPECT_TRUE(std::isnan(ComputeAxisAngle(kInf, 0.0)));  // inf / inf
}

TEST(ComputeAxisAngle, IdealVectorEveryDegree) {
  // I = cos(theta), II = cos(theta - 60) in double: the formula recovers theta.
  for (int deg = -179; deg <= 180; ++deg) {
    const double theta = deg * kDeg;
    const double angle = ComputeAxisAngle(std::cos(theta), std::cos(theta - 60.0 * kDeg));
    EXPECT_GE(angle, -180.0);
    EXPECT_LT(angle, 180.0);
    EXPECT_NEAR(AngleDifference(angle, deg), 0.0, 1e-9) << "theta " << deg;
  }
  // 180 degrees lands on -180: the range is [-180, 180).
  EXPECT_NEAR(ComputeAxisAngle(std::cos(std::numbers::pi), std::cos(std::numbers::pi - 60.0 * kDeg)), -180.0, 1e-9);
}

TEST(LoopMapping, DirectionOfAPointIsItsAxis) {
  for (int deg = -175; deg <= 180; deg += 35) {
    const float leadI = float(std::cos(deg * kDeg));
    const float leadII = float(std::cos((deg - 60) * kDeg));
    const double direction = std::atan2(LoopY(leadI, leadII), LoopX(leadI)) / kDeg;
    EXPECT_NEAR(AngleDifference(direction, ComputeAxisAngle(leadI, leadII)), 0.0, 1e-9) << deg;
  }
}

TEST(LoopMapping, PixelOffsetsAndClamping) {
  const double scaleX = 82.944, scaleY = 82.944 / kSqrt3;
  // 90 degrees: I = 0, 2 II - I = sqrt 3 -> straight down by scaleX pixels.
  const LoopOffset down = LoopSampleOffset(0.0f, float(kSqrt3 / 2), scaleX, scaleY);
  EXPECT_EQ(down.h, 0);
  EXPECT_EQ(down.v, std::lround(double(float(2.0f * float(kSqrt3 / 2))) * scaleY));
  EXPECT_EQ(down.v, 83);
  const LoopOffset right = LoopSampleOffset(1.0f, 0.5f, scaleX, scaleY);
  EXPECT_EQ(right.h, 83);
  EXPECT_EQ(right.v, 0);
  // Halves round away from zero.
  EXPECT_EQ(LoopSampleOffset(-0.5f, -0.25f, 1.0, 1.0).h, -1);

  const Point center = {99, 189};
  const Point p = LoopSamplePoint(center, 1.0f, 0.5f, scaleX, scaleY);
  EXPECT_EQ(p.h, 189 + 83);
  EXPECT_EQ(p.v, 99);
  const Point far = LoopSamplePoint(center, 1e30f, -1e30f, scaleX, scaleY);
  EXPECT_EQ(far.h, 32000);
  EXPECT_EQ(far.v, -32000);
  const Point nan = LoopSamplePoint(center, std::numeric_limits<float>::quiet_NaN(), 0.0f, scaleX, scaleY);
  EXPECT_EQ(nan.h, center.h);
}

TEST(LoopMapping, DirectionOfTravelUsesFloatDifferences) {
  // From the origin along lead II, then back along lead I.
  EXPECT_NEAR(LoopDirectionAngle(0.0f, 0.0f, 0.5f, 1.0f), 60.0, 1e-12);
  EXPECT_EQ(LoopDirectionAngle(1.0f, 0.5f, 0.0f, 0.0f), -180.0);
  // The differences are formed in single precision: 1e8 + 4 - 1e8 is 4 in float.
  const float big = 1e8f;
  EXPECT_EQ(LoopDirectionAngle(big, big / 2, big + 8.0f, big / 2 + 4.0f),
            ComputeAxisAngle(double((big + 8.0f) - big), double((big / 2 + 4.0f) - big / 2)));
}

TEST(DeriveLeadSamples, ProductsInDoubleStoredAsFloat) {
  const float primary[] = {1.0f, -2.0f, 0.1f, 3e-8f};
  const float secondary[] = {0.5f, 4.0f, 0.7f, 1.0f};
  float out[4] = {};
  DeriveLeadSamples(primary, secondary, out, 4, -1.0, 0.5);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(out[i], float(double(primary[i]) * -1.0 + double(secondary[i]) * 0.5)) << i;
  // Every length through the four-at-a-time part and the tail, with values that
  // round differently in float and double, NaN and infinities among them.
  std::vector<float> a, b;
  for (int i = 0; i < 11; ++i) {
    a.push_back(i == 5 ? std::numeric_limits<float>::quiet_NaN() : 0.1f * float(i) - 0.37f);
    b.push_back(i == 8 ? -std::numeric_limits<float>::infinity() : 1.0f / float(3 + i));
  }
  for (int32_t n = 1; n <= 11; ++n) {
    std::vector<float> got(size_t(n), 99.0f);
    DeriveLeadSamples(a.data(), b.data(), got.data(), n, 0.5, -1.0 / 3.0);
    for (int32_t i = 0; i < n; ++i) {
      const float want = float(double(a[size_t(i)]) * 0.5 + double(b[size_t(i)]) * (-1.0 / 3.0));
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got[size_t(i)])) << n << " " << i;
      else
        EXPECT_EQ(got[size_t(i)], want) << n << " " << i;
    }
  }
  // A zero count touches nothing.
  float untouched = 7.0f;
  DeriveLeadSamples(primary, secondary, &untouched, 0, 1.0, 1.0);
  EXPECT_EQ(untouched, 7.0f);
}

TEST(MeanOfSamples, DoubleSumRoundedOnce) {
  // 1e8 + many small values: a float accumulator would lose them all.
  std::vector<float> v(1001, 1.0f);
  v[0] = 1e8f;
  const double exact = (1e8 + 1000.0) / 1001.0;
  EXPECT_EQ(MeanOfSamples(v.data(), int32_t(v.size())), float(exact));
}

TEST(MeanOfSamples, FourLanesJoinedInPairs) {
  // 4 + 2^-22 is four times the tie between the floats 1 and 1 + 2^-23. Added
  // one after the other, each 2^-51 is half a unit of the double sum and ties
  // to even, so the mean is the tie and rounds to 1. In lanes 2 and 3 they
  // first make 2^-50 together, which the sum keeps: the mean rounds up.
  const float v[] = {4.0f, std::ldexp(1.0f, -22), std::ldexp(1.0f, -51), std::ldexp(1.0f, -51)};
  double serial = 0;
  for (float x : v) serial += x;
  ASSERT_EQ(float(serial / 4), 1.0f);
  EXPECT_EQ(MeanOfSamples(v, 4), 1.0f + std::ldexp(1.0f, -23));
}

struct StepCase {
  int16_t speed;
  double interval;
  double step;
};

TEST(ComputePlaybackStep, SamplesPerTick) {
  const StepCase cases[] = {
      {1, 1.0 / 600, 10.0}, {-10, 1.0 / 600, 1.0}, {2, 1.0 / 60, 2.0},     {1000, 0.001, 1000.0 / 0.06},
      {-1000, 0.001, 1.0 / 60.0}, {0, 0.001, 0.0}, {-2, 0.002, 1.0 / 0.24}, {5, 0.001, 5.0 / 0.06},
  };
  for (const StepCase& c : cases) {
    double step = -1.0;
    ComputePlaybackStep(c.speed, c.interval, step);
    EXPECT_NEAR(step, c.step, 1e-12 * c.step) << "speed " << c.speed;
  }
  double step = 0.0;
  ComputePlaybackStep(1, 0.0, step);
  EXPECT_TRUE(std::isinf(step));
}

TEST(PhysicalToData, ConversionOnAndOff) {
  UnitsRecord units{};
  units.conversionOn = 0;
  units.baseDivisor = 4.0;
  EXPECT_EQ(PhysicalToData(1.0, units), 0.25);
  units.conversionOn = 1;
  units.conversionOffset = 0.0;
  units.conversionScale = 2.0;
  units.baseFactor = 0.5;
  EXPECT_EQ(PhysicalToData(0.0, units), 0.0);
  EXPECT_EQ(PhysicalToData(3.0, units), 3.0);
  units.conversionOffset = 1.0;
  units.baseFactor = 4.0;
  EXPECT_EQ(PhysicalToData(3.0, units), 0.25);  // (3 - 1) / (4 * 2)
}

}  // namespace
