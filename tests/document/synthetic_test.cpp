// The synthetic ECG, the oracle of tests whose axis is known.
#include <gtest/gtest.h>

#include <cmath>

#include "kymo/doc/synthetic.h"

namespace {

using namespace kymo::doc;

constexpr double kPi = 3.14159265358979323846;

// The heart vector behind leads I and II: x = I, y = (2 II - I) / sqrt 3.
double AxisOf(double i, double ii) { return std::atan2((2 * ii - i) / std::sqrt(3.0), i) * 180 / kPi; }

// Gives the signed difference in degrees, folded into -180 to 180, so that angles on both sides of
// the wrap compare as close: -179 against 179 is -358, which becomes 2.
double AngleDiff(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}

struct Means {
  double i = 0, ii = 0;
};

Means MeanOver(const Recording& r, int32_t from, int32_t to) {
  Means m;
  const Block& b = r.GetBlock(0);
  for (int32_t k = from; k < to; ++k) {
    m.i += b.Data(0)[k];
    m.ii += b.Data(1)[k];
  }
  m.i /= (to - from);
  m.ii /= (to - from);
  return m;
}

class SyntheticRelations : public ::testing::TestWithParam<SyntheticEcgOptions> {};

// Einthoven and Goldberger hold in every sample, whatever the options.
TEST_P(SyntheticRelations, SixLeadsAgree) {
  const SyntheticEcg ecg = GenerateSyntheticEcg(GetParam());
  const Recording& r = *ecg.recording;
  ASSERT_EQ(r.ChannelCount(), 6);
  const char* names[] = {"I", "II", "III", "aVR", "aVL", "aVF"};
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(r.GetChannel(c).name, names[c]);
    EXPECT_EQ(r.GetChannel(c).unitText, "mV");
  }
  ASSERT_EQ(r.BlockCount(), 1);
  const Block& b = r.GetBlock(0);
  // The sample count is duration times rate, rounded to the nearest: 3 seconds at 1000 Hz give
  // 3000.
  EXPECT_EQ(b.Count(), static_cast<int32_t>(std::lround(GetParam().duration * GetParam().sampleRate)));
  double peak = 0;
  for (int k = 0; k < b.Count(); ++k) {
    const double i = b.Data(0)[k], ii = b.Data(1)[k], iii = b.Data(2)[k];
    const double avr = b.Data(3)[k], avl = b.Data(4)[k], avf = b.Data(5)[k];
    const double tol = 1e-6 * (1 + std::fabs(i) + std::fabs(ii));
    ASSERT_NEAR(iii, ii - i, tol) << k;
    ASSERT_NEAR(avr, -(i + ii) / 2, tol) << k;
    ASSERT_NEAR(avl, i - ii / 2, tol) << k;
    ASSERT_NEAR(avf, ii - i / 2, tol) << k;
    peak = std::max(peak, std::hypot(i, (2 * ii - i) / std::sqrt(3.0)));
  }
  // A flat recording would satisfy the four lead relations too, so the longest heart vector has to
  // reach half the chosen amplitude.
  EXPECT_GT(peak, 0.5 * GetParam().amplitude);
}

// Starts from the defaults with three seconds and runs f last, so a table entry names just what it
// changes and could override the duration as well.
SyntheticEcgOptions With(std::function<void(SyntheticEcgOptions&)> f) {
  SyntheticEcgOptions o;
  o.duration = 3;
  f(o);
  return o;
}

INSTANTIATE_TEST_SUITE_P(Table, SyntheticRelations,
                         ::testing::Values(With([](auto&) {}),
                                           With([](auto& o) { o.noise = 0.05; o.wander = 0.3; o.seed = 7; }),
                                           With([](auto& o) { o.qrsAxis = -45; o.heartRate = 150; o.sampleRate = 1000; }),
                                           With([](auto& o) { o.ideal = true; o.qrsAxis = 120; o.noise = 0.02; }),
                                           With([](auto& o) { o.amplitude = 2.5; o.loopWidth = -0.6; o.qrsAxis = 200; })));

// Each QRS complex's mean vector lies at the chosen axis; its loop is open
// (samples point elsewhere too), so only the mean is exact.
TEST(Synthetic, QrsMeanAxisIsTheChosenAxis) {
  // The list includes angles next to the wrap at 180 degrees, where a plain subtraction could be
  // off by 360.
  for (double axis : {-90.0, -30.0, 0.0, 45.0, 60.0, 110.0, 179.0}) {
    SyntheticEcgOptions o;
    o.qrsAxis = axis;
    o.duration = 4;
    const SyntheticEcg ecg = GenerateSyntheticEcg(o);
    ASSERT_GE(ecg.beats.size(), 4u);
    for (const Beat& beat : ecg.beats) {
      const Means m = MeanOver(*ecg.recording, beat.qrsStart, beat.qrsEnd);
      EXPECT_NEAR(AngleDiff(AxisOf(m.i, m.ii), axis), 0.0, 1e-4) << axis;
    }
    // The loop really is a loop: some samples of the first complex point
    // well away from the axis.
    double spread = 0;
    const Beat& b0 = ecg.beats[0];
    for (int32_t k = b0.qrsStart + 2; k < b0.qrsEnd - 2; ++k) {
      const Block& blk = ecg.recording->GetBlock(0);
      spread = std::max(spread, std::fabs(AngleDiff(AxisOf(blk.Data(0)[k], blk.Data(1)[k]), axis)));
    }
    EXPECT_GT(spread, 10.0) << axis;
  }
}

