// A port's pixel buffer: one colour until first used, a huge-page mapping when large, and
// ports whose pixels were never written sized, read and drawn as if they had been.
#include <toolbox/Quickdraw.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_art.h"
#include "quickdraw/pixel_buffer.h"
#include "quickdraw/qd_internal.h"

namespace {

using qdtest::Canvas;
using qdtest::Join;

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000;

// Pixels in one buffer of each kind: the heap and, past the threshold, a mapping.
const size_t kSizes[] = {1, 7, qd::PixelBuffer::kMappedBytes / 4 - 1, qd::PixelBuffer::kMappedBytes / 4,
                         (size_t(3) << 20) / 4 + 5};

size_t CountOther(const uint32_t* px, size_t n, uint32_t colour) {
  size_t other = 0;
  for (size_t i = 0; i < n; ++i) other += px[i] != colour;
  return other;
}

TEST(PixelBuffer, AssignedColourIsWhatEveryAccessSees) {
  for (size_t n : kSizes) {
    for (uint32_t colour : {kWhite, 0u, 0x123456u}) {
      SCOPED_TRACE(std::to_string(n) + " pixels of " + std::to_string(colour));
      qd::PixelBuffer b;
      b.Assign(n, colour);
      EXPECT_EQ(b.size(), n);
      EXPECT_FALSE(b.empty());
      uint32_t seen = 1;
      EXPECT_TRUE(b.Unfilled(&seen));
      EXPECT_EQ(seen, colour);
      const qd::PixelBuffer& reader = b;
      EXPECT_EQ(reader[n - 1], colour);  // a read through the const side fills too
      EXPECT_FALSE(b.Unfilled(&seen));
      EXPECT_EQ(CountOther(b.data(), n, colour), 0u);
      b[0] = 7;
      EXPECT_EQ(reader.data()[0], 7u);
    }
  }
}

TEST(PixelBuffer, ReassignReplacesPixelsAndEmptyHasNone) {
  qd::PixelBuffer b;
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_FALSE(b.Unfilled(nullptr));
  for (size_t n : kSizes) {
    b.Assign(n, kRed);
    b.data()[n / 2] = 1;
    b.Assign(n, kWhite);  // a fresh buffer: the old pixel is gone
    EXPECT_EQ(CountOther(b.data(), n, kWhite), 0u) << n;
  }
  b.Assign(0, kRed);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_FALSE(b.Unfilled(nullptr));
}

TEST(PixelBuffer, AllocateLeavesTheWritingToTheCaller) {
  for (size_t n : kSizes) {
    qd::PixelBuffer b;
    b.Allocate(n);
    EXPECT_FALSE(b.Unfilled(nullptr));
    ASSERT_NE(b.data(), nullptr);
    for (size_t i = 0; i < n; ++i) b[i] = uint32_t(i);
    EXPECT_EQ(b[n - 1], uint32_t(n - 1));
  }
}

TEST(PixelBuffer, SwapAndMoveCarryTheUnwrittenColour) {
  qd::PixelBuffer a, b;
  a.Assign(kSizes[4], kRed);
  b.Assign(3, kWhite);
  b[1] = 5;
  a.swap(b);
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(a[1], 5u);
  uint32_t colour = 0;
  ASSERT_TRUE(b.Unfilled(&colour));
  EXPECT_EQ(colour, kRed);
  qd::PixelBuffer c(std::move(b));
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(CountOther(c.data(), c.size(), kRed), 0u);
  c = std::move(a);
  EXPECT_EQ(c.size(), 3u);
  EXPECT_EQ(c[1], 5u);
}

TEST(PixelBuffer, TooLargeIsBadAllocAndKeepsTheBuffer) {
  qd::PixelBuffer b;
  b.Assign(4, kRed);
  EXPECT_THROW(b.Assign(SIZE_MAX / 2, kWhite), std::bad_alloc);
#if !defined(VERIMO_SANITIZED)  // the sanitizer's allocator stops the process instead
  EXPECT_THROW(b.Allocate(SIZE_MAX / 4 - 1), std::bad_alloc);  // all of a 32-bit address space
#endif
  EXPECT_EQ(b.size(), 4u);
  EXPECT_EQ(b[3], kRed);
}

// Sizing a port that was never drawn in, for each way the new pixels can come out: the
// old colour where the old pixels fit, the background elsewhere.
TEST(LazyPorts, ResizeBeforeDrawingMatchesResizeAfter) {
  struct Case {
    int16_t w, h, toW, toH;
    int background;
  };
  const Case cases[] = {
      {4, 3, 6, 2, redColor},   {4, 3, 3, 5, redColor},   {4, 3, 2, 2, redColor}, {4, 3, 6, 5, whiteColor},
      {4, 3, 0, 0, redColor},   {4, 3, 5, 3, blackColor}, {300, 450, 700, 500, redColor},
      {700, 500, 300, 450, redColor}, {600, 420, 1015, 715, whiteColor}, {600, 420, 1015, 715, blueColor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.toW) + "x" +
                 std::to_string(c.toH) + " on " + std::to_string(c.background));
    // The same sizing of a port whose pixels were written (read first) and of one whose
    // pixels never were.
    Canvas written(c.w, c.h), lazy(c.w, c.h);
    int32_t w, h, row;
    ASSERT_NE(TBGetPortPixels(written.port(), &w, &h, &row), nullptr);
    SetPort(written.port());
    BackColor(c.background);
    SetPort(lazy.port());
    BackColor(c.background);
    ASSERT_TRUE(TBResizePort(written.port(), c.toW, c.toH));
    ASSERT_TRUE(TBResizePort(lazy.port(), c.toW, c.toH));
    EXPECT_EQ(TBGetPixel(lazy.port(), int16_t(c.toW - 1), int16_t(c.toH - 1)),
              TBGetPixel(written.port(), int16_t(c.toW - 1), int16_t(c.toH - 1)));
    EXPECT_EQ(written.Art(), lazy.Art());
    // Drawing after the sizing reaches every pixel the same way.
    Rect r{1, 1, int16_t(c.toH - 1), int16_t(c.toW - 1)};
    SetPort(written.port());
    PaintRect(&r);
    SetPort(lazy.port());
    PaintRect(&r);
    EXPECT_EQ(written.Art(), lazy.Art());
  }
}

