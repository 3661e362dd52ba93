// The mean axis of the host's synthetic ECG in its ideal mode, where the heart
// vector keeps one direction: read through the extension at every whole degree,
// the mean axis is that direction to within the rounding of float samples.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/axis.h"
#include "data/extract.h"
#include "data_fixture.h"
#include "kymo/doc/synthetic.h"

namespace datatest {
namespace {

// Difference of two angles in degrees, folded into (-180, 180].
double AngleDifference(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d <= -180.0) d += 360.0;
  return d;
}

// The samples and the means are floats (README.md): the largest deviation
// measured over this sweep is 2.9e-6 degrees, and 4.7e-6 over other rates,
// durations and tenths of a degree; the bound leaves a margin of two over the
// first.
constexpr double kFloatBound = 6e-6;

class SyntheticSweepTest : public DataTest {};

TEST_F(SyntheticSweepTest, MeanAxisOfTheIdealEcgAtEveryDegree) {
  kymo::doc::SyntheticEcgOptions options;
  options.ideal = true;
  options.sampleRate = 500;
  options.duration = 2;  // two and a half beats at 72 per minute: P, QRS and T waves and the floor
  LocalDataHandle local = MakeLocal();
  (*local)->removeOffset = false;
  double worst = 0;
  int worstDegree = 0;
  for (int degree = -179; degree <= 180; ++degree) {
    options.qrsAxis = degree;
    kymo::doc::SyntheticEcg ecg = kymo::doc::GenerateSyntheticEcg(options);
    const int64_t end = ecg.recording->EndPosition();
    Attach(std::move(ecg.recording));
    Select(0, end);
    (*local)->dataStatus = kDataStale;
    Extract(local);
    ASSERT_EQ((*local)->dataStatus, kDataValid) << degree;
    ASSERT_EQ((*local)->sampleCount, end) << degree;
    const double axis = (*local)->meanAxis;
    // The range is [-180, 180): 180 degrees reads -180 (or just above it).
    EXPECT_GE(axis, -180.0) << degree;
    EXPECT_LT(axis, 180.0) << degree;
    const double deviation = std::fabs(AngleDifference(axis, degree));
    if (deviation > worst) worst = deviation, worstDegree = degree;
  }
  EXPECT_LE(worst, kFloatBound) << "largest deviation " << worst << " degrees, at " << worstDegree;
}

}  // namespace
}  // namespace datatest
