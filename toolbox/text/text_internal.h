// What the picture module needs from the text module: measuring and painting with a
// port's text settings, outside the public calls (which use the current port).
#pragma once
#include "quickdraw/qd_internal.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace tbtext {

// A width as the 16-bit result of the classic measuring calls: clamped, not wrapped.
inline int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Width in pixels of the bytes in p's font, size and face (not limited to 16 bits).
int64_t MeasureText(const GrafPort* p, const unsigned char* bytes, int32_t count);
// The width of each byte in p's font, size and face, into widths[0..count), under one
// font lock; returns their sum. For callers that measure many runs of one text (fitting
// a title, wrapping words): a run's width is the difference of two running sums, the
// same as measuring the run.
int64_t MeasureEach(const GrafPort* p, const unsigned char* bytes, int32_t count, int32_t* widths);
// Paints the glyphs with their baseline starting at origin, in p's text mode,
// clipped; records nothing (the caller is the text bottleneck's painter).
void PaintText(GrafPort* p, const unsigned char* bytes, int16_t count, Point origin);
// The painter to hand to QDTextPrimitive (it calls PaintText).
const QDTextPainter& Painter();

// The whole-string masks PaintText keeps (on by default): tests turn them off to draw the
// reference pixels, and read how often a string was found (counts since the last call).
struct StringCacheCounts {
  uint64_t hits = 0, misses = 0;
};
void SetStringCacheEnabled(bool on);  // off also forgets every kept mask
StringCacheCounts TakeStringCacheCounts();

}  // namespace tbtext
