// Ports: current port, bounds, coordinates, resizing, the theme drawing state, and the
// per-primitive bottleneck (recorder and observers) with the raster calls other modules use.
#include <toolbox/Appearance.h>
#include <toolbox/QDOffscreen.h>
#include <toolbox/Quickdraw.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "qd_art.h"
#include "quickdraw/qd_internal.h"

namespace {

using qdtest::Canvas;
using qdtest::Join;

// Draws into small ports and compares the resulting pixels, port fields or captured events with
// literal expectations. Many tests draw through a Canvas, whose port is current while the object
// lives, and reach the internal record through QDValidPort to set fields or call the raster
// routines directly. Window port tests select the port themselves and put another one back before
// disposing of it. Rect is laid out top, left, bottom, right and Point as v then h, so R accepts
// the sides in left, top, right, bottom order and swaps them; a bare Point{5, 7} means v 5, h 7.
Rect R(int16_t l, int16_t t, int16_t r, int16_t b) { return Rect{t, l, b, r}; }

TEST(Ports, OffscreenPortBasics) {
  Rect b = R(10, 20, 30, 25);
  GrafPtr p = TBNewOffscreenPort(&b);
  ASSERT_NE(p, nullptr);
  Rect got;
  GetPortBounds(p, &got);
  EXPECT_TRUE(EqualRect(&got, &b));
  // The visible region of a new offscreen port must equal its bounds, so drawing needs no further
  // setup.
  RgnHandle vis = NewRgn(), want = NewRgn();
  GetPortVisibleRegion(p, vis);
  RectRgn(want, &b);
  EXPECT_TRUE(EqualRgn(vis, want));
  EXPECT_TRUE(IsPortOffscreen(p));
  int32_t w, h, row;
  uint32_t* px = TBGetPortPixels(p, &w, &h, &row);
  ASSERT_NE(px, nullptr);
  // The pixel buffer is sized from the bounds: 30 - 10 = 20 wide and 25 - 20 = 5 high. Its first
  // element is the local point (10, 20), not (0, 0).
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(px[0], 0xFFFFFFu);
  EXPECT_EQ(TBGetPixel(p, 10, 20), 0xFFFFFFu);
  // The outside result has its top byte set, so it can't be confused with white, which is
  // 0xFFFFFF.
  EXPECT_EQ(TBGetPixel(p, 9, 20), 0xFFFFFFFFu);  // outside
  SetPort(p);
  GrafPtr cur;
  GetPort(&cur);
  EXPECT_EQ(cur, p);
  TBDisposeOffscreenPort(p);  // disposing the current port leaves no current port
  GetPort(&cur);
  EXPECT_EQ(cur, nullptr);
  Rect r = R(0, 0, 5, 5);
  PaintRect(&r);  // no port: nothing happens
  DisposeRgn(vis);
  DisposeRgn(want);

  // Zero width, a width of 20000 and a null rectangle must each yield a null port.
  Rect empty = R(0, 0, 0, 5), huge = R(0, 0, 20000, 10);
  EXPECT_EQ(TBNewOffscreenPort(&empty), nullptr);
  EXPECT_EQ(TBNewOffscreenPort(&huge), nullptr);
  EXPECT_EQ(TBNewOffscreenPort(nullptr), nullptr);
}

TEST(Ports, LocalGlobalAndOrigin) {
  GrafPtr saved;
  GetPort(&saved);
  GrafPtr p = TBNewWindowPort(100, 50);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(IsPortOffscreen(p));
  TBSetPortGlobalOrigin(p, Point{40, 200});  // content's top-left at h 200, v 40
  SetPort(p);
  Point pt{5, 7};
  // The global origin is added on each axis: h 7 + 200 = 207, v 5 + 40 = 45. GlobalToLocal must
  // undo it exactly.
  LocalToGlobal(&pt);
  EXPECT_EQ(pt.h, 207);
  EXPECT_EQ(pt.v, 45);
  GlobalToLocal(&pt);
  EXPECT_EQ(pt.h, 7);
  EXPECT_EQ(pt.v, 5);
  // SetOrigin renames the local coordinates; the same pixel keeps its global position.
  RgnHandle vis = NewRgn();
  // The visible region is set in the old coordinates, before SetOrigin, so the later comparison
  // with the bounds shows that SetOrigin shifts this region too.
  SetRectRgn(vis, 0, 0, 100, 50);
  TBSetPortVisRgn(p, vis);
  SetOrigin(-10, 1000);
  Rect b;
  GetPortBounds(p, &b);
  EXPECT_EQ(b.left, -10);
  EXPECT_EQ(b.top, 1000);
  EXPECT_EQ(b.right, 90);
  EXPECT_EQ(b.bottom, 1050);
  // This is v 1000, h -10, the new name of the top-left corner, so it must still map to global h
  // 200, v 40.
  Point q{1000, -10};
  LocalToGlobal(&q);
  EXPECT_EQ(q.h, 200);
  EXPECT_EQ(q.v, 40);
  GetPortVisibleRegion(p, vis);
  Rect vb;
  GetRegionBounds(vis, &vb);
  EXPECT_TRUE(EqualRect(&vb, &b));
  // One pixel at the renamed top-left corner has to land in the first element of the buffer.
  Rect px = R(-10, 1000, -9, 1001);
  PaintRect(&px);
  int32_t w, h, row;
  EXPECT_EQ(TBGetPortPixels(p, &w, &h, &row)[0], 0u);
  SetPort(saved);
  TBDisposeWindowPort(p);
  DisposeRgn(vis);
}

TEST(Ports, ResizeKeepsPixelsAndFillsWithBackground) {
  Canvas cv(4, 3);
  Rect r = R(0, 0, 4, 3);
  PaintRect(&r);
  BackColor(redColor);
  // Growing from 4 to 6 columns fills the two new ones with the current background, red, while
  // shrinking from 3 rows to 2 drops the last. The old black pixels stay in place.
  ASSERT_TRUE(TBResizePort(cv.port(), 6, 2));
  EXPECT_EQ(cv.Art(), Join({"####rr", "####rr"}));
  RgnHandle vis = NewRgn();
  GetPortVisibleRegion(cv.port(), vis);
  Rect vb;
  GetRegionBounds(vis, &vb);
  EXPECT_EQ(vb.right, 6);
  EXPECT_EQ(vb.bottom, 2);
  PaintRect(&r);  // drawing reaches the new pixels
  Rect all = R(0, 0, 6, 2);
  // XOR with a black pen inverts: the black columns turn white and the red ones, 0xFF0000, turn to
  // 0x00FFFF, cyan. Both changes in one paint show that old and new columns are reachable.
  PenMode(patXor);
  ForeColor(blackColor);
  BackColor(whiteColor);
  PaintRect(&all);
  EXPECT_EQ(cv.Art(), Join({"....cc", "....cc"}));
  // A negative width is refused through the return value.
  EXPECT_FALSE(TBResizePort(cv.port(), -1, 2));
  DisposeRgn(vis);
}

TEST(Ports, ClipRegionAccessors) {
  Canvas cv(4, 4);
  RgnHandle clip = NewRgn();
  GetPortClipRegion(cv.port(), clip);
  Rect b;
  GetRegionBounds(clip, &b);
  EXPECT_EQ(b.left, -32768);  // wide open
  EXPECT_EQ(b.right, 32767);
  // With the clip cut down to the pixel at (1, 1), painting the whole port may change that pixel
  // alone.
  SetRectRgn(clip, 1, 1, 2, 2);
  SetPortClipRegion(cv.port(), clip);
  Rect all = R(0, 0, 4, 4);
  PaintRect(&all);
  EXPECT_EQ(cv.Art(), Join({"....", ".#..", "....", "...."}));
  DisposeRgn(clip);
}

// The effective clip of rectangular visible and clip regions is computed without
// combining regions, and a ClipRect to the clip the port already has keeps the cache:
// both must give what combining the regions gives, whatever changed in between.
TEST(Ports, EffectiveClipOfRectanglesIsTheRegionIntersection) {
  // The fixed seed makes a failing iteration number reproducible.
  std::mt19937 rng(31);
  const int16_t left = -7, top = 12;
  GrafPtr port = TBNewWindowPort(30, 20);
  ASSERT_NE(port, nullptr);
  GrafPtr saved;
  GetPort(&saved);
  SetPort(port);
  SetOrigin(left, top);
  GrafPort* p = QDValidPort(port);
  // Starts lie from 5 pixels before the port's origin to past its far edges, and sizes run from -2
  // to 32 across and -2 to 22 down. That gives rectangles inside, straddling and outside the port,
  // and some with their sides reversed.
  auto rect = [&](int spread) {
    const int16_t l = int16_t(left - 5 + int(rng() % (40 + spread))), t = int16_t(top - 5 + int(rng() % (30 + spread)));
    return Rect{t, l, int16_t(t + int(rng() % 25) - 2), int16_t(l + int(rng() % 35) - 2)};  // some empty
  };
  for (int iter = 0; iter < 500; ++iter) {
    RgnHandle vis = NewRgn();
    const Rect v = rect(0);
    RectRgn(vis, &v);
    if (iter % 7 == 0) {  // a visible region that is not a rectangle
      RgnHandle other = NewRgn();
      const Rect o = rect(0);
      RectRgn(other, &o);
      UnionRgn(vis, other, vis);
      DisposeRgn(other);
    }
    TBSetPortVisRgn(port, vis);
    Rect c = rect(20);
    ClipRect(&c);
    if (iter % 3 == 0) ClipRect(&c);  // the same clip again
    if (iter % 3 == 1) {  // one side moved, or emptied
      ClipRect(&c);
      // Computing the clip here, between two ClipRect calls, fills the cache for the old
      // rectangle. The changed one that follows must then invalidate it, or the comparison below
      // sees a stale result.
      QDEffectiveClip(p);
      (iter % 2 ? c.top : c.bottom) += 3;
      // Reached for iterations such as 10 and 25, where the clip goes from its earlier rectangle
      // to an empty one.
      if (iter % 5 == 0) c.bottom = c.top;
      ClipRect(&c);
    }
    // The reference result is built the slow way, as visible region ∩ clip ∩ port bounds, using
    // general region operations.
    OpaqueRgnHandle want, bounds, clip;
    geom::SetRect(bounds, geom::FromRect(p->portRect));
    geom::SetRect(clip, geom::FromRect(c));  // the clip asked for last
    geom::Combine(*vis, clip, geom::RgnOp::sect, want);
    geom::Combine(want, bounds, geom::RgnOp::sect, want);
    // The call comes before effClipRect and effBox are read, so that those fields describe the
    // clip just asked for.
    const OpaqueRgnHandle& got = QDEffectiveClip(p);
    ASSERT_TRUE(geom::Equal(got, want)) << "iteration " << iter;
    ASSERT_EQ(p->effClipRect, geom::IsRect(want));
    if (!geom::IsEmpty(want)) {
      ASSERT_EQ(p->effBox.left, want.bbox.left);
      ASSERT_EQ(p->effBox.bottom, want.bbox.bottom);
    } else {
      ASSERT_TRUE(p->effBox.empty());
    }
    DisposeRgn(vis);
  }
  // A port about to be disposed of must not be made current again, so null is selected if it was
  // the saved one.
  SetPort(saved == port ? nullptr : saved);
  TBDisposeWindowPort(port);
}

TEST(Appearance, SaveNormalizeRestore) {
  Canvas cv(4, 4);
  // Pen, colors and text fields all get values that differ from the normalized ones, so that both
  // the reset and the restore can be seen.
  PenSize(3, 2);
  PenMode(patXor);
  MoveTo(2, 3);
  ForeColor(redColor);
  BackColor(blueColor);
  GrafPort* gp = QDValidPort(cv.port());
  gp->txFont = 4;
  gp->txSize = 18;
  gp->txFace = bold;
  ThemeDrawingState st = nullptr;
  ASSERT_EQ(GetThemeDrawingState(&st), noErr);
  ASSERT_NE(st, nullptr);
  // Normalizing gives a 1-pixel patCopy pen, black on white, and zeroed text fields. The saved
  // state must be taken first, as these values overwrite the port's own.
  ASSERT_EQ(NormalizeThemeDrawingState(), noErr);
  PenState ps;
  GetPenState(&ps);
  EXPECT_EQ(ps.pnSize.h, 1);
  EXPECT_EQ(ps.pnMode, patCopy);
  RGBColor f, b;
  GetForeColor(&f);
  GetBackColor(&b);
  EXPECT_EQ(TBPixelFromRGB(&f), 0u);
  EXPECT_EQ(TBPixelFromRGB(&b), 0xFFFFFFu);
  EXPECT_EQ(gp->txFont, 0);
  EXPECT_EQ(gp->txSize, 0);
  EXPECT_EQ(gp->txFace, 0);
  // Passing true also disposes of the state, so st must not be used after this.
  ASSERT_EQ(SetThemeDrawingState(st, true), noErr);
  GetPenState(&ps);
  EXPECT_EQ(ps.pnSize.h, 3);
  EXPECT_EQ(ps.pnSize.v, 2);
  EXPECT_EQ(ps.pnMode, patXor);
  EXPECT_EQ(ps.pnLoc.h, 2);
  GetForeColor(&f);
  GetBackColor(&b);
  EXPECT_EQ(TBPixelFromRGB(&f), 0xFF0000u);
  EXPECT_EQ(TBPixelFromRGB(&b), 0x0000FFu);
  EXPECT_EQ(gp->txFont, 4);
  EXPECT_EQ(gp->txSize, 18);
  EXPECT_EQ(gp->txFace, bold);
  // A state set without disposal can be used again, then disposed of.
  ThemeDrawingState st2 = nullptr;
  ASSERT_EQ(GetThemeDrawingState(&st2), noErr);
  EXPECT_EQ(SetThemeDrawingState(st2, false), noErr);
  EXPECT_EQ(DisposeThemeDrawingState(st2), noErr);
  EXPECT_EQ(DisposeThemeDrawingState(nullptr), paramErr);
}

TEST(Appearance, NoPortIsAnError) {
  GrafPtr saved;
  GetPort(&saved);
  SetPort(nullptr);
  // Starts as a non-null dummy, so the null check below proves that the failing call clears the
  // output.
  ThemeDrawingState st = reinterpret_cast<ThemeDrawingState>(1);
  EXPECT_EQ(GetThemeDrawingState(&st), paramErr);
  EXPECT_EQ(st, nullptr);
  EXPECT_EQ(NormalizeThemeDrawingState(), paramErr);
  SetPort(saved);
}

// ---------------------------------------------------------------------------------
// The bottleneck
// ---------------------------------------------------------------------------------

struct Log : QDListener {
  std::vector<std::string> events;
  // Adds pnVis to the event, so a test can tell that a line was reported while the pen was hidden.
  void OnLine(GrafPort* p, Point a, Point b) override {
    events.push_back("line " + std::to_string(a.h) + "," + std::to_string(a.v) + "-" + std::to_string(b.h) + "," +
                     std::to_string(b.v) + " vis " + std::to_string(p->pnVis));
  }
  void OnRect(GrafPort*, QDVerb v, const Rect& r) override {
    events.push_back("rect " + std::to_string(int(v)) + " " + std::to_string(r.left) + "," + std::to_string(r.top));
  }
  void OnOval(GrafPort*, QDVerb v, const Rect&) override { events.push_back("oval " + std::to_string(int(v))); }
  void OnRegion(GrafPort*, QDVerb v, RgnHandle) override { events.push_back("rgn " + std::to_string(int(v))); }
  // The text comes with a length, so the string is built from n bytes without relying on a
  // terminator. The vertical position is left out of the event.
  void OnText(GrafPort*, const unsigned char* s, int16_t n, Point at) override {
    events.push_back("text " + std::string(reinterpret_cast<const char*>(s), size_t(n)) + " at " +
                     std::to_string(at.h));
  }
};

TEST(Bottleneck, RecorderSeesPrimitivesEvenWithTheHiddenPen) {
  Canvas cv(8, 8);
  Log recorder, observer, global;
  GrafPort* p = QDValidPort(cv.port());
  // The port and the global list are given addresses of locals of this test, so all three must be
  // detached before it returns.
  p->pictureRecorder = &recorder;
  QDAddObserver(p, &observer);
  QDAddGlobalObserver(&global);
  HidePen();  // as OpenPicture does
  MoveTo(1, 1);
  LineTo(5, 6);
  // A line of no length still counts as a primitive: it starts and ends at the pen, which LineTo
  // left at 5,6.
  Line(0, 0);
  Rect r = R(1, 2, 3, 4);
  FrameRect(&r);
  PaintRect(&r);
  EraseOval(&r);
  InvertRect(&r);
  RgnHandle rgn = NewRgn();
  RectRgn(rgn, &r);
  PaintRgn(rgn);
  DisposeRgn(rgn);
  const std::string blank = Join(std::vector<std::string>(8, "........"));
  EXPECT_EQ(cv.Art(), blank);  // recording draws nothing
  // The number after each shape is its verb: 0 frame, 1 paint, 2 erase, 3 invert. Recorder, port
  // observer and global observer must get the same events in the same order.
  const std::vector<std::string> want = {"line 1,1-5,6 vis -1", "line 5,6-5,6 vis -1", "rect 0 1,2", "rect 1 1,2",
                                         "oval 2",              "rect 3 1,2",          "rgn 1"};
  EXPECT_EQ(recorder.events, want);
  EXPECT_EQ(observer.events, want);
  EXPECT_EQ(global.events, want);
  // Balances HidePen. With the recorder gone as well, the next PaintRect must change pixels but
  // add no events to the detached listeners.
  ShowPen();
  p->pictureRecorder = nullptr;
  QDRemoveObserver(p, &observer);
  QDRemoveGlobalObserver(&global);
  PaintRect(&r);
  EXPECT_EQ(recorder.events.size(), want.size());
  EXPECT_EQ(observer.events.size(), want.size());
  EXPECT_NE(cv.Art(), blank);
}

struct BoxPainter : QDTextPainter {
  // Paints a 3 x 2 box for each character, as a stand-in for glyphs.
  void Paint(GrafPort* port, const unsigned char*, int16_t count, Point origin) const override {
    // Each character gets a cell 4 wide and 2 high; the fourth column stays 0 and forms the gap
    // between boxes.
    std::vector<uint8_t> mask(size_t(count) * 4 * 2, 0);
    for (int i = 0; i < count; ++i)
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) mask[size_t(y) * count * 4 + i * 4 + x] = 200;
    // Subtracting the mask height puts the boxes on the two rows above the baseline, so a baseline
    // at v 3 fills rows 1 and 2.
    QDFillMask(port, mask.data(), count * 4, 2, count * 4, origin.h, origin.v - 2, QDInkForMode(port, port->txMode));
  }
};

