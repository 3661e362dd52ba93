// Region algebra on y-bands of x-intervals. Every operation builds its result through
// RegionBuilder, which keeps the canonical form (see region.h).
#include "geom/region.h"

#include <algorithm>
#include <utility>

namespace geom {

namespace {

// The 64-bit parameter lets callers add an offset to a coordinate before clamping without
// overflow.
int32_t Clamp16(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, kCoordMin, kCoordMax));
}

// Boolean combination of two sorted interval lists (pairs of x), appended to out.
template <class Pred>
void MergeLists(const int32_t* a, uint32_t na, const int32_t* b, uint32_t nb, Pred keep, std::vector<int32_t>& out) {
  // Sweeps both lists from left to right, toggling inA and inB at each end and writing x only
  // where the combined state flips. Intersecting {0,10} with {5,15} turns on at 5 and off at 10,
  // giving {5,10}.
  uint32_t i = 0, j = 0;
  bool inA = false, inB = false, inOut = false;
  while (i < na || j < nb) {
    int32_t x;
    if (j >= nb || (i < na && a[i] <= b[j]))
      x = a[i];
    else
      x = b[j];
    // Every end at x, in both lists, is consumed before the state is tested. Uniting {0,10} with
    // {10,20} therefore sees A close and B open together and yields {0,20}, with no break at 10.
    while (i < na && a[i] == x) {
      inA = !inA;
      ++i;
    }
    while (j < nb && b[j] == x) {
      inB = !inB;
      ++j;
    }
    bool now = keep(inA, inB);
    if (now != inOut) {
      out.push_back(x);
      inOut = now;
    }
  }
}

// Appends to out without clearing it, so callers pass an empty list. Each predicate is false when
// both inputs are outside, so the output always closes its last interval and has an even length.
void MergeOp(const int32_t* a, uint32_t na, const int32_t* b, uint32_t nb, RgnOp op, std::vector<int32_t>& out) {
  switch (op) {
    case RgnOp::sect:
      MergeLists(a, na, b, nb, [](bool x, bool y) { return x && y; }, out);
      break;
    case RgnOp::unite:
      MergeLists(a, na, b, nb, [](bool x, bool y) { return x || y; }, out);
      break;
    case RgnOp::diff:
      MergeLists(a, na, b, nb, [](bool x, bool y) { return x && !y; }, out);
      break;
    case RgnOp::xorr:
      MergeLists(a, na, b, nb, [](bool x, bool y) { return x != y; }, out);
      break;
  }
}

}  // namespace

Rect ToRect(IRect r) {
  Rect out;
  out.left = int16_t(Clamp16(r.left));
  out.top = int16_t(Clamp16(r.top));
  out.right = int16_t(Clamp16(r.right));
  out.bottom = int16_t(Clamp16(r.bottom));
  return out;
}

IRect FromRect(const Rect& r) { return IRect{r.left, r.top, r.right, r.bottom}; }

// The target is emptied at once, so it must not be a region that is still being read. Its bbox is
// only valid after Finish.
RegionBuilder::RegionBuilder(Region& out) : r_(out) {
  r_.bands.clear();
  r_.xs.clear();
}

void RegionBuilder::AddBand(int32_t top, int32_t bottom, const int32_t* xs, uint32_t count) {
  if (bottom <= top || count < 2) return;
  // Normalise: drop empty intervals, join touching ones.
  scratch_.clear();
  for (uint32_t i = 0; i + 1 < count; i += 2) {
    int32_t a = xs[i], b = xs[i + 1];
    if (b <= a) continue;
    // Ends that touch or overlap are joined, which the canonical form requires: {0,5,5,9} becomes
    // {0,9}.
    if (!scratch_.empty() && scratch_.back() >= a) {
      scratch_.back() = std::max(scratch_.back(), b);
    } else {
      scratch_.push_back(a);
      scratch_.push_back(b);
    }
  }
  // A band without intervals is not stored; its rows simply become a gap between bands.
  if (scratch_.empty()) return;
  if (!r_.bands.empty()) {
    Band& last = r_.bands.back();
    // A band that continues the previous one with the same intervals extends it instead. Without
    // this, equal pixel sets could have different records and Equal would fail.
    if (last.bottom == top && last.count == scratch_.size() &&
        std::equal(scratch_.begin(), scratch_.end(), r_.xs.begin() + last.first)) {
      last.bottom = bottom;
      return;
    }
  }
  // The band's first index is the size of xs before its values are appended, so this line must
  // precede the insert.
  r_.bands.push_back(Band{top, bottom, uint32_t(r_.xs.size()), uint32_t(scratch_.size())});
  r_.xs.insert(r_.xs.end(), scratch_.begin(), scratch_.end());
}

