// Raster core, inline part: applying an ink to a run of pixels and a span sink that
// clips to the port's effective clip. Used by the shape rasterisers and the public
// QDFill* calls; no virtual calls and no per-pixel clipping.
#pragma once
#include <algorithm>
#include <cstring>

#include "quickdraw/qd_internal.h"

namespace qd {

inline void ApplyInk(uint32_t* d, int32_t n, const QDInk& ink) {
  const uint32_t v = ink.value;
  switch (ink.op) {
    case QDInkOp::none:
      break;
    case QDInkOp::copy:
      std::fill_n(d, n, v);
      break;
    case QDInkOp::xorr:
      for (int32_t i = 0; i < n; ++i) d[i] ^= v;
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
        base_(p->pixels.data()), stride_(p->width), left_(p->portRect.left), top_(p->portRect.top) {}

  // Nothing can be painted (empty clip or an ink that changes nothing).
  bool Idle() const { return box_.empty() || ink_.op == QDInkOp::none; }
  const geom::IRect& Box() const { return box_; }

  void Span(int32_t y, int32_t x0, int32_t x1) {
    if (y < box_.top || y >= box_.bottom) return;
    if (x0 < box_.left) x0 = box_.left;
    if (x1 > box_.right) x1 = box_.right;
    if (x1 <= x0) return;
    uint32_t* row = base_ + size_t(y - top_) * stride_;
    if (rect_) {
      ApplyInk(row + (x0 - left_), x1 - x0, ink_);
      return;
    }
    uint32_t n;
    const int32_t* xs = cursor_.Row(y, &n);
    for (uint32_t i = 0; i < n; i += 2) {
      int32_t a = std::max(x0, xs[i]), b = std::min(x1, xs[i + 1]);
      if (xs[i] >= x1) break;
      if (b > a) ApplyInk(row + (a - left_), b - a, ink_);
    }
  }

  // A rectangle of rows [top, bottom).
  void Rect(int32_t top, int32_t bottom, int32_t x0, int32_t x1) {
    top = std::max(top, box_.top);
    bottom = std::min(bottom, box_.bottom);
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

}  // namespace qd
