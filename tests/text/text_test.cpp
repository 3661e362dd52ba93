// The text calls: widths, drawing, modes, clipping and the text bottleneck.
#include "text_support.h"

#include "quickdraw/qd_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using texttest::Canvas;
using texttest::InkColumns;
using texttest::InkOf;
using texttest::P;

namespace {

void SetText(int16_t font, int16_t size, Style face = normal) {
  TextFont(font);
  TextSize(size);
  TextFace(face);
}

// "aVR" at 9 and 36 points: the width StringWidth gives is the one the glyphs occupy.
TEST(TextWidth, AVRDrawnOccupiesItsWidth) {
  struct Case {
    int16_t size;
  };
  int16_t widths[2] = {0, 0};
  int i = 0;
  for (Case c : {Case{9}, Case{36}}) {
    SCOPED_TRACE(c.size);
    Canvas canvas(300, 100);
    SetText(1, c.size);
    auto s = P("aVR");
    const int16_t w = StringWidth(s.data());
    widths[i++] = w;
    MoveTo(20, 70);
    DrawString(s.data());
    const texttest::Ink ink = InkOf(canvas);
    ASSERT_GT(ink.count, 0);
    // Ink stays close to [20, 20 + w): side bearings of 'a' and 'R' are a few percent
    // of the size, so the ink spans most of the width and never far past it.
    const int32_t bearing = 1 + c.size / 8;
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.left, 20 + bearing);
    EXPECT_LE(ink.right, 20 + w + 1);
    EXPECT_GE(ink.right, 20 + w - bearing);
    EXPECT_GE(InkColumns(canvas), w * 8 / 10) << "width " << w << " ink " << ink.left << ".." << ink.right;
    EXPECT_LE(InkColumns(canvas), w + 1);
    // Baseline at the pen: ink sits above row 70 (no descenders in "aVR").
    EXPECT_LE(ink.bottom, 71);
    EXPECT_GE(ink.height(), c.size * 6 / 10);
  }
  // Four times the size, about four times the width (hinting rounds each glyph).
  EXPECT_NEAR(double(widths[1]) / widths[0], 4.0, 0.45);
}

// StringWidth, TextWidth, the sum of CharWidths and the pen's movement all agree,
// for every font, size and face combination used.
TEST(TextWidth, MeasuringAndDrawingAgree) {
  const std::vector<std::string> texts = {"aVR", "Mean axis 63\xA1", "II  aVF  -12.5 mV", "WWWiii...", ""};
  struct Setting {
    int16_t font, size;
    Style face;
  };
  const Setting settings[] = {{1, 9, normal}, {1, 36, normal}, {0, 12, normal}, {1, 0, normal},
                              {3, 14, bold},  {1, 18, italic}, {1, 10, bold | italic | underline}};
  Canvas canvas(800, 100);
  for (const Setting& st : settings) {
    for (const std::string& t : texts) {
      SCOPED_TRACE(t + " size " + std::to_string(st.size) + " font " + std::to_string(st.font));
      SetText(st.font, st.size, st.face);
      auto s = P(t);
      int32_t sum = 0;
      for (unsigned char ch : t) sum += CharWidth(ch);
      const int16_t w = StringWidth(s.data());
      EXPECT_EQ(w, sum);
      EXPECT_EQ(TextWidth(t.data(), 0, int16_t(t.size())), w);
      if (t.size() > 2) {
        EXPECT_EQ(TextWidth(t.data(), 1, int16_t(t.size() - 2)),
                  w - CharWidth(t.front()) - CharWidth(t.back()));
      }

      Point pen;
      MoveTo(10, 60);
      DrawString(s.data());
      GetPen(&pen);
      EXPECT_EQ(pen.h, 10 + w);
      EXPECT_EQ(pen.v, 60);
      MoveTo(10, 60);
      DrawText(t.data(), 0, int16_t(t.size()));
      GetPen(&pen);
      EXPECT_EQ(pen.h, 10 + w);
      MoveTo(10, 60);
      for (unsigned char ch : t) DrawChar(ch);
      GetPen(&pen);
      EXPECT_EQ(pen.h, 10 + w);
    }
  }
}

TEST(TextWidth, SizeZeroIsTwelveAndSystemFontIsBold) {
  Canvas canvas(10, 10);
  auto s = P("Hexaxial reference 123");
  SetText(1, 12);
  const int16_t app12 = StringWidth(s.data());
  SetText(1, 0);
  EXPECT_EQ(StringWidth(s.data()), app12);
  SetText(1, 12, bold);
  const int16_t bold12 = StringWidth(s.data());
  EXPECT_GT(bold12, app12);
  SetText(0, 12);
  EXPECT_EQ(StringWidth(s.data()), bold12);
  // Any font number other than 0 is the application font.
  SetText(2001, 12);
  EXPECT_EQ(StringWidth(s.data()), app12);
}