void RegionBuilder::Finish() {
  if (r_.bands.empty()) {
    r_.bbox = IRect{0, 0, 0, 0};
    return;
  }
  // The vertical extent comes straight from the first and last band because bands are sorted. Left
  // and right start inverted so that the first band replaces both.
  IRect bb{kCoordMax, r_.bands.front().top, kCoordMin, r_.bands.back().bottom};
  for (const Band& b : r_.bands) {
    bb.left = std::min(bb.left, r_.xs[b.first]);
    bb.right = std::max(bb.right, r_.xs[b.first + b.count - 1]);
  }
  r_.bbox = bb;
}

void SetEmpty(Region& r) {
  r.bands.clear();
  r.xs.clear();
  r.bbox = IRect{0, 0, 0, 0};
}

void SetRect(Region& r, IRect rect) {
  IRect c{Clamp16(rect.left), Clamp16(rect.top), Clamp16(rect.right), Clamp16(rect.bottom)};
  SetEmpty(r);
  // Tested after clamping, since a rectangle wholly out of range collapses: left 40000 and right
  // 50000 both become 32767.
  if (c.empty()) return;
  r.xs = {c.left, c.right};
  r.bands.push_back(Band{c.top, c.bottom, 0, 2});
  r.bbox = c;
}

bool IsEmpty(const Region& r) { return r.bands.empty(); }

// One band with two x values is enough to test, because AddBand merges a rectangle built from
// several strips into a single band.
bool IsRect(const Region& r) { return r.bands.size() <= 1 && (r.bands.empty() || r.bands[0].count == 2); }

bool Equal(const Region& a, const Region& b) {
  if (a.bands.size() != b.bands.size() || a.xs.size() != b.xs.size()) return false;
  for (size_t i = 0; i < a.bands.size(); ++i) {
    const Band &x = a.bands[i], &y = b.bands[i];
    if (x.top != y.top || x.bottom != y.bottom || x.count != y.count) return false;
  }
  return a.xs == b.xs;  // same band layout, so same offsets
}

static const Band* FindBand(const Region& r, int32_t y) {
  // Bands are sorted and disjoint, so their bottoms increase too. This finds the first band ending
  // below y; if it starts after y, then y lies in a gap.
  auto it = std::upper_bound(r.bands.begin(), r.bands.end(), y, [](int32_t v, const Band& b) { return v < b.bottom; });
  if (it == r.bands.end() || it->top > y) return nullptr;
  return &*it;
}

bool Contains(const Region& r, int32_t x, int32_t y) {
  const Band* b = FindBand(r, y);
  if (!b) return false;
  const int32_t* first = r.xs.data() + b->first;
  // Counts the interval ends at or left of x; an odd count means x is inside. With {2,5,8,10}, x =
  // 8 counts 3 and is inside, while x = 5 counts 2 and is outside.
  size_t n = std::upper_bound(first, first + b->count, x) - first;
  return (n & 1) != 0;
}

bool IntersectsRect(const Region& r, IRect rect) {
  if (rect.empty() || r.bands.empty()) return false;
  for (const Band& b : r.bands) {
    if (b.bottom <= rect.top) continue;
    if (b.top >= rect.bottom) break;
    for (uint32_t i = 0; i < b.count; i += 2)
      if (r.xs[b.first + i] < rect.right && r.xs[b.first + i + 1] > rect.left) return true;
  }
  return false;
}

