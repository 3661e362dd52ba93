// Malformed pictures replay without crash, hang or reads past the data, stop with a
// message, and keep what was drawn before the fault.
#include "picture_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

using pictest::Bytes;
using pictest::Canvas;
using pictest::FromBytes;
using pictest::P;
using pictest::Record;

namespace {

// A picture with every kind of opcode the recorder writes.
std::vector<uint8_t> RealPicture() {
  PicHandle pic = Record(80, 60, [] {
    RgnHandle a = NewRgn(), b = NewRgn();
    SetRectRgn(a, 5, 5, 40, 30);
    SetRectRgn(b, 20, 20, 60, 50);
    UnionRgn(a, b, a);
    SetClip(a);
    ForeColor(redColor);
    PaintRgn(a);
    Rect all{0, 0, 60, 80};
    ClipRect(&all);
    PenSize(2, 3);
    PenMode(patXor);
    MoveTo(1, 1);
    LineTo(70, 50);
    Line(3, 4);
    Rect r{10, 10, 30, 50};
    FrameRect(&r);
    FrameRect(&r);
    PaintOval(&r);
    TextFace(bold);
    TextSize(14);
    MoveTo(5, 55);
    auto s = P("Ab\xA1");
    DrawString(s.data());
    DrawString(s.data());
    DisposeRgn(a);
    DisposeRgn(b);
  });
  std::vector<uint8_t> bytes = Bytes(pic);
  KillPicture(pic);
  return bytes;
}

// Draws the bytes as a picture into a fresh port; returns the error message.
std::string Replay(const std::vector<uint8_t>& bytes, Canvas& c) {
  c.Use();
  PicHandle pic = FromBytes(bytes);
  Rect dst{0, 0, 60, 80};
  DrawPicture(pic, &dst);
  std::string error = TBLastPictureError();
  KillPicture(pic);
  return error;
}

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

// A version 2 picture of frame (0,0,60,80) with the given opcodes after the header.
std::vector<uint8_t> Pict(std::initializer_list<uint16_t> words, std::vector<uint8_t> tail = {}) {
  std::vector<uint8_t> b;
  for (uint16_t w : {0, 0, 0, 60, 80, 0x0011, 0x02FF}) Put16(b, w);
  for (uint16_t w : words) Put16(b, w);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

TEST(PictureCorrupt, TruncatedAtEveryLength) {
  const std::vector<uint8_t> real = RealPicture();
  ASSERT_GT(real.size(), 100u);
  Canvas c(80, 60);
  EXPECT_EQ(Replay(real, c), "");
  for (size_t n = 0; n < real.size(); ++n) {
    std::vector<uint8_t> cut(real.begin(), real.begin() + ptrdiff_t(n));
    const std::string error = Replay(cut, c);
    EXPECT_NE(error, "") << "length " << n;
  }
}

TEST(PictureCorrupt, TableOfHostileStreams) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* messagePart;  // expected in the error; nullptr when the stream is fine
  };
  const std::vector<Case> cases = {
      {"not a picture", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, "version"},
      {"packed bits: not supported", Pict({0x0098, 0, 0, 0, 0}), "0x0098"},
      {"pixel pattern: not supported", Pict({0x0012, 1, 2, 3}), "0x0012"},
      {"region size 0xFFFF", Pict({0x0081, 0xFFFF, 0, 0, 10, 10}), "truncated"},
      {"region size below 10", Pict({0x0081, 4, 0, 0, 0}), "region"},
      {"region with garbage inversion points",
       Pict({0x0081, 30, 0, 0, 50, 50, 40, 3, 1, 0x7FFF, 2, 9, 9, 0x7FFF, 0x7FFF, 0x00FF}), "region"},
      {"clip size 0xFFFF", Pict({0x0001, 0xFFFF, 0, 0, 10, 10}), "truncated"},
      {"text count past the end", Pict({0x0028, 10, 10}, {255, 'a', 'b'}), "truncated"},
      {"DH text count past the end", Pict({0x0029}, {5, 200, 'x'}), "truncated"},
      {"long comment of 65535 bytes", Pict({0x00A1, 100, 0xFFFF, 1, 2}), "truncated"},
      {"long reserved opcode of 4 GB", Pict({0x8100, 0xFFFF, 0xFFFF, 0}), "truncated"},
      {"reserved D0 opcode of 4 GB", Pict({0x00D0, 0xFFFF, 0xFFFF}), "truncated"},
      {"no end opcode", Pict({0x001E, 0x0000}), "end"},
      {"absurd text size, pen size and far text",
       Pict({0x000D, 0x7FFF, 0x0007, 0x7FFF, 0x7FFF, 0x0020, 0x8000, 0x8000, 0x7FFF, 0x7FFF, 0x0028, 0x8000,
             0x8000, 0x0541, 0x4242, 0x4242, 0x0028, 30, 0, 0x0357, 0x5757, 0x00FF}),
       nullptr},
      {"inverted rectangles and the same rectangle before any",
       Pict({0x0039, 0x0031, 50, 50, 10, 10, 0x0059, 0x0089, 0x00FF}), nullptr},
      {"skipped known opcodes", Pict({0x0000, 0x00A0, 5, 0x00A1, 1, 2, 0xABCD, 0x0C00, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0x0031, 5, 5, 20, 20, 0x00FF}), nullptr},
      {"version 1 picture", {0, 0, 0, 0, 0, 0, 0, 60, 0, 80, 0x11, 0x01, 0x31, 0, 5, 0, 5, 0, 20, 0, 20, 0xFF},
       nullptr},
  };
  Canvas c(80, 60);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rect all{0, 0, 60, 80};
    EraseRect(&all);
    const std::string error = Replay(k.bytes, c);
    if (k.messagePart) {
      EXPECT_NE(error.find(k.messagePart), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
    }
  }
}

