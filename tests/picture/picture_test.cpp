// Recording and replay: a scene drawn directly and the same scene recorded and drawn
// back give the same pixels; scaled replay scales coordinates, pens and text.
#include "picture_support.h"

#include "picture/picture_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using pictest::Bytes;
using pictest::Canvas;
using pictest::Count;
using pictest::Opcodes;
using pictest::P;
using pictest::Record;
using pictest::Scene;

namespace {

constexpr int16_t kW = 220, kH = 160;

void Str(const char* s) {
  auto p = P(s);
  DrawString(p.data());
}

RgnHandle TwoBoxes() {
  RgnHandle a = NewRgn(), b = NewRgn();
  SetRectRgn(a, 20, 20, 90, 70);
  SetRectRgn(b, 60, 50, 150, 120);
  XorRgn(a, b, a);
  DisposeRgn(b);
  return a;
}

const std::vector<Scene>& Scenes() {
  static const std::vector<Scene> scenes = {
      {"lines", [] {
         MoveTo(5, 5);
         LineTo(200, 150);  // long: Line
         LineTo(210, 140);  // short, from the pen: ShortLineFrom
         MoveTo(30, 140);
         Line(100, -3);     // short with a new start: ShortLine
         LineTo(30, 10);    // long from the pen: LineFrom
         PenSize(3, 2);
         MoveTo(100, 20);
         LineTo(180, 100);
         Line(0, 0);        // a dot
       }},
      {"xor lines and pen modes", [] {
         RGBColor red{0xFFFF, 0, 0};
         RGBForeColor(&red);
         PenSize(4, 4);
         Rect r{10, 10, 150, 210};
         PaintRect(&r);
         PenMode(patXor);
         MoveTo(0, 0);
         LineTo(219, 159);
         MoveTo(219, 0);
         LineTo(0, 159);
         PenMode(addMax);
         ForeColor(blueColor);
         Rect q{40, 40, 80, 200};
         PaintRect(&q);
       }},
      {"rectangles, every verb", [] {
         Rect r{10, 10, 60, 100};
         FrameRect(&r);
         PenSize(5, 3);
         FrameRect(&r);  // the same rectangle again
         OffsetRect(&r, 100, 0);
         PaintRect(&r);
         InsetRect(&r, 10, 10);
         EraseRect(&r);
         OffsetRect(&r, -60, 60);
         InvertRect(&r);
         InvertRect(&r);
         InsetRect(&r, -20, -5);
         InvertRect(&r);
       }},
      {"ovals and colours", [] {
         RGBColor green{0, 0x8000, 0}, yellow{0xFFFF, 0xFFFF, 0};
         Rect r{10, 10, 100, 120};
         RGBForeColor(&green);
         PaintOval(&r);
         RGBBackColor(&yellow);
         InsetRect(&r, 15, 15);
         EraseOval(&r);
         ForeColor(magentaColor);
         PenSize(2, 6);
         OffsetRect(&r, 80, 40);
         FrameOval(&r);
         InvertOval(&r);
       }},
      {"regions", [] {
         RgnHandle rgn = TwoBoxes();
         ForeColor(redColor);
         PaintRgn(rgn);
         ForeColor(blackColor);
         PenSize(2, 2);
         FrameRgn(rgn);
         OffsetRgn(rgn, 40, 20);
         InvertRgn(rgn);
         BackColor(cyanColor);
         OffsetRgn(rgn, 10, 10);
         EraseRgn(rgn);
         DisposeRgn(rgn);
       }},
      {"text in fonts, sizes, faces and modes", [] {
         TextFont(1);
         TextSize(9);
         MoveTo(5, 15);
         Str("Lead II 0.85 mV");
         Str(" then more");  // continues at the pen: DHText
         TextSize(36);
         MoveTo(5, 60);
         Str("aVR 63\xA1");
         TextFont(0);
         TextSize(12);
         MoveTo(5, 80);
         Str("System font");
         TextFont(1);
         TextFace(bold | italic);
         MoveTo(5, 100);
         Str("Bold italic");
         TextFace(underline);
         MoveTo(110, 100);
         Str("under");
         TextFace(normal);
         TextSize(0);
         MoveTo(5, 125);
         Str("Size zero");
         ForeColor(redColor);
         TextMode(srcXor);
         Rect r{110, 5, 150, 200};
         PaintRect(&r);
         MoveTo(10, 140);
         Str("XOR over a red box");
         MoveTo(10, 141);
         Str("XOR over a red box");
       }},
      {"long text and far positions", [] {
         std::string s;
         for (int i = 0; i < 60; ++i) s += "0123456789";
         TextSize(10);
         MoveTo(-500, 30);
         DrawText(s.data(), 0, int16_t(s.size()));  // 600 bytes: several text opcodes
         MoveTo(5, 50);
         DrawText(s.data(), 3, 40);
         MoveTo(-20000, 20000);
         LineTo(20000, -20000);
         Rect far{-30000, -30000, 30000, 30000};
         PenSize(10, 10);
         FrameRect(&far);
       }},
      {"text whose pen runs past the 16-bit range", [] {
         // 255 bytes a text opcode: the later pieces of these runs would start past 32767.
         std::string s;
         for (int i = 0; i < 1999; ++i) s += char(33 + (i * 7) % 200);
         TextFont(1);
         TextSize(72);
         MoveTo(0, 70);
         DrawText(s.data(), 0, int16_t(s.size()));
         MoveTo(30000, 150);
         DrawText(s.data(), 0, int16_t(s.size()));
       }},
      {"large text running far past the right edge", [] {
         // A few glyphs are seen, the rest never rendered.
         unsigned char all[256], w[256];
         all[0] = w[0] = 255;
         for (int i = 1; i <= 255; ++i) {
           all[i] = uint8_t(i);
           w[i] = 'W';
         }
         TextFont(1);
         TextSize(150);
         MoveTo(0, 120);
         DrawString(all);
         TextSize(600);
         MoveTo(-200, 450);
         DrawString(w);
       }},
      {"clip changes", [] {
         Rect c1{20, 20, 100, 120};
         ClipRect(&c1);
         Rect all{0, 0, kH, kW};
         PaintRect(&all);
         RgnHandle rgn = TwoBoxes();
         SetClip(rgn);
         ForeColor(redColor);
         PaintRect(&all);
         TextSize(24);
         ForeColor(blueColor);
         MoveTo(10, 90);
         Str("clipped text");
         DisposeRgn(rgn);
         ClipRect(&all);
         ForeColor(greenColor);
         MoveTo(0, 159);
         LineTo(219, 100);
       }},
  };
  return scenes;
}

class SceneTest : public ::testing::TestWithParam<size_t> {};

TEST_P(SceneTest, RecordedSceneReplaysToTheSamePixels) {
  const Scene& scene = Scenes()[GetParam()];
  SCOPED_TRACE(scene.name);
  std::vector<uint32_t> direct;
  {
    Canvas c(kW, kH);
    scene.draw();
    direct = c.Pixels();
  }
  PicHandle pic = Record(kW, kH, scene.draw);
  ASSERT_NE(pic, nullptr);
  EXPECT_FALSE(Opcodes(Bytes(pic)).empty()) << "the stream does not parse as version 2";
  Canvas c(kW, kH);
  Rect frame{0, 0, kH, kW};
  DrawPicture(pic, &frame);
  EXPECT_STREQ(TBLastPictureError(), "");
  const std::vector<uint32_t> replayed = c.Pixels();
  size_t differ = 0;
  for (size_t i = 0; i < direct.size(); ++i) differ += direct[i] != replayed[i];
  EXPECT_EQ(differ, 0u);
  EXPECT_NE(texttest::InkOf(c).count, 0);
  KillPicture(pic);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneTest, ::testing::Range(size_t(0), Scenes().size()));

// The stream: header, version 2 opcodes, state written once while it does not change.
TEST(PictureStream, HeaderOpcodesAndStateOnlyOnChange) {
  PicHandle pic = Record(100, 80, [] {
    PenSize(2, 2);
    for (int i = 0; i < 10; ++i) {
      MoveTo(int16_t(i * 5), 0);
      LineTo(int16_t(i * 5), 70);
    }
    TextSize(9);
    for (int i = 0; i < 3; ++i) {
      MoveTo(5, int16_t(20 + i * 10));
      Str("abc");
    }
    TextSize(12);
    MoveTo(5, 60);
    Str("d");
  });
  ASSERT_NE(pic, nullptr);
  const std::vector<uint8_t> b = Bytes(pic);
  ASSERT_GE(b.size(), 42u);
  EXPECT_EQ((b[0] << 8) | b[1], int(b.size() & 0xFFFF));  // picSize
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ((b[6] << 8) | b[7], 80);  // bottom
  EXPECT_EQ((b[8] << 8) | b[9], 100);  // right
  const std::vector<uint16_t> ops = Opcodes(b);
  ASSERT_FALSE(ops.empty());
  ASSERT_GE(ops.size(), 4u);
  EXPECT_EQ(ops[0], 0x0011);
  EXPECT_EQ(ops[1], 0x0C00);
  EXPECT_EQ(ops[2], 0x001E);
  EXPECT_EQ(ops[3], 0xFFFF);
  EXPECT_EQ(ops.back(), 0x00FF);
  EXPECT_EQ(Count(ops, 0x0001), 1u);  // the clip, at the start
  EXPECT_EQ(Count(ops, 0x0007), 1u);  // pen size once
  EXPECT_EQ(Count(ops, 0x0008), 0u);  // pen mode never left patCopy
  EXPECT_EQ(Count(ops, 0x001A), 0u);  // black foreground is the default
  EXPECT_EQ(Count(ops, 0x000D), 2u);  // 9, then 12
  EXPECT_EQ(Count(ops, 0x0003), 1u);
  EXPECT_EQ(Count(ops, 0x0020) + Count(ops, 0x0022), 10u);
  EXPECT_EQ(Count(ops, 0x0028) + Count(ops, 0x0029) + Count(ops, 0x002A) + Count(ops, 0x002B), 4u);
  KillPicture(pic);
}

TEST(PictureRecording, PenHiddenWhileRecordingAndOnePicturePerPort) {
  Canvas c(50, 50);
  Rect frame{0, 0, 50, 50};
  const int16_t vis = GetPortPenVisibility(c.port());
  PicHandle pic = OpenPicture(&frame);
  ASSERT_NE(pic, nullptr);
  EXPECT_LT(GetPortPenVisibility(c.port()), vis);
  EXPECT_EQ(OpenPicture(&frame), nullptr);
  PaintRect(&frame);
  MoveTo(0, 20);
  Str("x");
  EXPECT_EQ(texttest::InkOf(c).count, 0);  // nothing drawn while recording
  ClosePicture();
  EXPECT_EQ(GetPortPenVisibility(c.port()), vis);
  ClosePicture();  // nothing open: no effect
  DrawPicture(pic, &frame);
  EXPECT_EQ(texttest::InkOf(c).count, 50 * 50);
  KillPicture(pic);
  KillPicture(nullptr);
  DrawPicture(nullptr, &frame);
  EXPECT_STRNE(TBLastPictureError(), "");
}

// DrawPicture puts the port's state back and starts the picture from the defaults.
TEST(PictureReplay, PortStateRestoredAndDefaultsAtStart) {
  PicHandle pic = Record(40, 40, [] {
    Rect r{10, 10, 30, 30};
    PaintRect(&r);
  });
  Canvas c(40, 40);
  ForeColor(redColor);
  PenSize(7, 7);
  PenMode(patXor);
  TextSize(33);
  Rect clip{0, 0, 40, 20};
  ClipRect(&clip);
  MoveTo(3, 4);
  Rect frame{0, 0, 40, 40};
  DrawPicture(pic, &frame);
  // Painted in the picture's black, through the port's clip.
  EXPECT_EQ(TBGetPixel(c.port(), 15, 15), 0x000000u);
  EXPECT_EQ(TBGetPixel(c.port(), 25, 15), 0xFFFFFFu);
  RGBColor fg;
  GetForeColor(&fg);
  EXPECT_EQ(TBPixelFromRGB(&fg), 0xFF0000u);
  Point ps, pen;
  GetPortPenSize(c.port(), &ps);
  GetPen(&pen);
  EXPECT_EQ(ps.h, 7);
  EXPECT_EQ(GetPortPenMode(c.port()), patXor);
  EXPECT_EQ(GetPortTextSize(c.port()), 33);
  EXPECT_EQ(pen.h, 3);
  EXPECT_EQ(pen.v, 4);
  RgnHandle now = NewRgn();
  GetClip(now);
  Rect box;
  GetRegionBounds(now, &box);
  EXPECT_TRUE(EqualRect(&box, &clip));
  DisposeRgn(now);
  KillPicture(pic);
}

// Replay into a rectangle four times the frame: 9-point text becomes 36-point text at
// four times the position, pens four times as wide; exactly what drawing at scale 4 gives.
TEST(PictureReplay, ScaledByFour) {
  auto draw = [](int s) {
    TextFont(1);
    TextSize(int16_t(9 * s));
    MoveTo(int16_t(4 * s), int16_t(15 * s));
    Str("aVR 90\xA1");
    PenSize(int16_t(s), int16_t(s));
    Rect r{int16_t(20 * s), int16_t(2 * s), int16_t(38 * s), int16_t(60 * s)};
    FrameRect(&r);
    MoveTo(int16_t(2 * s), int16_t(2 * s));
    LineTo(int16_t(60 * s), int16_t(18 * s));
  };
  PicHandle pic = Record(64, 40, [&] { draw(1); });
  ASSERT_NE(pic, nullptr);
  std::vector<uint32_t> direct;
  {
    Canvas c(256, 160);
    draw(4);
    direct = c.Pixels();
  }
  Canvas small(64, 40);
  Rect f1{0, 0, 40, 64};
  DrawPicture(pic, &f1);
  const int32_t w9 = texttest::InkOf(small).width();
  Canvas c(256, 160);
  Rect f4{0, 0, 160, 256};
  DrawPicture(pic, &f4);
  const std::vector<uint32_t> scaled = c.Pixels();
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < direct.size(); ++i)
    if (direct[i] != scaled[i] && differ++ == 0) first = i;
  EXPECT_EQ(differ, 0u) << "first at " << first % 256 << "," << first / 256;
  EXPECT_NEAR(double(texttest::InkOf(c).width()) / w9, 4.0, 0.3);

