// The host's fixed-decimal number text is printf's "%.*f", character for character:
// exact values rounded to nearest with ties to even, the sign of negative zero, the
// largest doubles; a buffer too small is refused.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "services/data_format.h"

namespace {

using kymo::services::FormatFixed;

std::string Ours(double v, int decimals) {
  char buffer[400];
  const size_t n = FormatFixed(v, decimals, buffer, sizeof buffer);
  return std::string(buffer, n);
}

std::string Printf(double v, int decimals) {
  char buffer[400];
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return std::string(buffer, size_t(n));
}

TEST(FixedText, AsPrintfWritesIt) {
  const double values[] = {0.0,     -0.0,    0.5,     1.5,      2.5,      -2.5,    0.125,    0.375,
                           1.0005,  0.1 + 0.2, 123456.789, -0.0004, 999.9995, 1e15,   -1e15 + 1, 5e-324,
                           DBL_MIN, DBL_MAX, -DBL_MAX, 1.0 / 3.0, 2.675,    1e-7,    9.5,      0.05};
  for (double v : values)
    for (int d = 0; d <= 15; ++d) EXPECT_EQ(Ours(v, d), Printf(v, d)) << v << " with " << d << " decimals";
  EXPECT_EQ(Ours(2.5, 0), "2") << "a tie goes to the even digit";
  EXPECT_EQ(Ours(0.125, 2), "0.12");
  EXPECT_EQ(Ours(-0.0, 1), "-0.0") << "the callers drop the sign of a zero themselves";
}

TEST(FixedText, AsPrintfForAnyFiniteDouble) {
  std::mt19937_64 bits(20240611);
  for (int compared = 0; compared < 4000;) {
    const uint64_t u = bits();
    double v;
    std::memcpy(&v, &u, sizeof v);
    if (!std::isfinite(v)) continue;
    for (int d : {0, 1, 3, 9, 15}) ASSERT_EQ(Ours(v, d), Printf(v, d)) << "bits " << u << " with " << d << " decimals";
    // The magnitudes a readout shows, near the ties of every decimal.
    const double small = double(int64_t(u % 2000001) - 1000000) / 1000.0 + double(u % 7) * 5e-5;
    for (int d = 0; d <= 6; ++d) ASSERT_EQ(Ours(small, d), Printf(small, d)) << small << " with " << d << " decimals";
    ++compared;
  }
}

TEST(FixedText, ABufferTooSmallIsRefused) {
  char buffer[4];
  EXPECT_EQ(FormatFixed(12.5, 1, buffer, sizeof buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "12.5");
  EXPECT_EQ(FormatFixed(123.5, 1, buffer, sizeof buffer), 0u);
  EXPECT_EQ(FormatFixed(1.0, -1, buffer, sizeof buffer), 0u);
  EXPECT_EQ(FormatFixed(1.0, 1, nullptr, 8), 0u);
}

}  // namespace