// What comes before a fault is drawn; nothing after it.
TEST(PictureCorrupt, DrawsUpToTheFault) {
  Canvas c(80, 60);
  const std::string error = Replay(Pict({0x0031, 0, 0, 10, 10, 0x009A, 0x0031, 20, 20, 30, 30, 0x00FF}), c);
  EXPECT_NE(error.find("0x009A"), std::string::npos);
  EXPECT_EQ(TBGetPixel(c.port(), 5, 5), 0x000000u);
  EXPECT_EQ(TBGetPixel(c.port(), 25, 25), 0xFFFFFFu);
}

// Region opcodes of other writers are drawn (the recorder itself writes rectangles).
TEST(PictureDecode, RegionOpcodesAreDrawn) {
  // Rows 0..10 cover x 0..10, rows 10..20 cover x 5..15: inversion points per row.
  Canvas c(80, 60);
  const std::string error = Replay(Pict({0x0081, 40, 0, 0, 20, 15, 0, 0, 10, 0x7FFF, 10, 0, 5, 10, 15, 0x7FFF, 20, 5,
                                         15, 0x7FFF, 0x7FFF, 0x0083, 10, 0, 0, 5, 5, 0x00FF}),
                                   c);
  EXPECT_EQ(error, "");
  EXPECT_EQ(TBGetPixel(c.port(), 7, 2), 0x000000u);
  EXPECT_EQ(TBGetPixel(c.port(), 12, 2), 0xFFFFFFu);
  EXPECT_EQ(TBGetPixel(c.port(), 12, 12), 0x000000u);
  EXPECT_EQ(TBGetPixel(c.port(), 2, 12), 0xFFFFFFu);
  EXPECT_EQ(TBGetPixel(c.port(), 7, 7), 0x000000u);
  EXPECT_EQ(TBGetPixel(c.port(), 14, 19), 0x000000u);
  EXPECT_EQ(TBGetPixel(c.port(), 15, 19), 0xFFFFFFu);
  // The second, rectangular region (10 bytes) inverted its corner back to white.
  EXPECT_EQ(TBGetPixel(c.port(), 2, 2), 0xFFFFFFu);
  EXPECT_EQ(TBGetPixel(c.port(), 5, 2), 0x000000u);
}

// A version 2 picture of frame (0,0,h,w): the body's opcodes, then a red 4 x 4 square
// at the top left, then the end. The square shows whether the replay got to the end.
std::vector<uint8_t> PictEndingInRed(int16_t w, int16_t h, const std::vector<uint16_t>& body) {
  std::vector<uint8_t> b;
  for (uint16_t v : {uint16_t(0), uint16_t(0), uint16_t(0), uint16_t(h), uint16_t(w), uint16_t(0x0011),
                     uint16_t(0x02FF)})
    Put16(b, v);
  for (uint16_t v : body) Put16(b, v);
  for (uint16_t v : {0x001A, 0xFFFF, 0x0000, 0x0000, 0x0031, 0, 0, 4, 4, 0x00FF}) Put16(b, uint16_t(v));
  return b;
}