void Combine(const Region& a, const Region& b, RgnOp op, Region& dst) {
  // Shortcuts that also keep the common clipping case (rectangles) cheap.
  if (IsEmpty(a) || IsEmpty(b)) {
    // Stays null when the result is empty: any intersection, or a difference whose first operand
    // is empty.
    const Region* keep = nullptr;
    switch (op) {
      case RgnOp::sect: break;
      case RgnOp::diff: keep = IsEmpty(a) ? nullptr : &a; break;
      case RgnOp::unite:
      case RgnOp::xorr: keep = IsEmpty(a) ? &b : &a; break;
    }
    if (!keep) {
      SetEmpty(dst);
    } else if (keep != &dst) {
      dst.bands = keep->bands;
      dst.xs = keep->xs;
      dst.bbox = keep->bbox;
    }
    return;
  }
  // For a rectangular region the bbox is the region itself, so intersecting the boxes is exact.
  // SetRect turns an inverted result into the empty region.
  if (op == RgnOp::sect && IsRect(a) && IsRect(b)) {
    IRect r{std::max(a.bbox.left, b.bbox.left), std::max(a.bbox.top, b.bbox.top), std::min(a.bbox.right, b.bbox.right),
            std::min(a.bbox.bottom, b.bbox.bottom)};
    SetRect(dst, r);
    return;
  }

  // The result is built apart because dst may be a or b, which the sweep reads to the end.
  Region out;
  RegionBuilder builder(out);
  std::vector<int32_t> row;
  size_t ia = 0, ib = 0;
  const size_t na = a.bands.size(), nb = b.bands.size();
  int32_t y = std::min(a.bands[0].top, b.bands[0].top);
  static const int32_t kNone[1] = {0};
  // Sweeps downwards in strips over which neither region changes. Rows 0..10 and 5..15 give the
  // strips 0..5, 5..10 and 10..15, each merged as one pair of interval lists.
  while (ia < na || ib < nb) {
    // Skip a gap where neither region has a band.
    bool aActive = ia < na && a.bands[ia].top <= y;
    bool bActive = ib < nb && b.bands[ib].top <= y;
    if (!aActive && !bActive) {
      // kCoordMax + 1 lies beyond any coordinate and stands for an exhausted region; the loop
      // condition ensures that at least one real top remains.
      y = std::min(ia < na ? a.bands[ia].top : kCoordMax + 1, ib < nb ? b.bands[ib].top : kCoordMax + 1);
      continue;
    }
    int32_t next = kCoordMax + 1;
    // An active band limits the strip by its bottom, a waiting one by its top, so no edge falls
    // inside the strip.
    if (ia < na) next = std::min(next, aActive ? a.bands[ia].bottom : a.bands[ia].top);
    if (ib < nb) next = std::min(next, bActive ? b.bands[ib].bottom : b.bands[ib].top);
    const int32_t* xa = aActive ? a.xs.data() + a.bands[ia].first : kNone;
    const int32_t* xb = bActive ? b.xs.data() + b.bands[ib].first : kNone;
    row.clear();
    MergeOp(xa, aActive ? a.bands[ia].count : 0, xb, bActive ? b.bands[ib].count : 0, op, row);
    builder.AddBand(y, next, row.data(), uint32_t(row.size()));
    // Only a band that ends here is passed; a taller one stays current for the next strip.
    if (aActive && a.bands[ia].bottom == next) ++ia;
    if (bActive && b.bands[ib].bottom == next) ++ib;
    y = next;
  }
  builder.Finish();
  dst.bands = std::move(out.bands);
  dst.xs = std::move(out.xs);
  dst.bbox = out.bbox;
}

void Offset(Region& r, int32_t dh, int32_t dv) {
  if (r.bands.empty() || (dh == 0 && dv == 0)) return;
  const IRect& bb = r.bbox;
  // The sums are 64-bit so that a large offset cannot overflow before the range test.
  bool inside = int64_t(bb.left) + dh >= kCoordMin && int64_t(bb.right) + dh <= kCoordMax &&
                int64_t(bb.top) + dv >= kCoordMin && int64_t(bb.bottom) + dv <= kCoordMax;
  if (inside) {
    // Shifting everything by the same amount preserves order, gaps and differences, so the
    // canonical form holds without a rebuild.
    for (Band& b : r.bands) {
      b.top += dv;
      b.bottom += dv;
    }
    for (int32_t& x : r.xs) x += dh;
    r.bbox = IRect{bb.left + dh, bb.top + dv, bb.right + dh, bb.bottom + dv};
    return;
  }
  // Saturate: what is pushed beyond the 16-bit range is lost.
  Region out;
  RegionBuilder builder(out);
  std::vector<int32_t> row;
  for (const Band& b : r.bands) {
    row.clear();
    // Clamping can make intervals shrink or collapse, so the region is rebuilt and AddBand drops
    // the empty ones. [30000,32000) moved by 2000 becomes [32000,32767).
    for (uint32_t i = 0; i < b.count; ++i) row.push_back(Clamp16(int64_t(r.xs[b.first + i]) + dh));
    builder.AddBand(Clamp16(int64_t(b.top) + dv), Clamp16(int64_t(b.bottom) + dv), row.data(), uint32_t(row.size()));
  }
  builder.Finish();
  r = std::move(out);
}

