// Every glyph's pixels and width, pinned: each printable Mac OS Roman byte (0x20..0xFF)
// drawn alone and as one string, at 9, 12 and 36 points in the system and application
// fonts, a few faces, in both text modes, clipped by a rectangle and by a region that is
// not one. The checksums were taken from the first, glyph-by-glyph implementation of
// the text calls; a faster drawing path must reproduce every pixel.
//
// They depend on the DejaVu Sans files and the FreeType build of the Debian packages
// (fonts-dejavu-core 2.37, FreeType 2.12.1 from libfreetype-dev:i386) that
// scripts/install-deps installs: after an upgrade of either, check the pictures and
// take new checksums.
#include "text_support.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

using texttest::Canvas;

namespace {

constexpr int kFirst = 0x20, kLast = 0xFF;

uint64_t Fnv(uint64_t h, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    h ^= (v >> (8 * i)) & 0xFF;
    h *= 1099511628211ull;
  }
  return h;
}

uint64_t Checksum(const Canvas& c) {
  uint64_t h = 14695981039346656037ull;
  h = Fnv(h, uint32_t(c.width()));
  h = Fnv(h, uint32_t(c.height()));
  for (uint32_t px : c.Pixels()) h = Fnv(h, px);
  return h;
}

std::vector<unsigned char> AllBytes() {
  std::vector<unsigned char> s;
  for (int c = kFirst; c <= kLast; ++c) s.push_back(static_cast<unsigned char>(c));
  return s;
}

void SetText(int16_t font, int16_t size, Style face) {
  TextFont(font);
  TextSize(size);
  TextFace(face);
}

struct Case {
  int16_t font, size;
  Style face;
  // Checksums of: the widths; the glyph sheet; the string in srcOr; the string clipped
  // by a rectangle; the string clipped by a region of two overlapping rectangles.
  uint64_t widths, sheet, line, rectClipped, regionClipped;
};

const Case kCases[] = {
    {0, 9, Style(normal), 0xed110e5c47f0946eull, 0x55497cda892c2226ull, 0x58d7bec67d872205ull, 0xea049d4c88729bb5ull, 0x647b0cfe04324cf5ull},
    {0, 12, Style(normal), 0x98375674054684daull, 0x393fa8e2f6c9f49cull, 0xd11b008114546221ull, 0x318d840d769eecc0ull, 0xec57787226dda191ull},
    {0, 36, Style(normal), 0xe3da3656dc6c0229ull, 0x68de605de1e43869ull, 0x45a6992b8e253168ull, 0xe6da8d28f95c5819ull, 0xca291ff2caede9d9ull},
    {1, 9, Style(normal), 0xc497fcb04705ff21ull, 0xe79a14863de288abull, 0x0109edb31ae4f33cull, 0xb62ee0a8e3d59b75ull, 0xe4038c944ae9956cull},
    {1, 12, Style(normal), 0xa043461eec6cd783ull, 0x4eb24767e182a015ull, 0x73c051c2b19f6334ull, 0x7c0ecb2c90bcb0cdull, 0x5ccfd7ab5a94d2adull},
    {1, 36, Style(normal), 0x4eff8c40b1b8a99eull, 0x0db3814fe3aeb4c9ull, 0x8a83c69a04e98a1aull, 0x240285ba2a8bed47ull, 0x6853bd7c8e21d8e7ull},
    {0, 9, Style(underline), 0xed110e5c47f0946eull, 0x10ed08edd4eac93bull, 0x59ec33ca8bfb8d8cull, 0xea049d4c88729bb5ull, 0x034f056d2dde72dcull},
    {1, 12, Style(bold), 0x98375674054684daull, 0x393fa8e2f6c9f49cull, 0xd11b008114546221ull, 0x318d840d769eecc0ull, 0xec57787226dda191ull},
    {1, 12, Style(italic | underline), 0x41376bb669dbeb7bull, 0x21fd2f79e9c659acull, 0x37db459c5c7ee6b2ull, 0x459a68f338b626cfull, 0xa05ba9fc0f309082ull},
    {1, 36, Style(bold | italic), 0x9e9d398ca8c2fe87ull, 0x61be28f19beb4c99ull, 0x6bd85c0ea70db672ull, 0x7c1faa7e717c0f2full, 0x4607fd0be735f912ull},
};

class GlyphPixels : public ::testing::TestWithParam<Case> {};

