// Text formatting of the host: sample positions and durations as times, and data
// values with their unit, as the data services' callers show them. Results are
// Mac OS Roman byte strings of at most 255 characters.
#pragma once
#include <cstddef>
#include <string>
#include <sdk/records.h>

namespace kymo::services {

// How a time is written.
struct TimeStyle {
  bool withUnit = true;      // append " s" or " ms"
  bool allowMs = true;       // times below one second in milliseconds
  bool longForm = false;     // durations of a minute or more as "2 min 5.5 s", "1 h 02 min 05 s"
  const char* infinite = "?";  // text for an infinite time
};

// Decimals of a time in seconds that resolve one sample interval (0 to 9; 3 when the
// interval is unknown).
int SecondDecimals(double sampleInterval);

// seconds = samples * interval, written at the resolution of the interval:
// "1.234 s", "850 ms", "?" for NaN. A missing or non-positive interval gives the
// count of samples ("1234 samples").
std::string FormatSamples(double samples, const BlockInfoRecord* block, const TimeStyle& style);

// A value in the lead data scale, converted back to the units shown to the user, with
// four significant digits (at most three decimals) and, when asked, the unit name:
// "0.412 mV". NaN and infinities, before or after the conversion, give "?".
std::string FormatDataValueText(double value, const UnitsRecord* units, bool withUnit);

// Writes value with that many decimals into out, as printf's "%.*f" does (the exact
// value rounded to nearest, ties to even), without the stdio machinery: the formatting
// services write several numbers on every playback step. The length written, or 0 when
// out is too small (or decimals negative); nothing is terminated.
size_t FormatFixed(double value, int decimals, char* out, size_t capacity);

// Copies a byte string into a Str255, cut to 255 characters.
void ToPascalString(const std::string& text, unsigned char* out);

}  // namespace kymo::services
