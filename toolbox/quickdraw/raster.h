// Raster core, inline part: applying an ink to a run of pixels and a span sink that
// clips to the port's effective clip. Used by the shape rasterisers and the public
// QDFill* calls; no virtual calls and no per-pixel clipping.
#pragma once
#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "quickdraw/qd_internal.h"

// Translation units built with SSE2 (lines_sse2.cpp) get their own copy of these inline
// functions, so that the two builds never mix.
#ifdef __SSE2__
#define QD_RASTER_VARIANT sse2_inline
#else
#define QD_RASTER_VARIANT base_inline
#endif

namespace qd {
inline namespace QD_RASTER_VARIANT {

inline uint32_t Pixel(const RGBColor& c) {
  return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | uint32_t(c.blue >> 8);
}

// The ink of a transfer mode (see the table in Quickdraw.h).
inline QDInk InkForMode(const GrafPort* p, int16_t mode) {
  const uint32_t fg = Pixel(p->rgbFgColor), bg = Pixel(p->rgbBkColor);
  if (mode >= 0 && mode < 16) {
    const bool inverted = (mode & 4) != 0;
    switch (mode & 3) {
      case srcCopy: return QDInk{QDInkOp::copy, inverted ? bg : fg};
      case srcOr: return inverted ? QDInk{} : QDInk{QDInkOp::copy, fg};
      case srcXor: return inverted ? QDInk{} : QDInk{QDInkOp::xorr, (fg ^ bg) & 0xFFFFFF};
      default: return QDInk{QDInkOp::copy, inverted ? fg : bg};  // srcBic
    }
  }
  switch (mode) {
    case addMax: return QDInk{QDInkOp::max, fg};
    case adMin: return QDInk{QDInkOp::min, fg};
    default: return QDInk{QDInkOp::copy, fg};
  }
}

// A solid run: rep stosl for long runs (fast-string stores, as fast as memset), SSE2
// stores for the rest, inlined. rep stosl starts slowly: below a kilobyte a loop of
// aligned stores between two unaligned ones (which may overlap them) is quicker; a panel's
// rows of 160 pixels take four fifths of the time.
__attribute__((always_inline)) inline void FillRun(uint32_t* d, int32_t n, uint32_t v) {
#ifdef __SSE2__
  constexpr int32_t kLong = 256;
#else
  constexpr int32_t kLong = 64;
#endif
#if defined(__i386__) || defined(__x86_64__)
  if (n >= kLong) {
    size_t count = size_t(n);
    asm volatile("rep stosl" : "+D"(d), "+c"(count) : "a"(v) : "memory");
    return;
  }
#endif
#ifdef __SSE2__
  if (n >= 4) {
    const __m128i x = _mm_set1_epi32(int(v));
    uint32_t* const end = d + n;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), x);
    // The first 16-byte boundary after d (pixels are 4-byte aligned): at most 4 pixels on.
    uint32_t* q = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(d) + 16) & ~uintptr_t(15));
    for (; q + 8 <= end; q += 8) {
      _mm_store_si128(reinterpret_cast<__m128i*>(q), x);
      _mm_store_si128(reinterpret_cast<__m128i*>(q + 4), x);
    }
    if (q + 4 <= end) _mm_store_si128(reinterpret_cast<__m128i*>(q), x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 4), x);
    return;
  }
#endif
  for (int32_t i = 0; i < n; ++i) d[i] = v;
}

__attribute__((always_inline)) inline void XorRun(uint32_t* d, int32_t n, uint32_t v) {
#ifdef __SSE2__
  const __m128i x = _mm_set1_epi32(int(v));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i* q = reinterpret_cast<__m128i*>(d + i);
    _mm_storeu_si128(q, _mm_xor_si128(_mm_loadu_si128(q), x));
  }
  for (; i < n; ++i) d[i] ^= v;  // XOR must not touch a pixel twice: no overlapping tail
#else
  for (int32_t i = 0; i < n; ++i) d[i] ^= v;
