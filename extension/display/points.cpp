// The trace and loop points of many samples at once: the same values as ClampRound and
// LoopPoint give one sample at a time, two doubles an instruction (SSE2, which the
// plug-in is built for). A render maps 112000 points; one at a time the rounding's
// chain of dependent conversions and compares costs more than drawing them. Also the
// loop's running path length (for the arrows) in the same pass as its points, and a
// trace reduced to a few points a column for ports whose lines paint as a union.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "display/display_internal.h"

namespace {

// Rounds half away from zero (truncate, then step by the sign of a fraction of at least
// one half): the two results in the low lanes. Every value must lie within int32 range.
__m128i RoundHalfAway(__m128d v) {
  const __m128i t = _mm_cvttpd_epi32(v);
  const __m128d fraction = _mm_sub_pd(v, _mm_cvtepi32_pd(t));
  const __m128d up = _mm_cmpge_pd(fraction, _mm_set1_pd(0.5));
  const __m128d down = _mm_cmple_pd(fraction, _mm_set1_pd(-0.5));
  // The masks are 64-bit all-ones; their low halves as int32 are -1.
  const __m128i up32 = _mm_shuffle_epi32(_mm_castpd_si128(up), _MM_SHUFFLE(3, 3, 2, 0));
  const __m128i down32 = _mm_shuffle_epi32(_mm_castpd_si128(down), _MM_SHUFFLE(3, 3, 2, 0));
  return _mm_add_epi32(_mm_sub_epi32(t, up32), down32);
}

// ClampRound of two values: NaN and everything at or below -32000 give -32000
// (maxpd yields its second operand when the first is NaN).
__m128i ClampRound2(__m128d v) {
  v = _mm_min_pd(_mm_max_pd(v, _mm_set1_pd(-32000.0)), _mm_set1_pd(32000.0));
  return RoundHalfAway(v);
}

// RoundWide of two values: NaN gives 0, the rest is clamped to +/-100000 first, then
// rounded half away from zero as the truncation of v + copysign(0.5 - 2^-54, v): the
// largest double below one half, so that 0.49999999999999994 does not round up (for
// every |v| < 2^52 the sum rounds to an integer exactly when v's fraction is at least
// one half).
__m128i RoundWide2(__m128d v) {
  const __m128d isNaN = _mm_cmpunord_pd(v, v);
  v = _mm_andnot_pd(isNaN, v);
  v = _mm_min_pd(_mm_max_pd(v, _mm_set1_pd(-100000.0)), _mm_set1_pd(100000.0));
  const __m128d half = _mm_or_pd(_mm_and_pd(v, _mm_set1_pd(-0.0)), _mm_set1_pd(0.49999999999999994));
  return _mm_cvttpd_epi32(_mm_add_pd(v, half));
}

// Four points from four h and four v values (each in int32 lanes, within int16): Point
// is {v, h}.
void StorePoints(Point* out, __m128i h, __m128i v) {
  const __m128i h16 = _mm_packs_epi32(h, h), v16 = _mm_packs_epi32(v, v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(v16, h16));
}

__m128i Join(__m128i low, __m128i high) { return _mm_unpacklo_epi64(low, high); }

}  // namespace