TEST(Bottleneck, TextGoesThroughThePainterClippedAndObserved) {
  Canvas cv(10, 4);
  Log observer;
  GrafPort* p = QDValidPort(cv.port());
  QDAddObserver(p, &observer);
  Rect clip = R(0, 0, 6, 4);
  ClipRect(&clip);
  const unsigned char s[] = "ab";
  // Starting at h 1, the first box covers columns 1 to 3 and the second 5 to 7. The clip ends at
  // 6, so just column 5 of the second remains.
  QDTextPrimitive(p, s, 2, Point{3, 1}, BoxPainter());
  EXPECT_EQ(cv.Art(), Join({"..........", ".###.#....", ".###.#....", ".........."}));
  EXPECT_EQ(observer.events, std::vector<std::string>{"text ab at 1"});
  // A hidden pen must not keep the text event from the observer, even with a baseline below the
  // 4-row port.
  HidePen();
  QDTextPrimitive(p, s, 1, Point{3, 7}, BoxPainter());
  EXPECT_EQ(observer.events.size(), 2u);
  ShowPen();
  QDRemoveObserver(p, &observer);
}

TEST(Raster, SpansMasksAndRegionsHonourClipAndInk) {
  Canvas cv(8, 3);
  GrafPort* p = QDValidPort(cv.port());
  RgnHandle clip = NewRgn(), hole = NewRgn();
  SetRectRgn(clip, 0, 0, 8, 3);
  SetRectRgn(hole, 3, 0, 5, 3);
  DiffRgn(clip, hole, clip);
  SetClip(clip);
  // Each span is a row, a start and an exclusive end. The first overruns both sides and the third
  // lies below the port; row 1 covers columns 2 to 5 and loses 3 and 4 to the hole.
  const QDSpan spans[] = {{0, -100, 100}, {1, 2, 6}, {7, 0, 8}};
  QDFillSpans(p, spans, 3, QDInk{QDInkOp::copy, 0});
  EXPECT_EQ(cv.Art(), Join({"###..###", "..#..#..", "........"}));
  QDFillSpans(p, spans, 2, QDInvertInk());
  EXPECT_EQ(cv.Art(), Join({"........", "........", "........"}));
  // Coverage is a threshold, not a blend: 127 leaves the pixel alone and 128 paints it fully.
  // Columns 3 and 4 have full coverage but fall in the clip's hole.
  const uint8_t mask[] = {0, 127, 128, 255, 255, 255, 255, 1};
  QDFillMask(p, mask, 8, 1, 8, 0, 2, QDInk{QDInkOp::copy, 0xFF0000});
  EXPECT_EQ(cv.Art(), Join({"........", "........", "..r..rr."}));
  QDFillRegion(p, *hole, QDInk{QDInkOp::copy, 0});  // entirely clipped away
  EXPECT_EQ(cv.Art(), Join({"........", "........", "..r..rr."}));
  DisposeRgn(clip);
  DisposeRgn(hole);
}

TEST(Raster, BitsScaleAndModes) {
  Canvas cv(6, 4);
  GrafPort* p = QDValidPort(cv.port());
  const uint32_t img[] = {0x000000, 0xFF0000, 0xFFFFFF, 0x0000FF};  // 2 x 2
  // Scaling 2 x 2 up to 4 x 4 turns each source pixel into a 2 x 2 block, starting at column 1.
  Rect src = R(0, 0, 2, 2), dst = R(1, 0, 5, 4);
  QDBitsPrimitive(p, img, 2, 2, 2, src, dst, srcCopy, nullptr);
  EXPECT_EQ(cv.Art(), Join({".##rr.", ".##rr.", "...bb.", "...bb."}));
  // srcOr leaves the background-coloured source pixels out.
  Rect all = R(0, 0, 6, 4);
  // A green ground makes skipped pixels visible: the white source block stays green, while black,
  // red and blue are copied unchanged.
  ForeColor(greenColor);
  PaintRect(&all);
  QDBitsPrimitive(p, img, 2, 2, 2, src, dst, srcOr, nullptr);
  EXPECT_EQ(cv.Art(), Join({"g##rrg", "g##rrg", "gggbbg", "gggbbg"}));
}

}  // namespace
