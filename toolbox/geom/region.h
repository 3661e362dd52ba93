// Regions: exact pixel sets kept as y-bands of x-intervals (internal interface).
//
// Canonical form, kept by every operation: bands sorted by top, disjoint, none empty;
// intervals in a band sorted, disjoint and not touching; two adjacent bands (one's bottom
// is the other's top) never have the same intervals. Two equal pixel sets therefore have
// equal records, which makes EqualRgn a comparison.
//
// Coordinates are kept as int32 but always lie in the 16-bit range [-32768, 32767]:
// intervals are half open, [left, right) by [top, bottom).
#pragma once
#include <toolbox/MacTypes.h>

#include <cstdint>
#include <string>
#include <vector>

namespace geom {

struct Band {
  int32_t top;
  int32_t bottom;
  uint32_t first;  // index of the band's first x in Region::xs
  uint32_t count;  // number of x values (twice the number of intervals)
};

struct IRect {
  int32_t left, top, right, bottom;
  bool empty() const { return right <= left || bottom <= top; }
};

constexpr int32_t kCoordMin = -32768;
constexpr int32_t kCoordMax = 32767;

}  // namespace geom

struct OpaqueRgnHandle {
  static constexpr uint32_t kMagic = 0x5247'4E21;  // 'RGN!'
  uint32_t magic = kMagic;
  std::vector<geom::Band> bands;
  std::vector<int32_t> xs;
  geom::IRect bbox{0, 0, 0, 0};
};

namespace geom {

using Region = OpaqueRgnHandle;

enum class RgnOp { sect, unite, diff, xorr };

void SetEmpty(Region& r);
void SetRect(Region& r, IRect rect);  // clamps to the 16-bit range
bool IsEmpty(const Region& r);
bool IsRect(const Region& r);  // empty or one rectangle
bool Equal(const Region& a, const Region& b);
bool Contains(const Region& r, int32_t x, int32_t y);
bool IntersectsRect(const Region& r, IRect rect);
// dst may alias a or b.
void Combine(const Region& a, const Region& b, RgnOp op, Region& dst);
void Offset(Region& r, int32_t dh, int32_t dv);
void Inset(Region& r, int32_t dh, int32_t dv);
Rect ToRect(IRect r);  // clamped to the 16-bit range
IRect FromRect(const Rect& r);

// Builds a canonical region row band by row band, from the top down. Rows must come in
// increasing y with each row's intervals sorted and disjoint (touching is fine).
class RegionBuilder {
 public:
  explicit RegionBuilder(Region& out);
  // Intervals [xs[0], xs[1]), [xs[2], xs[3]) ... for rows [top, bottom).
  void AddBand(int32_t top, int32_t bottom, const int32_t* xs, uint32_t count);
  void Finish();

 private:
  Region& r_;
  std::vector<int32_t> scratch_;
};

// Visits every rectangle of a region band by band: f(top, bottom, left, right).
template <class F>
void ForEachRect(const Region& r, F&& f) {
  for (const Band& b : r.bands)
    for (uint32_t i = 0; i < b.count; i += 2) f(b.top, b.bottom, r.xs[b.first + i], r.xs[b.first + i + 1]);
}

// Span iteration for the raster: the intervals of row y, given a cursor that moves down.
class RowCursor {
 public:
  explicit RowCursor(const Region& r) : r_(&r) {}
  // The intervals of row y as [begin, end) into r.xs (pairs); rows must not go upward
  // between calls for the cursor to stay O(1) (it also works going up, more slowly).
  const int32_t* Row(int32_t y, uint32_t* count);

 private:
  const Region* r_;
  size_t band_ = 0;
};

// Classic region bytes: rgnSize (big-endian 16 bits), rgnBBox (top, left, bottom, right),
// then for a region that is not a rectangle the inversion points: for each scanline y
// where the region changes, y followed by the x positions where it inverts, ended by
// 0x7FFF, and a final 0x7FFF. Empty and rectangular regions are just the 10 bytes.
// Empty result when the region needs more than 32767 bytes (the limit of rgnSize).
std::vector<uint8_t> ToBytes(const Region& r);
// Parses untrusted bytes (at most `size`); false with a message on malformed data, and
// on a region of more than maxEntries bands and x values (a few bytes a scanline can
// repeat thousands of intervals in every band; the count stops the decoding as soon as
// it is passed).
bool FromBytes(const uint8_t* data, size_t size, Region& r, std::string* error,
               size_t maxEntries = SIZE_MAX);

}  // namespace geom