namespace display {

bool TracePoints(const float* v, int32_t first, int32_t count, double xStep, double xOrigin, double yScale,
                 double baselineY, Point* out) {
  int32_t k = 0;
  __m128 missing = _mm_setzero_ps();
  const __m128d step = _mm_set1_pd(xStep), origin = _mm_set1_pd(xOrigin);
  const __m128d scale = _mm_set1_pd(yScale), baseline = _mm_set1_pd(baselineY);
  // The sample numbers as doubles, stepped by adding 4 (exact: they are integers).
  __m128d i01 = _mm_set_pd(double(first + 1), double(first)), i23 = _mm_add_pd(i01, _mm_set1_pd(2.0));
  const __m128d four = _mm_set1_pd(4.0);
  for (; k + 4 <= count; k += 4, i01 = _mm_add_pd(i01, four), i23 = _mm_add_pd(i23, four)) {
    const int32_t i = first + k;
    // x is monotone in i (each operation and the rounding are), so when samples i and
    // i + 3 share a column, all four do: one pair of conversions serves the four.
    const __m128d ends = _mm_shuffle_pd(i01, i23, 2);  // i, i + 3
    const __m128i endX = ClampRound2(_mm_add_pd(_mm_mul_pd(ends, step), origin));
    __m128i h;
    if (_mm_cvtsi128_si32(endX) == _mm_cvtsi128_si32(_mm_shuffle_epi32(endX, 1)))
      h = _mm_shuffle_epi32(endX, 0);
    else
      h = Join(ClampRound2(_mm_add_pd(_mm_mul_pd(i01, step), origin)),
               ClampRound2(_mm_add_pd(_mm_mul_pd(i23, step), origin)));
    const __m128 samples = _mm_loadu_ps(v + i);
    missing = _mm_or_ps(missing, _mm_cmpunord_ps(samples, samples));
    const __m128d v01 = _mm_cvtps_pd(samples), v23 = _mm_cvtps_pd(_mm_movehl_ps(samples, samples));
    const __m128i y = Join(ClampRound2(_mm_add_pd(_mm_mul_pd(v01, scale), baseline)),
                           ClampRound2(_mm_add_pd(_mm_mul_pd(v23, scale), baseline)));
    StorePoints(out + k, h, y);
  }
  bool any = _mm_movemask_ps(missing) != 0;
  for (; k < count; ++k) {
    const int32_t i = first + k;
    out[k].h = ClampRound(i * xStep + xOrigin);
    out[k].v = ClampRound(v[i] * yScale + baselineY);
    any |= v[i] != v[i];
  }
  return any;
}

bool LoopPoints(Point centre, const float* leadI, const float* leadII, int32_t first, int32_t count, double scaleX,
                double scaleY, Point* out) {
  int32_t k = 0;
  const __m128d sx = _mm_set1_pd(scaleX), sy = _mm_set1_pd(scaleY);
  const __m128i ch = _mm_set1_epi32(centre.h), cv = _mm_set1_epi32(centre.v);
  __m128 missing = _mm_setzero_ps();
  for (; k + 4 <= count; k += 4) {
    const int32_t j = first + k;
    const __m128 a = _mm_loadu_ps(leadI + j), b = _mm_loadu_ps(leadII + j);
    missing = _mm_or_ps(missing, _mm_cmpunord_ps(a, b));  // unordered when either is NaN
    const __m128 bracket = _mm_sub_ps(_mm_add_ps(b, b), a);  // 2 II - I in single precision
    const __m128i dh = Join(RoundWide2(_mm_mul_pd(_mm_cvtps_pd(a), sx)),
                            RoundWide2(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), sx)));
    const __m128i dv = Join(RoundWide2(_mm_mul_pd(_mm_cvtps_pd(bracket), sy)),
                            RoundWide2(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(bracket, bracket)), sy)));
    const __m128i h = _mm_add_epi32(ch, dh), v = _mm_add_epi32(cv, dv);
    // Stored as (v, h) pairs of int16: the clamp to +/-32000 after packing with saturation
    // is the clamp of the 32-bit sums.
    const __m128i points = _mm_unpacklo_epi16(_mm_packs_epi32(v, v), _mm_packs_epi32(h, h));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                     _mm_min_epi16(_mm_max_epi16(points, _mm_set1_epi16(-32000)), _mm_set1_epi16(32000)));
  }
  bool any = _mm_movemask_ps(missing) != 0;
  for (; k < count; ++k) {
    const int32_t j = first + k;
    out[k] = LoopPoint(centre, leadI[j], leadII[j], scaleX, scaleY);
    any |= MissingLoopSample(leadI, leadII, j);
  }
  return any;
}

