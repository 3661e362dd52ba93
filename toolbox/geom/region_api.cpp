// The classic region calls over the internal region algebra.
#include <toolbox/Quickdraw.h>

#include <new>

#include "geom/region.h"

namespace {
// The check that the calls below put their region handles through: a NULL handle or one without
// the magic value gives null, which they treat as no region.
geom::Region* R(RgnHandle h) { return h && h->magic == OpaqueRgnHandle::kMagic ? h : nullptr; }
}  // namespace

// The default member values already form a valid empty region. Failed allocation of the record
// gives NULL instead of an exception.
TB_API RgnHandle NewRgn(void) { return new (std::nothrow) OpaqueRgnHandle(); }

TB_API void DisposeRgn(RgnHandle rgn) {
  if (geom::Region* r = R(rgn)) {
    r->magic = 0;  // a second dispose is caught instead of freeing twice
    delete r;
  }
}

TB_API void CopyRgn(RgnHandle src, RgnHandle dst) {
  geom::Region *s = R(src), *d = R(dst);
  // Copying a region to itself is left out as there is nothing to do. Otherwise dst gets its own
  // copies of the bands and x values, so later changes to either do not affect the other.
  if (!s || !d || s == d) return;
  d->bands = s->bands;
  d->xs = s->xs;
  d->bbox = s->bbox;
}

TB_API void SetEmptyRgn(RgnHandle rgn) {
  if (geom::Region* r = R(rgn)) geom::SetEmpty(*r);
}

TB_API void SetRectRgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  // Inverted or zero-size edges give the empty region.
  if (geom::Region* r = R(rgn)) geom::SetRect(*r, geom::IRect{left, top, right, bottom});
}

TB_API void RectRgn(RgnHandle rgn, const Rect* rect) {
  geom::Region* r = R(rgn);
  // A NULL rect leaves the region as it was; it does not empty it.
  if (r && rect) geom::SetRect(*r, geom::FromRect(*rect));
}

TB_API void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv) {
  if (geom::Region* r = R(rgn)) geom::Offset(*r, dh, dv);
}

TB_API void InsetRgn(RgnHandle rgn, int16_t dh, int16_t dv) {
  if (geom::Region* r = R(rgn)) geom::Inset(*r, dh, dv);
}

static void Op(RgnHandle a, RgnHandle b, RgnHandle dst, geom::RgnOp op) {
  geom::Region *ra = R(a), *rb = R(b), *rd = R(dst);
  // All three handles must be valid, otherwise dst is left untouched. dst may be the same region
  // as a or b, which Combine allows.
  if (ra && rb && rd) geom::Combine(*ra, *rb, op, *rd);
}

TB_API void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst) { Op(a, b, dst, geom::RgnOp::sect); }
TB_API void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst) { Op(a, b, dst, geom::RgnOp::unite); }
// The order of operands matters here: the result is a without the pixels of b.
TB_API void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst) { Op(a, b, dst, geom::RgnOp::diff); }
TB_API void XorRgn(RgnHandle a, RgnHandle b, RgnHandle dst) { Op(a, b, dst, geom::RgnOp::xorr); }

TB_API Boolean RectInRgn(const Rect* rect, RgnHandle rgn) {
  geom::Region* r = R(rgn);
  // Tests the actual intervals, not just the bounds, so a rectangle lying wholly in a hole gives
  // false.
  return r && rect && geom::IntersectsRect(*r, geom::FromRect(*rect));
}

TB_API Boolean PtInRgn(Point pt, RgnHandle rgn) {
  geom::Region* r = R(rgn);
  return r && geom::Contains(*r, pt.h, pt.v);
}

TB_API Boolean EmptyRgn(RgnHandle rgn) {
  geom::Region* r = R(rgn);
  // An invalid handle counts as empty, whereas the other tests here answer false for one.
  return !r || geom::IsEmpty(*r);
}

TB_API Boolean EqualRgn(RgnHandle a, RgnHandle b) {
  geom::Region *ra = R(a), *rb = R(b);
  return ra && rb && geom::Equal(*ra, *rb);
}

TB_API Boolean IsRegionRectangular(RgnHandle rgn) {
  geom::Region* r = R(rgn);
  // True for an empty region as well, since IsRect accepts one.
  return r && geom::IsRect(*r);
}

TB_API Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds) {
  if (!bounds) return bounds;
  geom::Region* r = R(rgn);
  *bounds = r ? geom::ToRect(r->bbox) : Rect{0, 0, 0, 0};
  // Returns the caller's own pointer, with the rectangle filled in; an invalid region gives all
  // zeros.
  return bounds;
}