TEST(Synthetic, BeatsFollowTheHeartRate) {
  SyntheticEcgOptions o;
  // At 60 beats a minute and 250 samples a second, beats lie 250 samples apart and ten seconds
  // hold ten of them.
  o.heartRate = 60;
  o.sampleRate = 250;
  o.duration = 10;
  const SyntheticEcg ecg = GenerateSyntheticEcg(o);
  ASSERT_EQ(ecg.beats.size(), 10u);
  for (size_t k = 1; k < ecg.beats.size(); ++k) {
    EXPECT_EQ(ecg.beats[k].qrsStart - ecg.beats[k - 1].qrsStart, 250);
    EXPECT_LT(ecg.beats[k - 1].tEnd, ecg.beats[k].qrsStart);
  }
  for (const Beat& b : ecg.beats) {
    EXPECT_LT(b.pStart, b.pEnd);
    // Where one wave's end may equal the next one's start, the comparison allows it, since the
    // ranges are half-open and touching ones share no sample.
    EXPECT_LE(b.pEnd, b.qrsStart);
    EXPECT_LT(b.qrsStart, b.qrsEnd);
    EXPECT_LE(b.qrsEnd, b.tStart);
    // The last T wave has to end within the recording, so no listed beat is cut off.
    EXPECT_LE(b.tEnd, ecg.recording->EndPosition());
  }
}

// Ideal mode: the vector never leaves the chosen direction, so every sample's
// and every selection's axis is that direction.
TEST(Synthetic, IdealModeHasAFixedDirection) {
  SyntheticEcgOptions o;
  o.ideal = true;
  o.qrsAxis = 75;
  o.duration = 2;
  const SyntheticEcg ecg = GenerateSyntheticEcg(o);
  const Block& b = ecg.recording->GetBlock(0);
  for (int k = 0; k < b.Count(); ++k) {
    // A sample with both leads at zero would fail here: atan2 of two zeros is 0, which is 75
    // degrees off.
    ASSERT_NEAR(AngleDiff(AxisOf(b.Data(0)[k], b.Data(1)[k]), 75), 0.0, 1e-3) << k;
  }
  // The ranges go from a single sample to 1000. The longest needs 1000 samples from two seconds,
  // so the default sample rate must be at least 500.
  for (const auto& [from, to] : {std::pair{0, 2}, {10, 500}, {333, 334}, {0, 1000}}) {
    const Means m = MeanOver(*ecg.recording, from, to);
    EXPECT_NEAR(AngleDiff(AxisOf(m.i, m.ii), 75), 0.0, 1e-4);
  }
}

TEST(Synthetic, SeedsReproduce) {
  SyntheticEcgOptions o;
  o.duration = 1;
  // The noise is above zero so that a change of seed has something to change.
  o.noise = 0.1;
  o.seed = 3;
  const auto a = GenerateSyntheticEcg(o), b = GenerateSyntheticEcg(o);
  o.seed = 4;
  const auto c = GenerateSyntheticEcg(o);
  const auto sa = a.recording->GetBlock(0).Samples(0), sb = b.recording->GetBlock(0).Samples(0),
             sc = c.recording->GetBlock(0).Samples(0);
  // std::equal takes its length from the first range alone. The three recordings share duration
  // and rate, so the second range is long enough.
  EXPECT_TRUE(std::equal(sa.begin(), sa.end(), sb.begin()));
  EXPECT_FALSE(std::equal(sa.begin(), sa.end(), sc.begin()));
}

TEST(Synthetic, LongRecordingsSplitIntoJoiningBlocks) {
  SyntheticEcgOptions o;
  o.duration = 70;
  o.sampleRate = 1000;
  const SyntheticEcg ecg = GenerateSyntheticEcg(o);
  // 70000 samples fill three blocks only for a block limit from 23334 to 34999, so changing that
  // limit means changing this count.
  EXPECT_EQ(ecg.recording->BlockCount(), 3);
  EXPECT_TRUE(ecg.recording->GetBlock(2).JoinsPrevious());
}

TEST(Synthetic, RefusesOptionsOutOfRange) {
  // Each entry spoils one option of a fresh default set, so the exception comes from that option.
  // NAN compares false with everything, so a plain range test can let it through. A duration of
  // 1e9 seconds passes the int32 sample positions at rates above about 2 Hz.
  const std::vector<std::function<void(SyntheticEcgOptions&)>> bad = {
      [](auto& o) { o.sampleRate = 0; },        [](auto& o) { o.sampleRate = NAN; },
      [](auto& o) { o.duration = -1; },         [](auto& o) { o.heartRate = 400; },
      [](auto& o) { o.amplitude = 0; },         [](auto& o) { o.noise = -1; },
      [](auto& o) { o.qrsAxis = INFINITY; },    [](auto& o) { o.duration = 1e9; },
  };
  for (size_t k = 0; k < bad.size(); ++k) {
    SyntheticEcgOptions o;
    bad[k](o);
    EXPECT_THROW(GenerateSyntheticEcg(o), std::invalid_argument) << k;
  }
}

TEST(Synthetic, LimbLeadsOfAUnitVector) {
  for (double deg : {0.0, 30.0, 60.0, -120.0, 90.0}) {
    const double t = deg * kPi / 180;
    double l[6];
    LimbLeadsOfVector(std::cos(t), std::sin(t), l);
    EXPECT_NEAR(l[0], std::cos(t), 1e-12);
    EXPECT_NEAR(l[1], std::cos(t - kPi / 3), 1e-12);
    EXPECT_NEAR(l[2], std::cos(t - 2 * kPi / 3), 1e-12);   // lead III at +120°
    EXPECT_NEAR(l[3], -std::cos(t - kPi / 6) * std::sqrt(3.0) / 2, 1e-12);  // aVR at -150°, scaled
    EXPECT_NEAR(l[5], std::sin(t) * std::sqrt(3.0) / 2, 1e-12);  // aVF at +90°, scaled
  }
}

}  // namespace