namespace {

// The square roots of 0 .. kRoots - 1, each as std::sqrt gives it (IEEE square roots are
// correctly rounded, so a table entry is the very double sqrtpd returns). The loop's
// steps are a few pixels long: their squared lengths are small integers, and a look-up
// keeps the square root's latency out of the running sum's loop.
constexpr int32_t kRoots = 2049;  // every step of up to 32 pixels each way
const double* Roots() {
  static const double* const roots = [] {
    double* r = new double[kRoots + 1];  // kept to the end of the process
    // Two at a time: a process that draws one loop pays for the table too.
    for (int32_t q = 0; q < kRoots; q += 2)
      _mm_storeu_pd(r + q, _mm_sqrt_pd(_mm_set_pd(double(q + 1), double(q))));
    return r;
  }();
  return roots;
}

}  // namespace

bool LoopPath(Point centre, const float* leadI, const float* leadII, int32_t n, double scaleX, double scaleY,
              Point* out, double* travelled) {
  if (n <= 0) return false;
  const bool missing = LoopPoints(centre, leadI, leadII, 0, n, scaleX, scaleY, out);
  if (!travelled) return missing;
  if (missing) {
    // A gap in the data is a gap in the path: the steps into and out of a missing sample
    // add nothing.
    double sum = 0.0;
    travelled[0] = 0.0;
    for (int32_t j = 1; j < n; ++j) {
      if (!MissingLoopSample(leadI, leadII, j - 1) && !MissingLoopSample(leadI, leadII, j)) {
        const double dx = double(out[j].h) - out[j - 1].h, dy = double(out[j].v) - out[j - 1].v;
        sum += std::sqrt(dx * dx + dy * dy);
      }
      travelled[j] = sum;
    }
    return true;
  }
  // Then the steps, from the points as stored. The running sum is one chain of dependent
  // additions; the look-ups of the next steps run beside it. Sample 0's step is from
  // itself: 0.0, which leaves the sum at 0.0.
  const double* const roots = Roots();
  __m128i last = _mm_set1_epi32(int32_t(uint32_t(uint16_t(out[0].v)) | uint32_t(uint16_t(out[0].h)) << 16));
  double sum = 0.0;
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m128i points = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + j));
    // Each point's predecessor: the last one before, then these three.
    const __m128i before = _mm_or_si128(_mm_slli_si128(points, 4), _mm_srli_si128(last, 12));
    last = points;
    const __m128i sv = _mm_sub_epi32(_mm_srai_epi32(_mm_slli_epi32(points, 16), 16),
                                     _mm_srai_epi32(_mm_slli_epi32(before, 16), 16));
    const __m128i sh = _mm_sub_epi32(_mm_srai_epi32(points, 16), _mm_srai_epi32(before, 16));
    // The steps as int16 (v, h) pairs, saturated: a step too long for 16 bits gives a
    // squared length beyond the table. pmaddwd sums the two squares in 32 bits, exactly
    // but for -32768 in both, whose 2^31 wraps negative: a negative sum is long too.
    const __m128i steps = _mm_packs_epi32(sv, sh);  // v0..v3, h0..h3
    const __m128i pairs = _mm_unpacklo_epi16(steps, _mm_srli_si128(steps, 8));
    const __m128i q = _mm_madd_epi16(pairs, pairs);
    const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(q, _mm_set1_epi32(kRoots - 1)),
                                         _mm_cmplt_epi32(q, _mm_setzero_si128()));
    double s0, s1, s2, s3;
    if (__builtin_expect(_mm_movemask_epi8(outside) == 0, 1)) {
      s0 = roots[_mm_cvtsi128_si32(q)];
      s1 = roots[_mm_cvtsi128_si32(_mm_shuffle_epi32(q, 1))];
      s2 = roots[_mm_cvtsi128_si32(_mm_shuffle_epi32(q, 2))];
      s3 = roots[_mm_cvtsi128_si32(_mm_shuffle_epi32(q, 3))];
    } else {
      // A long step: the squares in double (exact, since the steps are below 2^17).
      const __m128d h01 = _mm_cvtepi32_pd(sh), h23 = _mm_cvtepi32_pd(_mm_shuffle_epi32(sh, _MM_SHUFFLE(3, 2, 3, 2)));
      const __m128d v01 = _mm_cvtepi32_pd(sv), v23 = _mm_cvtepi32_pd(_mm_shuffle_epi32(sv, _MM_SHUFFLE(3, 2, 3, 2)));
      const __m128d s01 = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(h01, h01), _mm_mul_pd(v01, v01)));
      const __m128d s23 = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(h23, h23), _mm_mul_pd(v23, v23)));
      s0 = _mm_cvtsd_f64(s01), s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s01, s01));
      s2 = _mm_cvtsd_f64(s23), s3 = _mm_cvtsd_f64(_mm_unpackhi_pd(s23, s23));
    }
    travelled[j] = sum += s0;
    travelled[j + 1] = sum += s1;
    travelled[j + 2] = sum += s2;
    travelled[j + 3] = sum += s3;
  }
  for (; j < n; ++j) {
    const Point previous = out[j > 0 ? j - 1 : 0];
    const double dx = double(out[j].h) - previous.h, dy = double(out[j].v) - previous.v;
    travelled[j] = sum += std::sqrt(dx * dx + dy * dy);
  }
  return false;
}

}  // namespace display