// The degree sign of Mac OS Roman (0xA1) has a glyph: a small ring high above the baseline.
TEST(TextDraw, DegreeSignRendersAGlyph) {
  Canvas canvas(100, 100);
  SetText(1, 36);
  EXPECT_GT(CharWidth(0xA1), 5);
  MoveTo(20, 70);
  DrawChar(0xA1);
  const texttest::Ink ink = InkOf(canvas);
  ASSERT_GT(ink.count, 10);
  EXPECT_LE(ink.bottom, 70 - 12);  // well above the baseline
  EXPECT_LT(ink.height(), 20);     // and small, not a missing-glyph box
  EXPECT_LT(ink.width(), 20);
}

// Ink lies within ascent above and descent below the baseline.
TEST(TextDraw, FontInfoBoundsTheInk) {
  for (int16_t size : {9, 12, 36}) {
    SCOPED_TRACE(size);
    Canvas canvas(200, 120);
    SetText(1, size);
    FontInfo fi;
    GetFontInfo(&fi);
    EXPECT_GE(fi.ascent, size * 7 / 10);
    EXPECT_GE(fi.descent, size / 6);
    EXPECT_GE(fi.leading, 0);
    EXPECT_GE(fi.widMax, CharWidth('W'));
    MoveTo(10, 70);
    auto s = P("Hgjy|");
    DrawString(s.data());
    const texttest::Ink ink = InkOf(canvas);
    EXPECT_GE(ink.top, 70 - fi.ascent);
    EXPECT_LE(ink.bottom, 70 + fi.descent);
    EXPECT_GT(ink.bottom, 70);  // descenders do go below
  }
}

// The metrics, pinned, for the sizes the windows draw their text in: the readouts at 9
// (a prebuilt strike) and their pictures at scales 4 and 8 (36 and 72, made by FreeType),
// and the bold system font. Layouts place lines by them, so ascent and descent must not
// trade places. Like the glyph checksums, they are those of the fonts-dejavu-core 2.37 files.
TEST(TextDraw, FontInfoOfTheSizesInUse) {
  struct Case {
    int16_t font, size;
    FontInfo expected;  // ascent, descent, widMax, leading
  };
  const Case cases[] = {
      {1, 9, {9, 3, 17, 0}},
      {1, 36, {34, 9, 67, 0}},
      {1, 72, {67, 17, 135, 0}},
      {0, 12, {12, 3, 24, 0}},
  };
  Canvas canvas(10, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE("font " + std::to_string(c.font) + " size " + std::to_string(c.size));
    SetText(c.font, c.size);
    FontInfo fi{-1, -1, -1, -1};
    GetFontInfo(&fi);
    EXPECT_EQ(fi.ascent, c.expected.ascent);
    EXPECT_EQ(fi.descent, c.expected.descent);
    EXPECT_EQ(fi.widMax, c.expected.widMax);
    EXPECT_EQ(fi.leading, c.expected.leading);
  }
}

TEST(TextDraw, SrcOrPaintsForegroundAndXorTwiceRestores) {
  Canvas canvas(200, 60);
  RGBColor blue{0, 0, 0xFFFF};
  BackColor(whiteColor);
  // A grey band under part of the text shows that srcOr leaves the background alone.
  Rect band{20, 0, 60, 60};
  RGBColor grey{0x8080, 0x8080, 0x8080};
  RGBForeColor(&grey);
  PaintRect(&band);
  const std::vector<uint32_t> before = canvas.Pixels();
  RGBForeColor(&blue);
  SetText(1, 24);
  auto s = P("Axis 90\xA1");
  MoveTo(5, 40);
  DrawString(s.data());
  const std::vector<uint32_t> after = canvas.Pixels();
  int changed = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] == before[i]) continue;
    ++changed;
    EXPECT_EQ(after[i], 0x0000FFu) << "pixel " << i;
  }
  EXPECT_GT(changed, 50);

  // XOR: drawing the same string twice puts every pixel back.
  TextMode(srcXor);
  EXPECT_EQ(GetPortTextMode(canvas.port()), srcXor);
  MoveTo(5, 40);
  DrawString(s.data());
  EXPECT_NE(canvas.Pixels(), after);
  MoveTo(5, 40);
  DrawString(s.data());
  EXPECT_EQ(canvas.Pixels(), after);
}