// After a replay of a PictEndingInRed picture: stopped by the budget before the red
// square, or drawn to the end without an error.
void ExpectStoppedOrWhole(Canvas& c, bool stopped) {
  const std::string error = TBLastPictureError();
  if (stopped) {
    EXPECT_NE(error.find("stopped after"), std::string::npos) << error;
    EXPECT_NE(TBGetPixel(c.port(), 1, 1), 0xFF0000u) << "the replay went on to the end";
  } else {
    EXPECT_EQ(error, "");
    EXPECT_EQ(TBGetPixel(c.port(), 1, 1), 0xFF0000u);
  }
}

std::vector<uint16_t> Repeat(std::vector<uint16_t> head, std::initializer_list<uint16_t> op, int times) {
  for (int i = 0; i < times; ++i) head.insert(head.end(), op);
  return head;
}

// 4 glyphs in a text size of their own, for every opcode.
std::vector<uint16_t> NewTextSizeEveryTime(int times) {
  std::vector<uint16_t> body;
  for (int i = 0; i < times; ++i)
    body.insert(body.end(), {0x000D, uint16_t(100 + i % 400), 0x0028, 40, 10, 0x0441, 0x4243, 0x4400});
  return body;
}

// The words of a region of `bands` rows below a first row of `intervals` intervals, each
// row moving a one-pixel sliver to the right: many bands, each of many intervals, from a
// few bytes a band.
std::vector<uint16_t> ManyBandRegion(int intervals, int bands) {
  std::vector<uint16_t> w;
  const int x = 6 * intervals + 10;
  const auto all = [&] {
    for (int i = 0; i < intervals; ++i) w.insert(w.end(), {uint16_t(6 * i), uint16_t(6 * i + 4)});
  };
  w.push_back(0);
  all();
  w.push_back(0x7FFF);
  for (int j = 1; j <= bands; ++j) w.insert(w.end(), {uint16_t(j), uint16_t(x + j), uint16_t(x + j + 1), 0x7FFF});
  w.push_back(uint16_t(bands + 1));
  all();
  w.insert(w.end(), {uint16_t(x + 1), uint16_t(x + bands + 1), 0x7FFF, 0x7FFF});
  std::vector<uint16_t> region = {uint16_t(10 + 2 * w.size()), 0, 0, uint16_t(bands + 1), uint16_t(x + bands + 2)};
  region.insert(region.end(), w.begin(), w.end());
  return region;
}

// Opcodes that draw something, by name.
struct Drawing {
  const char* name;
  std::vector<uint16_t> words;
};

std::vector<uint16_t> Ops(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> body;
  for (const auto& part : parts) body.insert(body.end(), part.begin(), part.end());
  return body;
}

