// Unit texts as recordings write them ("mV", "uV", "µV", "mmHg", "kPa") parsed
// into a dimension and the SI magnitude of one unit of that dimension.
#pragma once
#include <string>
#include <string_view>

namespace kymo::doc {

struct Unit {
  // Canonical dimension: "V", "Pa", "s", "mmHg", ... "" for a dimensionless
  // value, or the trimmed text itself when the unit is not one we know (two
  // channels with the same unknown text still compare equal).
  std::string dimension;
  // Size of one unit in the dimension's base unit: mV -> 1e-3, µV -> 1e-6.
  double magnitude = 1.0;

  bool operator==(const Unit&) const = default;
};

// Never fails: an unknown text becomes its own dimension with magnitude 1.
// Accepts the micro sign as "u", U+00B5, U+03BC or a lone Latin-1 0xB5 byte.
Unit ParseUnit(std::string_view text);

// True when `dimension` is one ParseUnit gives for a unit it knows (not an
// unknown text standing for itself).
bool IsKnownDimension(std::string_view dimension);

// True when values in the two units can be shown on one scale.
inline bool SameDimension(const Unit& a, const Unit& b) { return a.dimension == b.dimension; }

}  // namespace kymo::doc