  // Text alone: the width ratio of the glyphs.
  PicHandle textPic = Record(64, 40, [] {
    TextFont(1);
    TextSize(9);
    MoveTo(4, 15);
    Str("aVR 90\xA1");
  });
  Canvas t1(64, 40);
  DrawPicture(textPic, &f1);
  const texttest::Ink i9 = texttest::InkOf(t1);
  Canvas t4(256, 160);
  DrawPicture(textPic, &f4);
  const texttest::Ink i36 = texttest::InkOf(t4);
  EXPECT_NEAR(double(i36.width()) / i9.width(), 4.0, 0.5);
  EXPECT_NEAR(double(i36.height()) / i9.height(), 4.0, 0.6);
  KillPicture(textPic);
  KillPicture(pic);
}

// The largest pictures Verimo makes: six leads of 16000 samples at scale 8 (8-pixel
// pens, 72-point labels) over a 4680 x 3080 frame. Replayed at full size and at an
// eighth, nothing is cut short: the red square drawn last is there.
TEST(PictureReplay, SixLongTracesAtScaleEightReplayFully) {
  constexpr int16_t kFrameW = 4680, kFrameH = 3080;
  constexpr int kSamples = 16000;
  PicHandle pic = Record(kFrameW, kFrameH, [] {
    Rect all{0, 0, kFrameH, kFrameW};
    EraseRect(&all);
    PenSize(8, 8);
    uint32_t noise = 12345;
    for (int lead = 0; lead < 6; ++lead) {
      const int base = 250 + lead * 500;
      TextSize(72);
      MoveTo(16, int16_t(base - 120));
      Str(lead < 3 ? "Lead I  0.85 mV" : "aVF  -0.30 mV");
      for (int i = 0; i < kSamples; ++i) {
        noise = noise * 1103515245u + 12345u;
        const double t = i / 500.0;
        const double beat = std::fmod(t, 0.8) < 0.04 ? 180 * std::sin(std::fmod(t, 0.8) / 0.04 * std::numbers::pi) : 0;
        const int y = base - int(beat + 30 * std::sin(t * 6.3) + int(noise >> 28) - 8);
        const int16_t x = int16_t(int64_t(i) * kFrameW / kSamples);
        if (i == 0) MoveTo(x, int16_t(y));
        else LineTo(x, int16_t(y));
      }
    }
    const RGBColor red{0xFFFF, 0, 0};
    RGBForeColor(&red);
    Rect mark{0, 0, 40, 40};
    PaintRect(&mark);
  });
  ASSERT_NE(pic, nullptr);
  EXPECT_GT(Count(Opcodes(Bytes(pic)), 0x0023), 6u * (kSamples - 1) / 2) << "mostly short lines";
  for (int div : {1, 8}) {
    SCOPED_TRACE(div);
    Canvas c(int16_t(kFrameW / div), int16_t(kFrameH / div));
    Rect dst{0, 0, int16_t(kFrameH / div), int16_t(kFrameW / div)};
    DrawPicture(pic, &dst);
    EXPECT_STREQ(TBLastPictureError(), "");
    EXPECT_EQ(TBGetPixel(c.port(), 2, 2), 0xFF0000u);
  }
  KillPicture(pic);
}

