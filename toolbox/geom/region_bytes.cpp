// Classic region bytes (as pictures store regions): rgnSize, rgnBBox, then inversion
// points. An inversion point (x, y) flips every pixel at or right of x and at or below y;
// a scanline's list is therefore the symmetric difference of the interval ends of the
// rows above and below it.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "geom/region.h"

namespace geom {

namespace {

constexpr int32_t kEnd = 0x7FFF;

void Put16(std::vector<uint8_t>& out, int32_t v) {
  out.push_back(uint8_t((uint32_t(v) >> 8) & 0xFF));
  out.push_back(uint8_t(uint32_t(v) & 0xFF));
}

int32_t Get16(const uint8_t* p) { return int16_t(uint16_t((p[0] << 8) | p[1])); }

// Symmetric difference of two sorted lists of distinct values.
void SymDiff(const int32_t* a, size_t na, const int32_t* b, size_t nb, std::vector<int32_t>& out) {
  out.clear();
  size_t i = 0, j = 0;
  while (i < na || j < nb) {
    if (j >= nb || (i < na && a[i] < b[j])) {
      out.push_back(a[i++]);
    } else if (i >= na || b[j] < a[i]) {
      out.push_back(b[j++]);
    } else {
      ++i;
      ++j;
    }
  }
}

void PutLine(std::vector<uint8_t>& out, int32_t y, const std::vector<int32_t>& xs) {
  Put16(out, y);
  for (int32_t x : xs) Put16(out, x);
  Put16(out, kEnd);
}

}  // namespace

std::vector<uint8_t> ToBytes(const Region& r) {
  std::vector<uint8_t> out;
  Put16(out, 10);
  Rect bb = ToRect(r.bbox);
  Put16(out, bb.top);
  Put16(out, bb.left);
  Put16(out, bb.bottom);
  Put16(out, bb.right);
  if (IsRect(r)) return out;
  // A scanline's values share 16 bits with the end mark 0x7FFF: a region reaching 32767
  // (or beyond 16 bits) has no bytes that read back as it. Callers then use its bounds.
  if (r.bbox.right >= kEnd || r.bbox.bottom >= kEnd || r.bbox.left < INT16_MIN || r.bbox.top < INT16_MIN) return {};
  std::vector<int32_t> diff;
  const int32_t* cur = nullptr;
  size_t curN = 0;
  int32_t curBottom = 0;
  for (const Band& b : r.bands) {
    const int32_t* bx = r.xs.data() + b.first;
    if (curN && curBottom != b.top) {  // a gap: the rows above end
      PutLine(out, curBottom, std::vector<int32_t>(cur, cur + curN));
      curN = 0;
    }
    SymDiff(cur, curN, bx, b.count, diff);
    PutLine(out, b.top, diff);
    cur = bx;
    curN = b.count;
    curBottom = b.bottom;
  }
  PutLine(out, curBottom, std::vector<int32_t>(cur, cur + curN));
  Put16(out, kEnd);
  if (out.size() > 0x7FFF) return {};
  out[0] = uint8_t(out.size() >> 8);
  out[1] = uint8_t(out.size() & 0xFF);
  return out;
}

bool FromBytes(const uint8_t* data, size_t size, Region& r, std::string* error, size_t maxEntries) {
  auto fail = [&](const char* what, size_t at) {
    if (error) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "malformed region data: %s at byte %zu", what, at);
      *error = buf;
    }
    SetEmpty(r);
    return false;
  };
  if (!data || size < 10) return fail("shorter than the 10-byte header", 0);
  int32_t rgnSize = uint16_t((data[0] << 8) | data[1]);
  if (rgnSize < 10) return fail("rgnSize below 10", 0);
  if (size_t(rgnSize) > size) return fail("rgnSize beyond the data", 0);
  IRect bb{Get16(data + 4), Get16(data + 2), Get16(data + 8), Get16(data + 6)};
  if (rgnSize == 10) {
    SetRect(r, bb);
    return true;
  }
  Region out;
  RegionBuilder builder(out);
  std::vector<int32_t> cur, line, next;
  size_t pos = 10;
  const size_t end = size_t(rgnSize);
  bool haveY = false, closed = false;
  int32_t prevY = 0;
  // Every band repeats the intervals still open, so a few bytes a scanline can describe
  // a region far larger than its bytes: the bands are counted (with their x values) as
  // they are made, before any is stored.
  size_t entries = 0;
  while (pos + 2 <= end) {
    int32_t y = Get16(data + pos);
    pos += 2;
    if (y == kEnd) {
      closed = true;
      break;
    }
    if (haveY && y <= prevY) return fail("scanlines not in increasing order", pos - 2);
    line.clear();
    bool lineClosed = false;
    while (pos + 2 <= end) {
      int32_t x = Get16(data + pos);
      pos += 2;
      if (x == kEnd) {
        lineClosed = true;
        break;
      }
      if (!line.empty() && x <= line.back()) return fail("inversion points not in increasing order", pos - 2);
      line.push_back(x);
    }
    if (!lineClosed) return fail("scanline not ended by 0x7FFF", pos);
    if (line.size() & 1) return fail("odd number of inversion points on a scanline", pos - 2);
    if (haveY && !cur.empty()) {
      entries += 1 + cur.size();
      if (entries > maxEntries) {
        if (error) {
          char buf[160];
          std::snprintf(buf, sizeof buf, "region data expands to more than %zu bands and x values by byte %zu",
                        maxEntries, pos - 2);
          *error = buf;
        }
        SetEmpty(r);
        return false;
      }
      builder.AddBand(prevY, y, cur.data(), uint32_t(cur.size()));
    }
    SymDiff(cur.data(), cur.size(), line.data(), line.size(), next);
    cur.swap(next);
    prevY = y;
    haveY = true;
  }
  if (!closed) return fail("region data not ended by 0x7FFF", pos);
  if (!cur.empty()) return fail("region left open at its last scanline", pos);
  builder.Finish();
  r = std::move(out);
  return true;
}

}  // namespace geom
