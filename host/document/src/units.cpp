#include "kymo/doc/units.h"

#include <array>
#include <cstring>

namespace kymo::doc {
namespace {

struct Named {
  const char* text;
  const char* dimension;
  double magnitude;
};

// Whole texts that take no prefix, or whose prefix reading would be wrong
// ("mmHg" is not milli-"mHg", "min" is not milli-"in", "Pa" is not peta-"a").
constexpr std::array<Named, 19> kWhole{{
    {"mmHg", "mmHg", 1.0},
    {"cmH2O", "cmH2O", 1.0},
    {"bpm", "bpm", 1.0},
    {"BPM", "bpm", 1.0},
    {"%", "%", 1.0},
    {"min", "s", 60.0},
    {"h", "s", 3600.0},
    {"sec", "s", 1.0},
    {"seconds", "s", 1.0},
    {"volts", "V", 1.0},
    {"millivolts", "V", 1e-3},
    {"microvolts", "V", 1e-6},
    {"Pa", "Pa", 1.0},
    {"degC", "degC", 1.0},
    {"\xC2\xB0"
     "C",
     "degC", 1.0},
    {"deg", "deg", 1.0},
    {"\xC2\xB0", "deg", 1.0},
    {"Ohm", "Ohm", 1.0},
    {"ohm", "Ohm", 1.0},
}};

// Base units that take an SI prefix. "v" is there because lower-case "mv"
// and "uv" are common in exported files and never mean anything else.
constexpr std::array<Named, 16> kBase{{
    {"V", "V", 1.0},
    {"v", "V", 1.0},
    {"A", "A", 1.0},
    {"Pa", "Pa", 1.0},
    {"bar", "Pa", 1e5},
    {"Hz", "Hz", 1.0},
    {"s", "s", 1.0},
    {"g", "g", 1.0},
    {"m", "m", 1.0},
    {"l", "l", 1.0},
    {"L", "l", 1.0},
    {"K", "K", 1.0},
    {"W", "W", 1.0},
    {"S", "S", 1.0},
    {"Ohm", "Ohm", 1.0},
    {"\xCE\xA9", "Ohm", 1.0},
}};

struct Prefix {
  const char* text;
  double factor;
};

// Longest first where one prefix begins another ("da" before "d").
constexpr std::array<Prefix, 22> kPrefixes{{
    {"da", 1e1},
    {"Y", 1e24},
    {"Z", 1e21},
    {"E", 1e18},
    {"P", 1e15},
    {"T", 1e12},
    {"G", 1e9},
    {"M", 1e6},
    {"k", 1e3},
    {"h", 1e2},
    {"d", 1e-1},
    {"c", 1e-2},
    {"m", 1e-3},
    {"u", 1e-6},
    {"\xC2\xB5", 1e-6},  // U+00B5 micro sign
    {"\xCE\xBC", 1e-6},  // U+03BC Greek mu
    {"\xB5", 1e-6},      // Latin-1 micro sign (EDF headers, old exports)
    {"n", 1e-9},
    {"p", 1e-12},
    {"f", 1e-15},
    {"a", 1e-18},
    {"z", 1e-21},
}};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

const Named* FindBase(std::string_view s) {
  for (const auto& b : kBase)
    if (s == b.text) return &b;
  return nullptr;
}

}  // namespace

Unit ParseUnit(std::string_view text) {
  const std::string_view s = Trim(text);
  if (s.empty()) return {"", 1.0};
  for (const auto& w : kWhole)
    if (s == w.text) return {w.dimension, w.magnitude};
  if (const Named* b = FindBase(s)) return {b->dimension, b->magnitude};
  for (const auto& p : kPrefixes) {
    const size_t n = std::strlen(p.text);
    if (s.size() > n && s.substr(0, n) == p.text) {
      if (const Named* b = FindBase(s.substr(n))) return {b->dimension, p.factor * b->magnitude};
    }
  }
  return {std::string(s), 1.0};
}

bool IsKnownDimension(std::string_view dimension) {
  for (const auto& w : kWhole)
    if (dimension == w.dimension) return true;
  for (const auto& b : kBase)
    if (dimension == b.dimension) return true;
  return false;
}

}  // namespace kymo::doc