// An offset destination moves everything; a destination partly outside the port clips.
TEST(PictureReplay, OffsetAndClippedToDestination) {
  PicHandle pic = Record(30, 30, [] {
    Rect all{-100, -100, 200, 200};
    PaintRect(&all);  // covers far more than the frame
  });
  Canvas c(100, 100);
  Rect dst{40, 50, 70, 80};
  DrawPicture(pic, &dst);
  const texttest::Ink ink = texttest::InkOf(c);
  EXPECT_EQ(ink.left, 50);
  EXPECT_EQ(ink.top, 40);
  EXPECT_EQ(ink.right, 80);
  EXPECT_EQ(ink.bottom, 70);
  EXPECT_EQ(ink.count, 900);
  KillPicture(pic);
}

// A clip that is no rectangle and reaches coordinate 32767, the value that ends a region's
// scanline in its bytes: recorded as its bounds, so that the picture still reads back.
TEST(PictureRecording, AClipReachingTheLastCoordinateReadsBack) {
  for (const bool across : {true, false}) {
    SCOPED_TRACE(across ? "bands to the right edge" : "columns to the bottom edge");
    Canvas c(50, 50);
    RgnHandle a = NewRgn(), b = NewRgn();
    if (across) {
      SetRectRgn(a, 0, 0, 32767, 10);
      SetRectRgn(b, 0, 20, 32767, 40);
    } else {
      SetRectRgn(a, 0, 0, 10, 32767);
      SetRectRgn(b, 20, 0, 40, 32767);
    }
    UnionRgn(a, b, a);
    SetClip(a);
    Rect frame = across ? Rect{0, 0, 50, 32767} : Rect{0, 0, 32767, 50};
    PicHandle pic = OpenPicture(&frame);
    ASSERT_NE(pic, nullptr);
    Rect r{0, 0, 50, 50};
    PaintRect(&r);
    ClosePicture();
    Rect bounds{0, 0, 50, 50};
    ClipRect(&bounds);
    DrawPicture(pic, &frame);
    EXPECT_STREQ(TBLastPictureError(), "");
    EXPECT_EQ(TBGetPixel(c.port(), 5, 5) & 0xFFFFFFu, 0u) << "the paint inside the clip";
    KillPicture(pic);
    DisposeRgn(a);
    DisposeRgn(b);
  }
}

