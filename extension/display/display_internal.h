// Small helpers shared by the display's files.
#pragma once
#include <cmath>
#include <cstdint>
#include <toolbox/MacMemory.h>
#include <toolbox/MacTypes.h>
#include <toolbox/Quickdraw.h>

#include "text/strings.h"
#include "window/local_data.h"

namespace display {

// 16-bit arithmetic: the layout computes every coordinate as QuickDraw does, so sums
// and differences wrap as 16-bit values would.
constexpr int16_t W16(int32_t v) { return static_cast<int16_t>(v); }

// Rounds half away from zero (as lround does) and clamps to +/-32000, so that no
// coordinate leaves the 16-bit range. The clamp comes first, which gives the same result
// for every finite value and keeps the conversion defined; NaN goes to -32000, where
// lround followed by the clamp puts it on this platform. The rounding is done by hand:
// the value minus its truncation is exact in double precision, so comparing it with one
// half rounds exactly as lround does, at a fraction of the library call's cost (the trace
// panels round two coordinates for each of up to 96000 samples a render).
inline int16_t ClampRound(double v) {
  if (v >= 32000.0) return 32000;
  if (!(v > -32000.0)) return -32000;
  int32_t t = static_cast<int32_t>(v);
  const double fraction = v - t;
  t += (fraction >= 0.5) - (fraction <= -0.5);  // no branches: the halves are unpredictable
  return static_cast<int16_t>(t);
}

// centre + (dx, dy) when it lies within +-32000, else the point along the same direction
// where it reaches that bound (truncated toward the centre): the end of a vector that 16-bit
// pen moves can reach without wrapping. The centre lies within the bound.
inline Point TipWithin(Point centre, int32_t dx, int32_t dy) {
  double f = 1.0;
  const int32_t h = centre.h + dx, v = centre.v + dy;
  if (h > 32000 || h < -32000) f = std::fmin(f, ((h > 0 ? 32000.0 : -32000.0) - centre.h) / dx);
  if (v > 32000 || v < -32000) f = std::fmin(f, ((v > 0 ? 32000.0 : -32000.0) - centre.v) / dy);
  if (f >= 1.0) return Point{W16(v), W16(h)};
  return Point{W16(centre.v + int32_t(dy * f)), W16(centre.h + int32_t(dx * f))};
}

// lround for offsets that are small by construction (arrow barbs); NaN gives 0.
inline int16_t RoundOffset(double v) {
  if (std::isnan(v)) return 0;
  return ClampRound(v);
}

// The loop point of a sample: the centre plus I * scaleX and (2 II - I) * scaleY, the
// bracket in single precision, each offset rounded half away from zero, NaN offsets 0,
// the point clamped to +/-32000. The same point as LoopSamplePoint gives (the mouse
// handling's mapping), with the rounding of ClampRound: the loop maps every sample twice
// a render.
inline int16_t ClampCoordinate(int32_t v) { return static_cast<int16_t>(v > 32000 ? 32000 : v < -32000 ? -32000 : v); }

inline int32_t RoundWide(double v) {
  // Beyond +/-100000 the point is clamped whatever the centre: keep the conversion defined.
  if (std::isnan(v)) return 0;
  if (v >= 100000.0) return 100000;
  if (v <= -100000.0) return -100000;
  int32_t t = static_cast<int32_t>(v);
  const double fraction = v - t;
  t += (fraction >= 0.5) - (fraction <= -0.5);
  return t;
}

inline Point LoopPoint(Point centre, float leadI, float leadII, double scaleX, double scaleY) {
  const float bracket = 2.0f * leadII - leadI;
  Point p;
  p.h = ClampCoordinate(centre.h + RoundWide(double(leadI) * scaleX));
  p.v = ClampCoordinate(centre.v + RoundWide(double(bracket) * scaleY));
  return p;
}

// Points of samples first .. first + count - 1 of a trace (ClampRound(i * xStep + xOrigin),
// ClampRound(v[i] * yScale + baselineY)) and of the loop (LoopPoint), many at once.
// Returns whether any of the samples is missing (NaN).
bool TracePoints(const float* v, int32_t first, int32_t count, double xStep, double xOrigin, double yScale,
                 double baselineY, Point* out);
// Also whether any of the samples is missing (MissingLoopSample).
bool LoopPoints(Point centre, const float* leadI, const float* leadII, int32_t first, int32_t count, double scaleX,
                double scaleY, Point* out);
// LineTo each of pts[0 .. count - 1] from the pen, with a gap at every k where missing(k):
// the pen is lifted there (*penDown false) and put down again at the next point with a
// move and a line to that point itself, so that a lone point shows.
template <class Missing>
void LineToPointsWithGaps(const Point* pts, int32_t count, bool* penDown, Missing missing) {
  int32_t from = 0;  // the first point not drawn yet
  for (int32_t k = 0; k < count; ++k) {
    if (missing(k)) {
      if (*penDown && k > from) TBLineToPoints(pts + from, k - from);
      *penDown = false;
      from = k + 1;
    } else if (!*penDown) {
      MoveTo(pts[k].h, pts[k].v);
      *penDown = true;
      from = k;
    }
  }
  if (*penDown && count > from) TBLineToPoints(pts + from, count - from);
}

// A sample whose loop point is not drawn: lead I or II is not a number.
inline bool MissingLoopSample(const float* leadI, const float* leadII, int32_t j) {
  return leadI[j] != leadI[j] || leadII[j] != leadII[j];
}
// The loop's points of samples 0 .. n - 1 (LoopPoints) and, unless `travelled` is null,
// the path length at each: travelled[0] = 0, travelled[j] = travelled[j - 1] +
// sqrt(dx * dx + dy * dy) of the step from point j - 1, summed in sample order; a step
// into or out of a missing sample adds 0. Returns whether any sample is missing.
bool LoopPath(Point centre, const float* leadI, const float* leadII, int32_t n, double scaleX, double scaleY,
              Point* out, double* travelled);

// A trace's path reduced for a port whose lines paint as a union (TBLinesPaintAsUnion):
// from the pen at sample 0, the samples 1 .. n - 1 a column at a time (a column = the
// samples whose x rounds alike), each column as its first point, its two extremes and its
// last point (repeats left out, except the first point): never more points than samples.
// The lines through these points cover the pixels the line through every sample covers,
// with a few points a column instead of one a sample, and only the extreme samples of a
// column rounded. A missing sample (NaN) is a gap: the pen is lifted there and put down
// at the next number with a move, which then begins a batch (MovesFirst). Usage: Next
// fills `out` (room for at least kMinRoom points) and returns how many it wrote, 0 at
// the end.
class TraceColumns {
 public:
  static constexpr int32_t kMinRoom = 5;  // a move and a column's four points
  TraceColumns(const float* v, int32_t n, double xStep, double xOrigin, double yScale, double baselineY);
  int32_t Next(Point* out, int32_t room);
  // Whether the last batch's first point is a MoveTo (the pen put down after a gap).
  bool MovesFirst() const { return movesFirst_; }