std::string Hex(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%016" PRIx64 "ull", v);
  return buf;
}

TEST_P(GlyphPixels, MatchTheFirstImplementation) {
  const Case& k = GetParam();
  const std::vector<unsigned char> all = AllBytes();
  const int16_t n = int16_t(all.size());
  const int16_t size = k.size;

  // Widths: CharWidth of every byte and the whole string's width.
  int32_t total = 0;
  uint64_t widths = 14695981039346656037ull;
  {
    Canvas canvas(8, 8);
    SetText(k.font, size, k.face);
    for (unsigned char c : all) {
      const int16_t w = CharWidth(char(c));
      total += w;
      widths = Fnv(widths, uint32_t(w));
    }
    EXPECT_EQ(TextWidth(all.data(), 0, n), total);
    widths = Fnv(widths, uint32_t(total));
  }

  // The sheet: each glyph alone, 16 to a row, in cells of two em.
  const int16_t cell = int16_t(2 * size);
  uint64_t sheet;
  {
    Canvas canvas(int16_t(16 * cell), int16_t(14 * cell));
    SetText(k.font, size, k.face);
    for (int i = 0; i < n; ++i) {
      MoveTo(int16_t((i % 16) * cell + size / 2), int16_t((i / 16) * cell + size * 3 / 2));
      DrawChar(char(all[size_t(i)]));
    }
    sheet = Checksum(canvas);
  }

  // The string in one call, and the same bytes one call each: the same pixels, and XOR
  // over white gives them too (overlapping glyphs change a pixel once).
  const int16_t lineW = int16_t(total + 4 * size), lineH = int16_t(3 * size);
  const int16_t baseline = int16_t(2 * size);
  uint64_t line;
  {
    Canvas one(lineW, lineH), each(lineW, lineH), xored(lineW, lineH);
    one.Use();
    SetText(k.font, size, k.face);
    MoveTo(int16_t(size), baseline);
    DrawText(all.data(), 0, n);
    Point pen;
    GetPen(&pen);
    EXPECT_EQ(pen.h, size + total);
    EXPECT_EQ(pen.v, baseline);
    line = Checksum(one);
    each.Use();
    SetText(k.font, size, k.face);
    MoveTo(int16_t(size), baseline);
    for (unsigned char c : all) DrawChar(char(c));
    EXPECT_EQ(Checksum(each), line) << "a string differs from its glyphs drawn one by one";
    xored.Use();
    SetText(k.font, size, k.face);
    TextMode(srcXor);
    MoveTo(int16_t(size), baseline);
    DrawText(all.data(), 0, n);
    EXPECT_EQ(Checksum(xored), line) << "XOR over white differs from srcOr";
  }

  // Clipped by a rectangle whose edges cut through glyphs (and the string starting left
  // of the port), and by the union of two rectangles.
  uint64_t rectClipped, regionClipped;
  {
    Canvas canvas(lineW, lineH);
    SetText(k.font, size, k.face);
    Rect clip{int16_t(baseline - size / 2), int16_t(lineW / 3 + 1), int16_t(baseline + size / 5),
              int16_t(2 * lineW / 3 - 1)};
    ClipRect(&clip);
    MoveTo(int16_t(-size - 1), baseline);
    DrawText(all.data(), 0, n);
    rectClipped = Checksum(canvas);
  }
  {
    Canvas canvas(lineW, lineH);
    SetText(k.font, size, k.face);
    RgnHandle a = NewRgn(), b = NewRgn();
    SetRectRgn(a, int16_t(size / 3), int16_t(size / 2), int16_t(lineW / 2 + 3), int16_t(baseline));
    SetRectRgn(b, int16_t(lineW / 3), int16_t(baseline - size / 3), int16_t(lineW - size), int16_t(lineH));
    UnionRgn(a, b, a);
    SetClip(a);
    MoveTo(int16_t(size), baseline);
    TextMode(srcXor);
    DrawText(all.data(), 0, n);
    regionClipped = Checksum(canvas);
    DisposeRgn(a);
    DisposeRgn(b);
  }

  EXPECT_EQ(widths, k.widths) << "widths " << Hex(widths);
  EXPECT_EQ(sheet, k.sheet) << "sheet " << Hex(sheet);
  EXPECT_EQ(line, k.line) << "line " << Hex(line);
  EXPECT_EQ(rectClipped, k.rectClipped) << "rect " << Hex(rectClipped);
  EXPECT_EQ(regionClipped, k.regionClipped) << "region " << Hex(regionClipped);
  if (HasFailure())
    std::printf("    {%d, %d, %d, %s, %s, %s, %s, %s},\n", k.font, k.size, int(k.face), Hex(widths).c_str(),
              Hex(sheet).c_str(), Hex(line).c_str(), Hex(rectClipped).c_str(), Hex(regionClipped).c_str());
}