TEST(LazyPorts, PixelReadsOfAnUndrawnPortSeeWhite) {
  for (int16_t side : {int16_t(3), int16_t(900)}) {
    Canvas cv(side, side);
    EXPECT_EQ(TBGetPixel(cv.port(), int16_t(side - 1), 0), kWhite);
    EXPECT_EQ(TBGetPixel(cv.port(), side, 0), 0xFFFFFFFFu);  // outside
    int32_t w, h, row;
    const uint32_t* px = TBGetPortPixels(cv.port(), &w, &h, &row);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(CountOther(px, size_t(w) * size_t(h), kWhite), 0u);
  }
}

TEST(LazyPorts, DrawingThenSizingALargePortKeepsItsPixels) {
  GrafPtr saved;
  GetPort(&saved);
  GrafPtr p = TBNewWindowPort(600, 420);
  ASSERT_NE(p, nullptr);
  RgnHandle vis = NewRgn();
  SetRectRgn(vis, 0, 0, 600, 420);
  TBSetPortVisRgn(p, vis);
  SetPort(p);
  Rect box{400, 590, 410, 600};
  PaintRect(&box);
  BackColor(redColor);
  ASSERT_TRUE(TBResizePort(p, 1015, 715));
  EXPECT_EQ(TBGetPixel(p, 595, 405), 0u);
  EXPECT_EQ(TBGetPixel(p, 589, 405), kWhite);
  EXPECT_EQ(TBGetPixel(p, 600, 405), kRed);
  EXPECT_EQ(TBGetPixel(p, 10, 420), kRed);
  ASSERT_TRUE(TBResizePort(p, 595, 404));
  EXPECT_EQ(TBGetPixel(p, 594, 403), 0u);
  EXPECT_EQ(TBGetPixel(p, 589, 403), kWhite);
  SetPort(saved);
  TBDisposeWindowPort(p);
  DisposeRgn(vis);
}

}  // namespace