TEST(TextDraw, ClippedAndHiddenPen) {
  Canvas canvas(200, 60);
  SetText(1, 24);
  auto s = P("WWWWWWWW");
  Rect clip{0, 30, 60, 60};
  ClipRect(&clip);
  MoveTo(5, 40);
  DrawString(s.data());
  texttest::Ink ink = InkOf(canvas);
  ASSERT_GT(ink.count, 0);
  EXPECT_GE(ink.left, 30);
  EXPECT_LE(ink.right, 60);

  // Hidden: nothing drawn, but the pen still moves.
  Rect all{0, 0, 60, 200};
  ClipRect(&all);
  EraseRect(&all);
  HidePen();
  MoveTo(5, 40);
  DrawString(s.data());
  Point pen;
  GetPen(&pen);
  ShowPen();
  EXPECT_EQ(pen.h, 5 + StringWidth(s.data()));
  EXPECT_EQ(InkOf(canvas).count, 0);
}

TEST(TextDraw, PortTextSettings) {
  Canvas canvas(10, 10);
  TextFont(1);
  TextSize(9);
  TextFace(bold | underline);
  EXPECT_EQ(GetPortTextFont(canvas.port()), 1);
  EXPECT_EQ(GetPortTextSize(canvas.port()), 9);
  EXPECT_EQ(GetPortTextFace(canvas.port()), bold | underline);
  EXPECT_EQ(GetPortTextFont(nullptr), 0);
  // No current port: nothing to measure or draw, and no crash.
  SetPort(nullptr);
  auto s = P("abc");
  EXPECT_EQ(StringWidth(s.data()), 0);
  DrawString(s.data());
  FontInfo fi{1, 1, 1, 1};
  GetFontInfo(&fi);
  EXPECT_EQ(fi.ascent, 0);
  canvas.Use();
  EXPECT_EQ(StringWidth(nullptr), 0);
  EXPECT_EQ(TextWidth(nullptr, 0, 3), 0);
  EXPECT_EQ(TextWidth("abc", 0, -1), 0);
}

// Underline adds a line of ink below the baseline as wide as the text.
TEST(TextDraw, UnderlineDrawsBelowBaseline) {
  Canvas plain(200, 60), under(200, 60);
  auto s = P("ace");
  plain.Use();
  SetText(1, 24);
  MoveTo(10, 30);
  DrawString(s.data());
  under.Use();
  SetText(1, 24, underline);
  MoveTo(10, 30);
  DrawString(s.data());
  const texttest::Ink a = InkOf(plain), b = InkOf(under);
  EXPECT_LE(a.bottom, 31);
  EXPECT_GT(b.bottom, 31);
  EXPECT_GT(b.count, a.count + StringWidth(s.data()) - 2);
}

struct TextLog : QDListener {
  std::vector<std::string> texts;
  std::vector<Point> origins;
  void OnText(GrafPort*, const unsigned char* bytes, int16_t count, Point origin) override {
    texts.emplace_back(reinterpret_cast<const char*>(bytes), size_t(count));
    origins.push_back(origin);
  }
};

// Every text call goes through the text bottleneck, at the pen.
TEST(TextDraw, CallsGoThroughTheBottleneck) {
  Canvas canvas(300, 60);
  TextLog log;
  QDAddObserver(canvas.port(), &log);
  SetText(1, 12);
  MoveTo(10, 40);
  auto s = P("ab");
  DrawString(s.data());
  DrawText("xcdx", 1, 2);
  DrawChar('e');
  QDRemoveObserver(canvas.port(), &log);
  ASSERT_EQ(log.texts.size(), 3u);
  EXPECT_EQ(log.texts[0], "ab");
  EXPECT_EQ(log.texts[1], "cd");
  EXPECT_EQ(log.texts[2], "e");
  EXPECT_EQ(log.origins[0].h, 10);
  EXPECT_EQ(log.origins[1].h, 10 + StringWidth(s.data()));
  EXPECT_EQ(log.origins[2].h, 10 + StringWidth(s.data()) + TextWidth("cd", 0, 2));
  EXPECT_EQ(log.origins[2].v, 40);
}

// Absurd sizes and far-away pens are measured and drawn without trouble.
TEST(TextDraw, ExtremeSizesAndPositions) {
  Canvas canvas(100, 100);
  std::string longText(3000, 'M');
  for (int16_t size : {int16_t(1), int16_t(-5), int16_t(2000), int16_t(32767)}) {
    SCOPED_TRACE(size);
    TextSize(size);
    EXPECT_GE(TextWidth(longText.data(), 0, int16_t(longText.size())), 0);
    MoveTo(-30000, 50);
    DrawText(longText.data(), 0, int16_t(longText.size()));
    MoveTo(32000, 32000);
    DrawChar('W');
  }
  TextSize(2000);
  MoveTo(0, 90);
  DrawChar('W');
  EXPECT_GT(InkOf(canvas).count, 100);
}

}  // namespace
