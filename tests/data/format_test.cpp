// The host's texts for sample positions, durations and data values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "data_fixture.h"
#include "frame/host_services.h"
#include "services/data_format.h"

namespace datatest {
namespace {

using kymo::services::FormatDataValueText;
using kymo::services::FormatSamples;
using kymo::services::TimeStyle;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The braces zero every other field, so the interval, in seconds per sample, is the only thing a
// time case varies.
BlockInfoRecord Interval(double seconds) {
  BlockInfoRecord b{};
  b.sampleInterval = seconds;
  return b;
}

// One row of the table below. The three flags are copied into a TimeStyle, and text is the exact
// string expected.
struct TimeCase {
  double samples, interval;
  bool withUnit, allowMs, longForm;
  const char* text;
};

TEST(FormatSamples, TimesAtTheResolutionOfTheInterval) {
  const TimeCase cases[] = {
      {1234, 0.001, true, true, false, "1.234 s"},
      {850, 0.001, true, true, false, "850 ms"},
      {0, 0.001, true, true, false, "0 ms"},
      {999.6, 0.001, true, true, false, "1.000 s"},  // rounds up to a whole second
      {100, 1.0 / 360, true, true, false, "278 ms"},
      {1000, 1.0 / 360, true, true, false, "2.778 s"},
      {5, 1e-4, true, true, false, "0.5 ms"},
      {123, 0.01, true, true, false, "1.23 s"},
      {123, 0.5, true, true, false, "61.5 s"},
      {-850, 0.001, true, true, false, "-850 ms"},
      {1234, 0.001, false, true, false, "1.234"},
      {850, 0.001, true, false, false, "0.850 s"},
      {12000, 0.001, true, true, true, "12.000 s"},
      {90000, 0.001, true, true, true, "1 min 30.0 s"},
      {119990, 0.001, true, true, true, "2 min 0.0 s"},  // 119.99 s rounds up to the next minute
      {3599999, 0.001, true, true, true, "1 h 00 min 00 s"},  // and up to the first hour
      {16000000, 0.001, true, true, true, "4 h 26 min 40 s"},
  };
  for (const TimeCase& c : cases) {
    TimeStyle style;
    style.withUnit = c.withUnit;
    style.allowMs = c.allowMs;
    style.longForm = c.longForm;
    const BlockInfoRecord b = Interval(c.interval);
    // The rows have no names, so a failure prints the sample count and the interval to identify
    // the row.
    EXPECT_EQ(FormatSamples(c.samples, &b, style), c.text) << c.samples << " x " << c.interval;
  }
}

// A style with its infinite text left alone shows infinity as a question mark. Once set, that text
// stands for both signs of infinity.
TEST(FormatSamples, UnusualInputs) {
  TimeStyle style;
  const BlockInfoRecord ms = Interval(0.001);
  EXPECT_EQ(FormatSamples(kNaN, &ms, style), "?");
  EXPECT_EQ(FormatSamples(kInf, &ms, style), "?");
  style.infinite = "forever";
  EXPECT_EQ(FormatSamples(kInf, &ms, style), "forever");
  EXPECT_EQ(FormatSamples(-kInf, &ms, style), "forever");
  // Without a usable interval the count of samples is all there is to show.
  EXPECT_EQ(FormatSamples(1234, nullptr, style), "1234 samples");
  // Zero, negative, not-a-number and infinite intervals must all fall back to the sample count,
  // just as a null record does.
  for (double bad : {0.0, -1.0, kNaN, kInf}) {
    const BlockInfoRecord b = Interval(bad);
    EXPECT_EQ(FormatSamples(20, &b, style), "20 samples") << bad;
  }
  // Huge values stay short.
  const BlockInfoRecord s = Interval(1.0);
  // Written out in full, 1e300 would take 301 digits, more than the 255 characters a Str255 can
  // hold.
  EXPECT_LT(FormatSamples(1e300, &s, style).size(), 20u);
  EXPECT_LT(FormatSamples(1e300, nullptr, style).size(), 20u);
}

// Builds a record whose name sits in the field that matches the conversion switch; the other name
// stays empty. The name must be at most 255 characters, because its length is narrowed to one
// byte.
UnitsRecord Units(bool on, const char* name, double scale = 1, double offset = 0, double divisor = 1) {
  UnitsRecord u{};
  u.conversionOn = on;
  u.conversionScale = scale;
  u.conversionOffset = offset;
  u.baseFactor = 1;
  u.baseDivisor = divisor;
  unsigned char* field = on ? u.unitName : u.baseUnitName;
  // Pascal string layout: the length byte comes first, then the characters, with no terminating
  // zero.
  field[0] = uint8_t(std::strlen(name));
  std::memcpy(field + 1, name, field[0]);
  return u;
}

// Values below 1000 keep three decimals under 10, two under 100, and large ones none, judged after
// rounding: 9.9996 would round to 10.000, so it reads 10.00. With conversion on, the scale applies
// before the offset: 1.0 * 2.0 + 0.5 = 2.5. With it off, 3.0 is multiplied by the base divisor
// 2.0. An empty unit name leaves no trailing space.
TEST(FormatDataValue, ValuesWithTheirUnit) {
  struct Case {
    double value;
    UnitsRecord units;
    bool withUnit;
    const char* text;
  };
  const Case cases[] = {
      {0.412, Units(true, "mV"), true, "0.412 mV"},
      {12.5, Units(true, "mV"), true, "12.50 mV"},
      {1234.7, Units(true, "mV"), true, "1235 mV"},
      {-0.0001, Units(true, "mV"), true, "0.000 mV"},  // no sign on a zero
      {-1.5, Units(true, "mV"), true, "-1.500 mV"},
      {9.9996, Units(true, "mV"), true, "10.00 mV"},  // four digits once rounded, too
      {-999.96, Units(true, "mV"), true, "-1000 mV"},
      {0.412, Units(true, "mV"), false, "0.412"},
      {1.0, Units(true, "mV", 2.0, 0.5), true, "2.500 mV"},
      {3.0, Units(false, "adu", 1, 0, 2.0), true, "6.000 adu"},
      {0.5, Units(true, ""), true, "0.500"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDataValueText(c.value, &c.units, c.withUnit), c.text) << c.value;
  EXPECT_EQ(FormatDataValueText(0.25, nullptr, true), "0.250");
}

TEST(FormatDataValue, NotANumberReadsAsAQuestionMark) {
  const UnitsRecord mv = Units(true, "mV");
  EXPECT_EQ(FormatDataValueText(kNaN, &mv, true), "?");
  EXPECT_EQ(FormatDataValueText(kInf, &mv, true), "?");
  EXPECT_EQ(FormatDataValueText(-kInf, &mv, true), "?");
  // Finite, but not once converted.
  const UnitsRecord huge = Units(true, "mV", 1e300);
  // 1e10 times the scale 1e300 exceeds the range of a double and becomes infinite, so the check
  // has to come after the conversion.
  EXPECT_EQ(FormatDataValueText(1e10, &huge, true), "?");
  EXPECT_LT(FormatDataValueText(1e200, &mv, true).size(), 20u);
}

class FormatServicesTest : public DataTest {};

// Byte 0 holds the length, so the characters start at s + 1 and the string is cut by count, not by
// a terminator.
std::string Text(const Str255 s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// The host calls write into the caller's Str255. One buffer serves all the calls, so each text has
// to be checked before the next call replaces it.
TEST_F(FormatServicesTest, ThroughTheHostTable) {
  const BlockInfoRecord ms = Interval(0.001);
  Str255 text;
  HostFormatSamplePosition(1234.0, &ms, true, true, text);
  EXPECT_EQ(Text(text), "1.234 s");
  HostFormatSampleTime(kInf, &ms, 1, 1, text);
  EXPECT_EQ(Text(text), "forever");
  HostFormatSampleTime(12000.0, &ms, 1, 1, text);
  EXPECT_EQ(Text(text), "12.000 s");
  const UnitsRecord mv = Units(true, "mV");
  HostFormatDataValue(0.412, &mv, true, true, true, text);
  EXPECT_EQ(Text(text), "0.412 mV");
  HostFormatDataValue(kNaN, &mv, true, true, true, text);
  EXPECT_EQ(Text(text), "?");
}

}  // namespace
}  // namespace datatest