void Inset(Region& r, int32_t dh, int32_t dv) {
  if (r.bands.empty() || (dh == 0 && dv == 0)) return;
  // Horizontal: every interval moves its ends inward by dh (outward when negative).
  Region h;
  {
    RegionBuilder builder(h);
    std::vector<int32_t> row;
    for (const Band& b : r.bands) {
      row.clear();
      for (uint32_t i = 0; i < b.count; i += 2) {
        // With a negative dh, neighbours may now overlap: {0,4,6,10} grown by 2 gives {-2,6,4,12},
        // which AddBand joins into {-2,12}.
        int32_t a = Clamp16(int64_t(r.xs[b.first + i]) + dh), e = Clamp16(int64_t(r.xs[b.first + i + 1]) - dh);
        if (a < e) {
          row.push_back(a);
          row.push_back(e);
        }
      }
      builder.AddBand(b.top, b.bottom, row.data(), uint32_t(row.size()));
    }
    builder.Finish();
  }
  if (dv == 0 || h.bands.empty()) {
    r = std::move(h);
    return;
  }
  // Vertical: row y keeps the intersection (dv > 0) or gets the union (dv < 0) of rows
  // y - d .. y + d. The result changes only where the window's ends cross a band edge.
  const bool erode = dv > 0;
  const int64_t d = erode ? int64_t(dv) : -int64_t(dv);
  std::vector<int64_t> ys;
  // A row's window touches a band for y in [top - d, bottom + d) and lies wholly inside it for y
  // in [top + d, bottom - d). These four values per band are thus the only rows where the result
  // can change. For rows 0..10 and d = 2, growing gives -2..12 and shrinking 2..8.
  for (const Band& b : h.bands) {
    ys.push_back(b.top - d);
    ys.push_back(b.top + d);
    ys.push_back(b.bottom - d);
    ys.push_back(b.bottom + d);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Region out;
  RegionBuilder builder(out);
  std::vector<int32_t> acc, tmp;
  // Only moves forward: ys increases, so a band above one window is above all later ones.
  size_t firstBand = 0;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    // The window meets the same bands for every row from y0 to y1, so testing y0 settles the whole
    // strip.
    int64_t y0 = ys[k], y1 = ys[k + 1];
    int64_t wTop = y0 - d, wBottom = y0 + d + 1;  // rows of the window, half open
    while (firstBand < h.bands.size() && h.bands[firstBand].bottom <= wTop) ++firstBand;
    acc.clear();
    bool started = false, empty = false;
    int64_t covered = wTop;  // erosion: rows of the window covered so far
    for (size_t i = firstBand; i < h.bands.size() && h.bands[i].top < wBottom; ++i) {
      const Band& b = h.bands[i];
      const int32_t* bx = h.xs.data() + b.first;
      if (erode) {
        // A gap in the window means some row has no pixels, so the intersection is empty.
        if (b.top > covered) {
          empty = true;
          break;
        }
        covered = b.bottom;
      }
      if (!started) {
        acc.assign(bx, bx + b.count);
        started = true;
      } else {
        // MergeOp reads acc while it writes, so the result goes to tmp and is swapped in.
        tmp.clear();
        MergeOp(acc.data(), uint32_t(acc.size()), bx, b.count, erode ? RgnOp::sect : RgnOp::unite, tmp);
        acc.swap(tmp);
      }
    }
    // Catches a window that runs past the last band: with rows 0..10, d = 2 and y0 = 8, wBottom is
    // 11 but only 10 is covered.
    if (erode && covered < wBottom) empty = true;
    if (!started || empty || acc.empty()) continue;
    // Strips that clamping collapses are dropped by AddBand, and neighbouring strips with equal
    // intervals are merged.
    builder.AddBand(Clamp16(y0), Clamp16(y1), acc.data(), uint32_t(acc.size()));
  }
  builder.Finish();
  r = std::move(out);
}

const int32_t* RowCursor::Row(int32_t y, uint32_t* count) {
  // The cursor keeps its band between calls: the first loop steps back if y moved up, the second
  // steps forward past finished bands. It may rest one past the last band.
  const auto& bands = r_->bands;
  while (band_ > 0 && bands[band_ - 1].bottom > y) --band_;
  while (band_ < bands.size() && bands[band_].bottom <= y) ++band_;
  if (band_ < bands.size() && bands[band_].top <= y) {
    *count = bands[band_].count;
    // Points into the region's own xs, so it is valid only until the region changes.
    return r_->xs.data() + bands[band_].first;
  }
  *count = 0;
  return nullptr;
}

}  // namespace geom