std::string Name(const ::testing::TestParamInfo<Case>& info) {
  const Case& k = info.param;
  return "Font" + std::to_string(k.font) + "Size" + std::to_string(k.size) + "Face" + std::to_string(int(k.face));
}

INSTANTIATE_TEST_SUITE_P(TextGlyphs, GlyphPixels, ::testing::ValuesIn(kCases), Name);

// A clipped string is the unclipped one cut to the clip, whichever pixel column or row
// the clip's edges cut glyphs at (glyphs wider than 32 and 64 pixels among them), and
// for a clip that is not a rectangle; in both text modes.
TEST(TextGlyphClip, ClippedIsTheUnclippedStringCut) {
  const std::vector<unsigned char> s = texttest::P("W@\xAEmj_|");
  for (int16_t size : {int16_t(12), int16_t(40), int16_t(100)}) {
    for (int16_t mode : {int16_t(srcOr), int16_t(srcXor)}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " mode " << mode);
      const int16_t w = int16_t(5 * size + 40), h = int16_t(2 * size), base = int16_t(size * 3 / 2);
      Canvas whole(w, h);
      SetText(1, size, normal);
      TextMode(mode);
      const int16_t start = int16_t(-size / 3);  // the first glyph starts left of the port
      MoveTo(start, base);
      DrawString(s.data());
      const std::vector<uint32_t> full = whole.Pixels();
      Point pen;
      GetPen(&pen);
      const int16_t end = pen.h;
      ASSERT_LT(end, w);

      // Clips: each left edge, then each right edge, across the first glyphs; top and
      // bottom edges across the rows.
      std::vector<Rect> clips;
      const int16_t dx = int16_t(1 + size / 20), dy = int16_t(1 + size / 12);
      for (int16_t x = 0; x < 2 * size + 8; x += dx) clips.push_back(Rect{0, x, h, w});
      for (int16_t x = 1; x < 2 * size + 8; x += dx) clips.push_back(Rect{0, 0, h, x});
      for (int16_t y = 1; y < h; y += dy) {
        clips.push_back(Rect{y, int16_t(size / 2), h, end});
        clips.push_back(Rect{0, 0, y, int16_t(end - size / 2)});
      }
      Canvas cut(w, h);
      SetText(1, size, normal);
      TextMode(mode);
      for (const Rect& clip : clips) {
        const Rect all{0, 0, h, w};
        ClipRect(&all);
        EraseRect(&all);
        ClipRect(&clip);
        MoveTo(start, base);
        DrawString(s.data());
        const std::vector<uint32_t> got = cut.Pixels();
        size_t wrong = 0;
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) {
            const bool in = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            wrong += got[i] != (in ? full[i] : 0xFFFFFFu);
          }
        EXPECT_EQ(wrong, 0u) << "clip " << clip.left << "," << clip.top << " .. " << clip.right << "," << clip.bottom;
      }

      // A region: the union of two rectangles that overlap, cutting glyphs on both sides.
      const Rect all{0, 0, h, w};
      ClipRect(&all);
      EraseRect(&all);
      RgnHandle a = NewRgn(), b = NewRgn();
      SetRectRgn(a, int16_t(size / 3), 0, int16_t(2 * size + 1), int16_t(base - size / 4));
      SetRectRgn(b, int16_t(size + 3), int16_t(size / 2), int16_t(4 * size - 1), h);
      UnionRgn(a, b, a);
      SetClip(a);
      MoveTo(start, base);
      DrawString(s.data());
      const std::vector<uint32_t> got = cut.Pixels();
      size_t wrong = 0;
      for (int16_t y = 0; y < h; ++y)
        for (int16_t x = 0; x < w; ++x) {
          const size_t i = size_t(y) * size_t(w) + size_t(x);
          wrong += got[i] != (PtInRgn(Point{y, x}, a) ? full[i] : 0xFFFFFFu);
        }
      EXPECT_EQ(wrong, 0u);
      DisposeRgn(a);
      DisposeRgn(b);
    }
  }
}

}  // namespace