 private:
  int16_t X(int32_t i) const { return ClampRound(i * xStep_ + xOrigin_); }
  int16_t Y(float v) const { return ClampRound(v * yScale_ + baselineY_); }
  int32_t ColumnEnd(int32_t first, int16_t x);
  bool GapColumn(int32_t from, int32_t end, int16_t x, Point* out, int32_t room, int32_t* count);
  const float* v_;
  int32_t n_, next_ = 1, guess_ = 1;
  double xStep_, xOrigin_, yScale_, baselineY_, inverseStep_;
  bool monotone_;  // y never decreases or never increases with the sample value (NaN aside)
  bool estimate_;  // where a column ends can be estimated from xStep
  bool first_ = true;
  Point last_;
  static constexpr int32_t kUnknownX = INT32_MIN;
  int32_t step_ = 1;              // the way x moves from column to column
  double half_ = 0.5;             // where a column ends: half a pixel that way
  int32_t nextX_ = kUnknownX;     // X(next_) when the column before found it
  bool penDown_ = true;           // the last sample taken was a number
  bool movesFirst_ = false;
  int32_t gapEnd_ = -1;           // the end of a column with a gap left part-way through
  int16_t gapX_ = 0;
};

// Samples of lead k (1..6): NULL when the array is absent or holds fewer than
// sampleCount floats. Valid until the next host call.
inline const float* LeadData(LocalDataType** local, int lead) {
  if (lead < 1 || lead > kLeadCount) return nullptr;
  Handle h = (*local)->leadSamples[lead - 1];
  const int32_t n = (*local)->sampleCount;
  if (!h || !*h || n <= 0) return nullptr;
  if (GetHandleSize(h) < Size(n) * Size(sizeof(float))) return nullptr;
  return reinterpret_cast<const float*>(*h);
}

// The name of lead k: item 4 + k of the label strings.
inline Str255Value LeadName(LocalDataType** local, int lead) {
  return ListString((*local)->labelStrings, int16_t(4 + lead));
}

inline bool ValidLead(int lead) { return lead >= 1 && lead <= kLeadCount; }

}  // namespace display