#endif
}

inline __attribute__((always_inline)) void ApplyInk(uint32_t* d, int32_t n, const QDInk& ink) {
  const uint32_t v = ink.value;
  switch (ink.op) {
    case QDInkOp::none:
      break;
    case QDInkOp::copy:
      FillRun(d, n, v);
      break;
    case QDInkOp::xorr:
      XorRun(d, n, v);
      break;
    case QDInkOp::max: {
      const uint32_t r = v & 0xFF0000, g = v & 0xFF00, b = v & 0xFF;
      for (int32_t i = 0; i < n; ++i) {
        uint32_t x = d[i];
        d[i] = std::max(x & 0xFF0000, r) | std::max(x & 0xFF00, g) | std::max(x & 0xFF, b);
      }
      break;
    }
    case QDInkOp::min: {
      const uint32_t r = v & 0xFF0000, g = v & 0xFF00, b = v & 0xFF;
      for (int32_t i = 0; i < n; ++i) {
        uint32_t x = d[i];
        d[i] = std::min(x & 0xFF0000, r) | std::min(x & 0xFF00, g) | std::min(x & 0xFF, b);
      }
      break;
    }
  }
}

// Paints spans of one primitive: each span is clipped to visRgn ∩ clipRgn ∩ port bounds.
class SpanSink {
 public:
  SpanSink(GrafPort* p, const QDInk& ink)
      : clip_(QDEffectiveClip(p)), cursor_(clip_), ink_(ink), rect_(p->effClipRect), box_(p->effBox),
        base_(box_.empty() ? nullptr : p->pixels.data()), stride_(p->width), left_(p->portRect.left), top_(p->portRect.top) {}

  // Nothing can be painted (empty clip or an ink that changes nothing).
  bool Idle() const { return box_.empty() || ink_.op == QDInkOp::none; }
  const geom::IRect& Box() const { return box_; }

  __attribute__((always_inline)) void Span(int32_t y, int32_t x0, int32_t x1) {
    if (y < box_.top || y >= box_.bottom) return;
    if (x0 < box_.left) x0 = box_.left;
    if (x1 > box_.right) x1 = box_.right;
    if (x1 <= x0) return;
    uint32_t* row = base_ + size_t(y - top_) * stride_;
    if (rect_) {
      ApplyInk(row + (x0 - left_), x1 - x0, ink_);
      return;
    }
    SpanClipped(row, y, x0, x1);
  }

 private:
  void SpanClipped(uint32_t* row, int32_t y, int32_t x0, int32_t x1) {
    uint32_t n;
    const int32_t* xs = cursor_.Row(y, &n);
    for (uint32_t i = 0; i < n; i += 2) {
      int32_t a = std::max(x0, xs[i]), b = std::min(x1, xs[i + 1]);
      if (xs[i] >= x1) break;
      if (b > a) ApplyInk(row + (a - left_), b - a, ink_);
    }
  }


 public:
  // A rectangle of rows [top, bottom).
  void Rect(int32_t top, int32_t bottom, int32_t x0, int32_t x1) {
    top = std::max(top, box_.top);
    bottom = std::min(bottom, box_.bottom);
    if (rect_ && top < bottom && std::max(x0, box_.left) == left_ && std::min(x1, box_.right) == left_ + stride_) {
      // Whole rows of the buffer (the clip is a rectangle spanning the width): one run.
      ApplyInk(base_ + size_t(top - top_) * stride_, int32_t(bottom - top) * stride_, ink_);
      return;
    }
    for (int32_t y = top; y < bottom; ++y) Span(y, x0, x1);
  }

 private:
  const OpaqueRgnHandle& clip_;
  geom::RowCursor cursor_;
  QDInk ink_;
  bool rect_;
  geom::IRect box_;
  uint32_t* base_;
  int32_t stride_, left_, top_;
};

}  // namespace QD_RASTER_VARIANT
}  // namespace qd