// A small picture may still ask for hours of drawing ("paint the same rectangle" is
// two bytes); the replay stops once the work is far beyond what the destination and
// the stream's length warrant, and says so. Real amounts of drawing are untouched.
TEST(PictureCorrupt, TooMuchDrawingIsStopped) {
  struct Case {
    const char* name;
    int16_t w, h;
    std::vector<uint8_t> bytes;
    bool stopped;
  };
  const std::vector<Case> cases = {
      {"the whole frame painted 20000 times", 400, 300,
       PictEndingInRed(400, 300, Repeat({0x0031, 0, 0, 300, 400}, {0x0039}, 20000)), true},
      {"the whole frame painted 100 times", 400, 300,
       PictEndingInRed(400, 300, Repeat({0x0031, 0, 0, 300, 400}, {0x0039}, 100)), false},
      {"one pixel painted 20000 times", 400, 300,
       PictEndingInRed(400, 300, Repeat({0x0031, 10, 10, 11, 11}, {0x0039}, 20000)), false},
      {"a 200-pixel pen across the frame 5000 times", 400, 300,
       PictEndingInRed(400, 300, Repeat({0x0007, 200, 200}, {0x0020, 0, 0, 300, 400}, 5000)), true},
      {"the same line with a 2-pixel pen", 400, 300,
       PictEndingInRed(400, 300, Repeat({0x0007, 2, 2}, {0x0020, 0, 0, 300, 400}, 5000)), false},
      {"a new 100- to 500-point text size for each of 2000 texts", 80, 60,
       PictEndingInRed(80, 60, NewTextSizeEveryTime(2000)), true},
      {"twenty texts in new sizes", 80, 60, PictEndingInRed(80, 60, NewTextSizeEveryTime(20)), false},
      // One opcode can cost more than the rest: a frame insets its region by the pen, band
      // by band, and is not drawn at all when it would overrun the budget.
      {"a region of 1000 bands framed with a 200-pixel pen", 400, 300,
       PictEndingInRed(400, 300, Ops({{0x0007, 200, 1, 0x0080}, ManyBandRegion(100, 1000)})), true},
      {"the same region framed with a 1-pixel pen", 400, 300,
       PictEndingInRed(400, 300, Ops({{0x0007, 1, 1, 0x0080}, ManyBandRegion(100, 1000)})), false},
      // A region is intersected with the whole clip: a small one painted again and again
      // in a clip of many bands (each within the frame, or they would be cut away).
      {"a one-pixel region painted 5000 times in a clip of 200 bands", 400, 300,
       PictEndingInRed(400, 300, Ops({{0x0001}, ManyBandRegion(30, 200), {0x0081, 10, 0, 0, 1, 1},
                                      Repeat({}, {0x0089}, 5000)})), true},
      {"the same region painted 50 times", 400, 300,
       PictEndingInRed(400, 300, Ops({{0x0001}, ManyBandRegion(30, 200), {0x0081, 10, 0, 0, 1, 1},
                                      Repeat({}, {0x0089}, 50), {0x0001, 10, 0, 0, 300, 400}})), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(k.w, k.h);
    PicHandle pic = FromBytes(k.bytes);
    Rect dst{0, 0, k.h, k.w};
    DrawPicture(pic, &dst);
    ExpectStoppedOrWhole(c, k.stopped);
    KillPicture(pic);
  }
}

// A few bytes a scanline can repeat thousands of intervals in every band of a region: such
// a region is refused while it is decoded, as soon as it grows past what the budget could
// draw, with a message naming it; a region as long whose bands stay small is drawn.
TEST(PictureCorrupt, RegionsThatExpandPastTheBudgetAreRefused) {
  // 56 KB: 3000 intervals repeated in each of 4000 bands, some 24 million entries.
  const std::vector<uint16_t> expanding = ManyBandRegion(3000, 4000);
  // 48 KB: a comb of 6000 teeth over the frame's rows, one band.
  std::vector<uint16_t> teeth;
  for (int i = 0; i < 6000; ++i) teeth.insert(teeth.end(), {uint16_t(4 * i), uint16_t(4 * i + 2)});
  std::vector<uint16_t> comb = {0, 0, 0, 300, 24000, 0};
  comb.insert(comb.end(), teeth.begin(), teeth.end());
  comb.insert(comb.end(), {0x7FFF, 300});
  comb.insert(comb.end(), teeth.begin(), teeth.end());
  comb.insert(comb.end(), {0x7FFF, 0x7FFF});
  comb[0] = uint16_t(2 * comb.size());
  ASSERT_GT(expanding[0], 50000);
  ASSERT_GT(comb[0], 40000);
  struct Case {
    const char* name;
    std::vector<uint16_t> body;
    const char* message;  // nullptr: drawn to the end
  };
  const std::vector<Case> cases = {
      {"as the clip", Ops({{0x0001}, expanding, {0x0031, 0, 0, 300, 400}}), "region in opcode 0x0001 at offset 14"},
      {"painted", Ops({{0x0081}, expanding}), "region in opcode 0x0081 at offset 14"},
      {"a comb as the clip", Ops({{0x0001}, comb, {0x0031, 0, 0, 300, 400, 0x0001, 10, 0, 0, 300, 400}}), nullptr},
      {"a comb painted", Ops({{0x0081}, comb}), nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(400, 300);
    PicHandle pic = FromBytes(PictEndingInRed(400, 300, k.body));
    Rect dst{0, 0, 300, 400};
    DrawPicture(pic, &dst);
    const std::string error = TBLastPictureError();
    KillPicture(pic);
    if (k.message) {
      EXPECT_NE(error.find(k.message), std::string::npos) << error;
      EXPECT_NE(error.find("bands and x values"), std::string::npos) << error;
      EXPECT_NE(TBGetPixel(c.port(), 1, 1), 0xFF0000u);
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(TBGetPixel(c.port(), 1, 1), 0xFF0000u);
      EXPECT_EQ(TBGetPixel(c.port(), 5, 5), 0x000000u) << "inside a tooth";
      EXPECT_EQ(TBGetPixel(c.port(), 7, 5), 0xFFFFFFu) << "between two teeth";
    }
  }
}

// Inside a clip that is not a rectangle the raster walks the clip's intervals for every
// span it paints: the same drawing that a plain or a two-box clip lets through is
// stopped inside a comb of single pixels, whatever the primitive.
TEST(PictureCorrupt, DrawingInsideAFineCombIsCharged) {
  std::vector<uint16_t> teeth;
  for (int i = 0; i < 200; ++i) teeth.insert(teeth.end(), {uint16_t(2 * i), uint16_t(2 * i + 1)});
  const auto clip = [](const std::vector<uint16_t>& xs) {
    std::vector<uint16_t> w = {0x0001, 0, 0, 0, 300, 400, 0};
    w.insert(w.end(), xs.begin(), xs.end());
    w.insert(w.end(), {0x7FFF, 300});
    w.insert(w.end(), xs.begin(), xs.end());
    w.insert(w.end(), {0x7FFF, 0x7FFF});
    w[1] = uint16_t(2 * (w.size() - 1));
    return w;
  };
  struct Clip {
    const char* name;
    std::vector<uint16_t> words;
    bool stopped;
  };
  const std::vector<Clip> clips = {
      {"no clip", {}, false}, {"two boxes", clip({0, 150, 250, 400}), false}, {"a comb", clip(teeth), true}};
  const std::vector<Drawing> primitives = {
      {"a painted rectangle", Repeat({0x0031, 0, 0, 300, 400}, {0x0039}, 199)},
      {"a framed rectangle", Repeat({0x0007, 4, 4, 0x0030, 0, 0, 300, 400}, {0x0038}, 199)},
      {"a painted oval", Repeat({0x0051, 0, 0, 300, 400}, {0x0059}, 199)},
      {"a line with a 20-pixel pen", Repeat({0x0007, 20, 20}, {0x0020, 0, 0, 300, 400}, 200)},
      {"24-point text", Repeat({0x000D, 24}, {0x0028, 200, 10, 0x0B4C, 0x6561, 0x6420, 0x4949, 0x2030, 0x2E38}, 100)},
      {"a painted region", Repeat({0x0081, 10, 0, 0, 300, 400}, {0x0089}, 199)},
  };
  for (const Drawing& drawing : primitives) {
    for (const Clip& k : clips) {
      SCOPED_TRACE(std::string(drawing.name) + " in " + k.name);
      Canvas c(400, 300);
      PicHandle pic = FromBytes(PictEndingInRed(400, 300, Ops({k.words, drawing.words, {0x0001, 10, 0, 0, 300, 400}})));
      Rect dst{0, 0, 300, 400};
      DrawPicture(pic, &dst);
      ExpectStoppedOrWhole(c, k.stopped);
      KillPicture(pic);
    }
  }
}

// Random damage to a real picture: every replay ends (the sanitizers catch bad reads)
// and leaves the port's state as it found it.
TEST(PictureCorrupt, RandomDamage) {
  const std::vector<uint8_t> real = RealPicture();
  std::mt19937 rng(1234);
  Canvas c(80, 60);
  PenSize(3, 5);
  ForeColor(greenColor);
  TextSize(17);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> b = real;
    const int hits = 1 + int(rng() % 4);
    for (int i = 0; i < hits; ++i) {
      const size_t at = 10 + rng() % (b.size() - 10);
      b[at] = uint8_t(rng() % 3 == 0 ? 0xFF : rng());
    }
    if (rng() % 4 == 0) b.resize(10 + rng() % (b.size() - 10));
    Replay(b, c);
    Point ps;
    GetPortPenSize(c.port(), &ps);
    RGBColor fg;
    GetForeColor(&fg);
    ASSERT_EQ(ps.h, 3);
    ASSERT_EQ(ps.v, 5);
    ASSERT_EQ(TBPixelFromRGB(&fg), 0x00FF00u);
    ASSERT_EQ(GetPortTextSize(c.port()), 17);
    ASSERT_EQ(GetPortPenVisibility(c.port()), 0);
  }
}

}  // namespace
