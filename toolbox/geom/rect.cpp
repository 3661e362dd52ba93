// Points and rectangles: the classic calls on plain values. Sums wrap in 16 bits, as in
// QuickDraw.
#include <toolbox/Quickdraw.h>

#include <algorithm>

namespace {
// Keeps the low 16 bits by going through unsigned types: 32767 + 1 = 32768 becomes -32768.
int16_t Wrap(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }
}  // namespace

TB_API void SetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  if (!r) return;
  r->left = left;
  r->top = top;
  r->right = right;
  r->bottom = bottom;
}

TB_API void OffsetRect(Rect* r, int16_t dh, int16_t dv) {
  if (!r) return;
  r->left = Wrap(r->left + dh);
  r->right = Wrap(r->right + dh);
  r->top = Wrap(r->top + dv);
  r->bottom = Wrap(r->bottom + dv);
}

// A rectangle inset to nothing becomes (0,0,0,0), as in QuickDraw.
TB_API void InsetRect(Rect* r, int16_t dh, int16_t dv) {
  if (!r) return;
  // The edges are worked out in 32 bits so that the emptiness test sees their true order; wrapping
  // first could make a collapsed rectangle look valid. A 10-wide rectangle at 0 inset by 5 gives
  // left 5 and right 5, which counts as empty.
  int32_t left = r->left + dh, right = r->right - dh, top = r->top + dv, bottom = r->bottom - dv;
  if (right <= left || bottom <= top) {
    *r = Rect{0, 0, 0, 0};
    return;
  }
  r->left = Wrap(left);
  r->right = Wrap(right);
  r->top = Wrap(top);
  r->bottom = Wrap(bottom);
}

TB_API Boolean SectRect(const Rect* a, const Rect* b, Rect* dst) {
  if (!a || !b) {
    if (dst) *dst = Rect{0, 0, 0, 0};
    return false;
  }
  // The fields go in the order top, left, bottom, right. Building a local value first lets dst be
  // the same rectangle as a or b.
  Rect r{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
         std::min(a->right, b->right)};
  // Rectangles that only share an edge do not intersect: 0..10 and 10..20 give left 10 and right
  // 10, so the result is false and dst becomes all zeros.
  bool ok = !EmptyRect(a) && !EmptyRect(b) && r.bottom > r.top && r.right > r.left;
  if (dst) *dst = ok ? r : Rect{0, 0, 0, 0};
  return ok;
}

TB_API void UnionRect(const Rect* a, const Rect* b, Rect* dst) {
  if (!a || !b || !dst) return;
  // Empty inputs get no special treatment: (0,0,0,0) joined with a rectangle at 10..20 reaches
  // from 0 to 20.
  Rect r{std::min(a->top, b->top), std::min(a->left, b->left), std::max(a->bottom, b->bottom),
         std::max(a->right, b->right)};
  *dst = r;
}

TB_API Boolean PtInRect(Point pt, const Rect* r) {
  // The left and top edges are inside, the right and bottom edges outside, so adjacent rectangles
  // never both contain a point.
  return r && pt.h >= r->left && pt.h < r->right && pt.v >= r->top && pt.v < r->bottom;
}

TB_API Boolean EqualRect(const Rect* a, const Rect* b) {
  // Edges are compared as they stand, so two empty rectangles with different edges are not equal.
  return a && b && a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

// NULL and inverted edges both count as empty.
TB_API Boolean EmptyRect(const Rect* r) { return !r || r->bottom <= r->top || r->right <= r->left; }

TB_API void Pt2Rect(Point a, Point b, Rect* dst) {
  if (!dst) return;
  // The corners may come in any order: h values 5 and 2 give left 2 and right 5. Nothing is added
  // to the larger one, so by PtInRect's rule that corner lies just outside.
  dst->left = std::min(a.h, b.h);
  dst->right = std::max(a.h, b.h);
  dst->top = std::min(a.v, b.v);
  dst->bottom = std::max(a.v, b.v);
}

TB_API void SetPt(Point* pt, int16_t h, int16_t v) {
  if (!pt) return;
  pt->h = h;
  pt->v = v;
}

TB_API void AddPt(Point src, Point* dst) {
  if (!dst) return;
  dst->h = Wrap(dst->h + src.h);
  dst->v = Wrap(dst->v + src.v);
}

TB_API void SubPt(Point src, Point* dst) {
  if (!dst) return;
  // The direction is dst minus src, with the result left in dst.
  dst->h = Wrap(dst->h - src.h);
  dst->v = Wrap(dst->v - src.v);
}

TB_API Boolean EqualPt(Point a, Point b) { return a.h == b.h && a.v == b.v; }
