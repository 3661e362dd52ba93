#include "analysis/axis.h"

#include <emmintrin.h>

#include <cmath>
#include <numbers>

double ComputeAxisAngle(double leadI, double leadII) {
  // -0 (a negative gain's zero) is the zero of +0: without this the vector straight down
  // lead aVF would read -90.
  if (leadI == 0.0) leadI = 0.0;
  const double d = 2.0 * leadII - leadI;
  double angle = std::atan(d / (kSqrt3 * leadI)) * (180.0 / std::numbers::pi);
  // atan only covers the right half plane; the sign of d picks the quadrant on the left.
  // d <= 0, or NaN, goes down so that the opposite of lead I reads -180, never +180.
  if (leadI < 0.0) {
    if (d > 0.0)
      angle += 180.0;
    else
      angle -= 180.0;
  }
  return angle;
}

// Two samples an instruction (SSE2, which the plug-in is built for): the same
// products and sum in double, rounded once to float, as one sample at a time.
void DeriveLeadSamples(const float* primary, const float* secondary, float* out, int32_t count, double ka,
                       double kc) {
  int32_t i = 0;
  const __m128d a = _mm_set1_pd(ka), c = _mm_set1_pd(kc);
  for (; i + 4 <= count; i += 4) {
    const __m128 p = _mm_loadu_ps(primary + i), q = _mm_loadu_ps(secondary + i);
    const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(p), a), _mm_mul_pd(_mm_cvtps_pd(q), c));
    const __m128d hi =
        _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(p, p)), a), _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(q, q)), c));
    _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
  }
  for (; i < count; ++i)
    out[i] = static_cast<float>(static_cast<double>(primary[i]) * ka + static_cast<double>(secondary[i]) * kc);
}

float MeanOfSamples(const float* samples, int32_t count) {
  // Four running sums, so that each addition need not wait for the one before:
  // in one serial chain the adds' latency is the cost of the whole read (six
  // leads of 16000 samples, within 200 microseconds). The order is therefore
  // fixed as lane i mod 4, the tail into the first lane, then (s0 + s1) +
  // (s2 + s3); it differs from one pass by a few units in the last place of the
  // double sum, which the rounding to float hides but in rare ties, so the
  // tests' reference means add in the same order.
  // The four sums are the lanes of two vectors, each added to in the same order.
  __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 v = _mm_loadu_ps(samples + i);
    s01 = _mm_add_pd(s01, _mm_cvtps_pd(v));
    s23 = _mm_add_pd(s23, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
  }
  double s0 = _mm_cvtsd_f64(s01), s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s01, s01));
  const double s2 = _mm_cvtsd_f64(s23), s3 = _mm_cvtsd_f64(_mm_unpackhi_pd(s23, s23));
  for (; i < count; ++i) s0 += samples[i];
  const double sum = (s0 + s1) + (s2 + s3);
  return static_cast<float>(sum / count);
}

double LoopX(float leadI) { return leadI; }

double LoopY(float leadI, float leadII) { return (2.0 * leadII - leadI) / kSqrt3; }

namespace {
// lround of a value far outside the 32-bit range is unspecified; keep the products in a
// range where it is defined (anything beyond is off the dial by orders of magnitude anyway).
double Bounded(double v) {
  constexpr double kLimit = 1.0e9;
  if (v > kLimit) return kLimit;
  if (v < -kLimit) return -kLimit;
  return v;
}

int16_t ClampCoordinate(int64_t v) {
  if (v > 32000) return 32000;
  if (v < -32000) return -32000;
  return static_cast<int16_t>(v);
}
}  // namespace

LoopOffset LoopSampleOffset(float leadI, float leadII, double scaleX, double scaleY) {
  const float bracket = static_cast<float>(2.0f * leadII - leadI);
  LoopOffset o;
  const double x = Bounded(static_cast<double>(leadI) * scaleX);
  const double y = Bounded(static_cast<double>(bracket) * scaleY);
  // NaN samples have no place on the dial: put them at the centre rather than at an
  // unspecified lround result.
  o.h = std::isnan(x) ? 0 : static_cast<int32_t>(std::lround(x));
  o.v = std::isnan(y) ? 0 : static_cast<int32_t>(std::lround(y));
  return o;
}

Point LoopSamplePoint(Point center, float leadI, float leadII, double scaleX, double scaleY) {
  const LoopOffset o = LoopSampleOffset(leadI, leadII, scaleX, scaleY);
  Point p;
  p.h = ClampCoordinate(int64_t(center.h) + o.h);
  p.v = ClampCoordinate(int64_t(center.v) + o.v);
  return p;
}

double LoopDirectionAngle(float previousI, float previousII, float leadI, float leadII) {
  const float dI = leadI - previousI;
  const float dII = leadII - previousII;
  return ComputeAxisAngle(dI, dII);
}