namespace {

// The lowest and highest of count floats, NaN left out (+inf and -inf when every value is
// NaN), and whether any was NaN. minps and maxps give their second operand when the
// first is NaN, so a NaN sample leaves the running extremes as they are.
void MinMax(const float* v, int32_t count, float* lowest, float* highest, bool* nan) {
  const float inf = __builtin_inff();
  // Two accumulators of each, so that each takes one minps or maxps an iteration (one
  // chain through both made the loop wait on their latency); seven of the 32-bit build's
  // eight registers.
  __m128 lo = _mm_set1_ps(inf), hi = _mm_set1_ps(-inf), nans = _mm_setzero_ps();
  __m128 lo2 = lo, hi2 = hi;
  int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m128 x = _mm_loadu_ps(v + k), y = _mm_loadu_ps(v + k + 4);
    lo = _mm_min_ps(x, lo);
    lo2 = _mm_min_ps(y, lo2);
    hi = _mm_max_ps(x, hi);
    hi2 = _mm_max_ps(y, hi2);
    nans = _mm_or_ps(nans, _mm_cmpunord_ps(x, y));  // unordered when either is NaN
  }
  lo = _mm_min_ps(lo, lo2);  // neither holds a NaN
  hi = _mm_max_ps(hi, hi2);
  if (k + 4 <= count) {
    const __m128 x = _mm_loadu_ps(v + k);
    lo = _mm_min_ps(x, lo);
    hi = _mm_max_ps(x, hi);
    nans = _mm_or_ps(nans, _mm_cmpunord_ps(x, x));
    k += 4;
  }
  lo = _mm_min_ps(lo, _mm_movehl_ps(lo, lo));
  lo = _mm_min_ss(lo, _mm_shuffle_ps(lo, lo, 1));
  hi = _mm_max_ps(hi, _mm_movehl_ps(hi, hi));
  hi = _mm_max_ss(hi, _mm_shuffle_ps(hi, hi, 1));
  float l = _mm_cvtss_f32(lo), h = _mm_cvtss_f32(hi);
  bool anyNaN = _mm_movemask_ps(nans) != 0;
  for (; k < count; ++k) {
    const float x = v[k];
    if (x < l) l = x;
    if (x > h) h = x;
    anyNaN |= x != x;
  }
  *lowest = l;
  *highest = h;
  *nan = anyNaN;
}

}  // namespace

