// Time and data-value texts of the host's formatting services.
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "services/data_format.h"

namespace kymo::services {

namespace {

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return "?";
  return std::string(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

// "-0.000" reads as a sign error to a user: a value that rounds to zero has no sign.
std::string Fixed(double v, int decimals) {
  char buffer[400];
  const size_t n = FormatFixed(v, decimals, buffer, sizeof buffer);
  std::string s = n ? std::string(buffer, n) : Printf("%.*f", decimals, v);
  if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

double IntervalOf(const BlockInfoRecord* block) {
  if (!block) return 0.0;
  const double t = block->sampleInterval;
  return std::isfinite(t) && t > 0.0 ? t : 0.0;
}

// v as it reads once written with that many decimals.
double Rounded(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(v * scale) / scale;
}

std::string Seconds(double seconds, int decimals, const TimeStyle& style) {
  return Fixed(seconds, decimals) + (style.withUnit ? " s" : "");
}

}  // namespace

size_t FormatFixed(double value, int decimals, char* out, size_t capacity) {
  if (!out || decimals < 0) return 0;
  const std::to_chars_result r = std::to_chars(out, out + capacity, value, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? size_t(r.ptr - out) : 0;
}

int SecondDecimals(double sampleInterval) {
  if (!std::isfinite(sampleInterval) || sampleInterval <= 0.0) return 3;
  // 1 ms resolves to 3 decimals, 2.78 ms (360 Hz) to 3, 10 ms to 2; the epsilon keeps
  // log10 of exact powers of ten from rounding up to one decimal too many.
  const double d = std::ceil(-std::log10(sampleInterval) - 1e-9);
  if (d < 0) return 0;
  if (d > 9) return 9;
  return int(d);
}

std::string FormatSamples(double samples, const BlockInfoRecord* block, const TimeStyle& style) {
  if (std::isnan(samples)) return "?";
  if (std::isinf(samples)) return style.infinite;
  const double interval = IntervalOf(block);
  if (interval == 0.0) {
    if (std::fabs(samples) >= 1e15) return "?";
    return Fixed(samples, 0) + (style.withUnit ? " samples" : "");
  }
  const double seconds = samples * interval;
  if (!std::isfinite(seconds)) return style.infinite;
  const int decimals = SecondDecimals(interval);
  const double magnitude = std::fabs(seconds);
  if (style.allowMs) {
    const int msDecimals = decimals > 3 ? decimals - 3 : 0;
    const double ms = seconds * 1000.0;
    // Below one second once rounded: 999.6 ms at 1 ms resolution is written as 1.000 s.
    if (std::fabs(Rounded(ms, msDecimals)) < 1000.0) return Fixed(ms, msDecimals) + (style.withUnit ? " ms" : "");
  }
  if (style.longForm && magnitude >= 60.0) {
    if (magnitude >= 1e12) return Printf("%.3g s", seconds);
    const char* sign = seconds < 0 ? "-" : "";
    const double whole = std::floor(magnitude);
    if (magnitude >= 3600.0) {
      const long long s = (long long)std::llround(magnitude);
      return Printf("%s%lld h %02lld min %02lld s", sign, s / 3600, (s / 60) % 60, s % 60);
    }
    const long long minutes = (long long)(whole / 60.0);
    const double rest = magnitude - double(minutes) * 60.0;
    const int restDecimals = decimals > 1 ? 1 : decimals;
    if (Rounded(rest, restDecimals) >= 60.0) {
      // The rest rounds up to a whole minute: the next one, or the first hour.
      if (minutes + 1 == 60) return Printf("%s1 h 00 min 00 s", sign);
      return Printf("%s%lld min %s s", sign, minutes + 1, Fixed(0.0, restDecimals).c_str());
    }
    return Printf("%s%lld min %s s", sign, minutes, Fixed(rest, restDecimals).c_str());
  }
  if (magnitude >= 1e12) return Printf("%.3g", seconds) + (style.withUnit ? " s" : "");
  return Seconds(seconds, decimals, style);
}

std::string FormatDataValueText(double value, const UnitsRecord* units, bool withUnit) {
  if (!std::isfinite(value)) return "?";
  double shown = value;
  const unsigned char* name = nullptr;
  size_t nameCapacity = 0;
  if (units) {
    if (units->conversionOn) {
      shown = value * (units->baseFactor * units->conversionScale) + units->conversionOffset;
      name = units->unitName;
      nameCapacity = sizeof units->unitName - 1;
    } else {
      shown = value * units->baseDivisor;
      name = units->baseUnitName;
      nameCapacity = sizeof units->baseUnitName - 1;
    }
  }
  if (!std::isfinite(shown)) return "?";
  std::string text;
  const double magnitude = std::fabs(shown);
  if (magnitude >= 1e9) {
    text = Printf("%.4g", shown);
  } else {
    int decimals = 3;
    if (magnitude >= 1.0) decimals = 3 - int(std::floor(std::log10(magnitude)));
    if (decimals < 0) decimals = 0;
    if (decimals > 3) decimals = 3;
    // Four significant digits after rounding too: 9.9996 reads 10.00, not 10.000.
    if (decimals > 0 && Rounded(magnitude, decimals) >= std::pow(10.0, 4 - decimals)) --decimals;
    text = Fixed(shown, decimals);
  }
  if (withUnit && name) {
    // The record's own length byte is not trusted beyond the field.
    const size_t length = name[0] < nameCapacity ? name[0] : nameCapacity;
    if (length > 0) text += ' ' + std::string(reinterpret_cast<const char*>(name + 1), length);
  }
  return text;
}

void ToPascalString(const std::string& text, unsigned char* out) {
  const size_t n = text.size() < 255 ? text.size() : 255;
  out[0] = static_cast<unsigned char>(n);
  std::memcpy(out + 1, text.data(), n);
}

}  // namespace kymo::services

#include "core/services.h"

// a: append the unit; b: times below one second in milliseconds.
extern "C" void KymoHostFormatSamplePosition(double position, const BlockInfoRecord* block, uint32_t a, uint32_t b,
                                             StringPtr text) {
  if (!text) return;
  kymo::services::TimeStyle style;
  style.withUnit = a != 0;
  style.allowMs = b != 0;
  kymo::services::ToPascalString(kymo::services::FormatSamples(position, block, style), text);
}

// A duration in sample intervals; a and b as for positions. Long durations read in
// minutes and hours; an infinite one (playback that never advances) reads "forever".
extern "C" void KymoHostFormatSampleTime(double duration, const BlockInfoRecord* block, int32_t a, int32_t b,
                                         StringPtr text) {
  if (!text) return;
  kymo::services::TimeStyle style;
  style.withUnit = a != 0;
  style.allowMs = b != 0;
  style.longForm = true;
  style.infinite = "forever";
  kymo::services::ToPascalString(kymo::services::FormatSamples(duration, block, style), text);
}

// a: append the unit name; b and c are accepted and have no effect on the text.
extern "C" void KymoHostFormatDataValue(double value, const UnitsRecord* units, uint32_t a, uint32_t b, uint32_t c,
                                        StringPtr text) {
  (void)b;
  (void)c;
  if (!text) return;
  kymo::services::ToPascalString(kymo::services::FormatDataValueText(value, units, a != 0), text);
}