// A picture drawn while another is recorded ends up in the outer one.
TEST(PictureRecording, NestedReplayIsRecorded) {
  auto inner = [] {
    ForeColor(redColor);
    Rect r{5, 5, 25, 45};
    PaintOval(&r);
    MoveTo(5, 38);
    TextSize(12);
    Str("inner");
  };
  PicHandle first = Record(60, 40, inner);
  Rect frame{0, 0, 40, 60};
  PicHandle outer = Record(60, 40, [&] { DrawPicture(first, &frame); });
  std::vector<uint32_t> direct;
  {
    Canvas c(60, 40);
    inner();
    direct = c.Pixels();
  }
  Canvas c(60, 40);
  DrawPicture(outer, &frame);
  EXPECT_EQ(c.Pixels(), direct);
  KillPicture(first);
  KillPicture(outer);
}

}  // namespace

namespace {

// A port disposed of while recording gives its recorder up; the handle keeps a valid
// empty picture.
TEST(PictureRecording, AbandonedRecordingLeavesAnEmptyPicture) {
  Rect frame{0, 0, 30, 30};
  PicHandle pic = nullptr;
  {
    Canvas c(30, 30);
    pic = OpenPicture(&frame);
    ASSERT_NE(pic, nullptr);
    PaintRect(&frame);
    QDPictureAbandonPort(c.port());
    ClosePicture();  // no longer recording: nothing to close
  }
  Canvas c(30, 30);
  DrawPicture(pic, &frame);
  EXPECT_STREQ(TBLastPictureError(), "");
  EXPECT_EQ(texttest::InkOf(c).count, 0);
  KillPicture(pic);
}

}  // namespace