namespace display {

TraceColumns::TraceColumns(const float* v, int32_t n, double xStep, double xOrigin, double yScale, double baselineY)
    : v_(v), n_(n), xStep_(xStep), xOrigin_(xOrigin), yScale_(yScale), baselineY_(baselineY) {
  // With a finite, non-zero scale and a finite baseline, v * yScale + baselineY is monotone
  // in v and never NaN for a number (infinities included), and so is its rounding: the
  // extremes of a column's rounded values are the roundings of its extreme samples.
  monotone_ = std::isfinite(yScale) && yScale != 0.0 && std::isfinite(baselineY);
  estimate_ = std::isfinite(xStep) && xStep != 0.0 && std::isfinite(xOrigin);
  inverseStep_ = estimate_ ? 1.0 / xStep : 0.0;
  step_ = xStep > 0.0 ? 1 : -1;
  half_ = xStep > 0.0 ? 0.5 : -0.5;
  const double perColumn = 1.0 / std::fabs(xStep);
  guess_ = !(perColumn < double(n)) ? n : perColumn >= 1.0 ? int32_t(perColumn) : 1;
  last_ = Point{Y(n > 0 ? v[0] : 0.0f), ClampRound(xOrigin)};
  penDown_ = !(n > 0 && v[0] != v[0]);
}

// The last sample of the column that starts at `first` (x = X(first)). X is monotone in
// the sample number, so the column is one run. Where the column ends is estimated from
// the step and checked with X itself; when the check fails (the clamps, rounding at the
// boundary, steps that are not finite), probe where the last column would end, gallop on
// while still in it, then halve.
int32_t TraceColumns::ColumnEnd(int32_t first, int16_t x) {
  nextX_ = kUnknownX;
  int32_t in = first, out;
  const int32_t probe = std::min(first + guess_ - 1, n_ - 1);
  if (probe > first && X(probe) != x) {
    out = probe;
  } else {
    in = std::max(in, probe);
    for (int32_t step = 1;; step *= 2) {
      if (in == n_ - 1) return in;
      const int32_t p = std::min(in + step, n_ - 1);
      if (X(p) != x) {
        out = p;
        break;
      }
      in = p;
      if (step > n_) step = n_;  // no overflow
    }
  }
  while (out - in > 1) {
    const int32_t mid = in + (out - in) / 2;
    (X(mid) == x ? in : out) = mid;
  }
  return in;
}

// A column holding a missing sample, from sample `from` on: every sample as its own point,
// the pen lifted at each missing one and put down again (a move, then a line to the same
// point, so that a lone sample shows) at the next. Returns false when the batch is full or
// a move must begin the next batch; the column then resumes at next_.
bool TraceColumns::GapColumn(int32_t from, int32_t end, int16_t x, Point* out, int32_t room, int32_t* count) {
  for (int32_t i = from; i <= end; ++i) {
    if (v_[i] != v_[i]) {
      penDown_ = false;
      continue;
    }
    const Point p{Y(v_[i]), x};
    if (!penDown_) {
      if (*count > 0 || room < 2) {
        next_ = i;
        return false;
      }
      out[0] = p;
      out[1] = p;
      *count = 2;
      movesFirst_ = true;
      penDown_ = true;
    } else {
      if (*count == room) {
        next_ = i;
        return false;
      }
      out[(*count)++] = p;
    }
    last_ = p;
    first_ = false;
  }
  next_ = end + 1;
  return true;
}

int32_t TraceColumns::Next(Point* out, int32_t room) {
  int32_t count = 0;
  movesFirst_ = false;
  if (gapEnd_ >= 0) {  // a column with a gap, left part-way through
    if (!GapColumn(next_, gapEnd_, gapX_, out, room, &count)) return count;
    gapEnd_ = -1;
  }
  const __m128d scale = _mm_set1_pd(yScale_), baseline = _mm_set1_pd(baselineY_);
  while (next_ < n_ && room - count >= kMinRoom) {
    const int32_t a = next_;
    // After a gap the next number begins with a move, which only a batch's first point is.
    if (!penDown_ && count > 0 && v_[a] == v_[a]) break;
    const int16_t x = nextX_ != kUnknownX ? int16_t(nextX_) : X(a);
    // The column's last sample lies about where i * xStep + xOrigin crosses x +- 1/2;
    // the estimate holds when its sample is still in the column and the next one in the
    // next. The next column is, as a rule, the next x: then the next column need not round
    // its first sample, and no column waits for the one before to be found. Otherwise
    // ColumnEnd searches.
    int32_t b = -1;
    if (estimate_) {
      const double end = (x + half_ - xOrigin_) * inverseStep_;
      if (end >= a && end < n_ - 1) {
        b = int32_t(end);
        alignas(16) int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at),
                        ClampRound2(_mm_add_pd(_mm_mul_pd(_mm_set_pd(double(b + 1), double(b)), _mm_set1_pd(xStep_)),
                                               _mm_set1_pd(xOrigin_))));
        if (at[0] == x && at[1] == x + step_) {
          nextX_ = x + step_;
        } else if (at[0] == x && at[1] != x) {
          nextX_ = kUnknownX;
        } else {
          b = -1;
        }
      }
    }
    if (b < 0) b = ColumnEnd(a, x);
    guess_ = b - a + 1;
    float lo = v_[a], hi = v_[a];
    bool nan = false;
    if (monotone_) {
      MinMax(v_ + a, b - a + 1, &lo, &hi, &nan);
    } else {
      for (int32_t i = a; i <= b && !nan; ++i) nan = v_[i] != v_[i];
    }
    if (nan) {
      // Missing samples are gaps in the trace, not points: this column sample by sample.
      if (!GapColumn(a, b, x, out, room, &count)) {
        gapEnd_ = b;
        gapX_ = x;
        return count;
      }
      continue;
    }
    next_ = b + 1;
    // The rounded first, lowest, highest and last samples, four at once.
    alignas(16) int32_t y[4];
    const __m128 four = _mm_setr_ps(v_[a], lo, hi, v_[b]);
    _mm_store_si128(reinterpret_cast<__m128i*>(y),
                    Join(ClampRound2(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(four), scale), baseline)),
                         ClampRound2(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(four, four)), scale), baseline))));
    const int16_t first = int16_t(y[0]), last = int16_t(y[3]);
    int16_t lowest = int16_t(y[1]), highest = int16_t(y[2]);
    if (monotone_) {
      if (yScale_ < 0.0) std::swap(lowest, highest);
    } else {
      for (int32_t i = a + 1; i <= b; ++i) {
        const int16_t yi = Y(v_[i]);
        lowest = std::min(lowest, yi);
        highest = std::max(highest, yi);
      }
    }
    if (!penDown_) {
      // The pen goes down at the column's first point: a move there, then the column's
      // points from it as from a first point.
      out[0] = Point{first, x};
      count = 1;
      movesFirst_ = true;
      first_ = true;
      penDown_ = true;
    }
    // First, the two extremes, last; the extremes in the order that lets the first or the
    // last coincide with one of them, so a column of up to three samples gives no more
    // points than it has samples. A point where the pen already is adds nothing and is
    // written over (but the very first is kept).
    if (last == lowest || first == highest) std::swap(lowest, highest);
    // The four share the column's x, which only the first may share with the point before.
    out[count] = Point{first, x};
    count += first_ | (first != last_.v) | (x != last_.h);
    out[count] = Point{lowest, x};
    count += lowest != first;
    out[count] = Point{highest, x};
    count += highest != lowest;
    out[count] = Point{last, x};
    count += last != highest;
    first_ = false;
    last_ = Point{last, x};
  }
  return count;
}

}  // namespace display
