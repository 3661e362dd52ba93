// A glyph's advance and pixels do not depend on the order in which it is first measured
// and drawn, nor on the other sizes of its face in use meanwhile: each is compared with
// the glyph loaded by FreeType on its own (a face of its own at that one size, the same
// load flags) after the strike measured it first, drew it first, or measured it and lost
// its bitmap to the memory budget before drawing it. The strikes prebuilt with the
// toolbox are those FreeType makes, and are used only with the font files they came from.
#include "text/fonts.h"

#include <toolbox/TextUtils.h>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Setting {
  int16_t font, size;
  uint8_t face;
  const char* file;  // the file the toolbox reads for it
};

// Two sizes of one file next to each other (the system font at 11 and 12 as a title
// is fitted), a large size, and a second file.
const Setting kSettings[] = {
    {0, 12, 0, "DejaVuSans-Bold.ttf"}, {0, 11, 0, "DejaVuSans-Bold.ttf"}, {1, 12, 1, "DejaVuSans-Bold.ttf"},
    {1, 9, 0, "DejaVuSans.ttf"},       {1, 36, 0, "DejaVuSans.ttf"},      {1, 12, 2, "DejaVuSans-Oblique.ttf"},
};
// Letters, digits, punctuation, a space, a composite glyph (accented), the ellipsis, the
// degree sign, and a byte without a glyph in the font.
const unsigned char kBytes[] = {'R', 'e', 'm', 'g', 'W', '0', '(', ' ', '.', 0x87, 0xC9, 0xA1, 0xF0, 0x11};

struct Shape {
  int32_t advance = 0;
  int32_t left = 0, top = 0, width = 0, height = 0;
  std::vector<bool> pixels;  // row by row
  bool operator==(const Shape& o) const {
    return advance == o.advance && left == o.left && top == o.top && width == o.width && height == o.height &&
           pixels == o.pixels;
  }
};

std::string Describe(const Shape& s) {
  return "advance " + std::to_string(s.advance) + ", bitmap " + std::to_string(s.width) + "x" +
         std::to_string(s.height) + " at " + std::to_string(s.left) + "," + std::to_string(s.top);
}

Shape FromGlyph(int32_t advance, const text::Glyph& g) {
  Shape s;
  s.advance = advance;
  s.left = g.left;
  s.top = g.top;
  s.width = g.width;
  s.height = g.height;
  for (int32_t y = 0; y < g.height; ++y)
    for (int32_t x = 0; x < g.width; ++x)
      s.pixels.push_back((g.bits[size_t(y) * size_t(g.rowWords) + size_t(x >> 5)] >> (x & 31)) & 1);
  return s;
}

std::string FontDir() {
  const char* env = std::getenv("VERIMO_FONT_DIR");
  return (env && *env) ? env : VERIMO_FONT_DIR;
}

// The glyph as FreeType gives it with a face opened for this one size.
Shape Reference(FT_Library lib, const Setting& k, unsigned char c) {
  Shape s;
  FT_Face face = nullptr;
  const std::string path = FontDir() + "/" + k.file;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
    ADD_FAILURE() << "cannot open " << path;
    return s;
  }
  EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(k.size)), 0);
  const FT_UInt index = FT_Get_Char_Index(face, MacRomanToUnicode(c));
  EXPECT_EQ(FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO), 0);
  s.advance = int32_t((face->glyph->advance.x + 32) >> 6);
  EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
  const FT_Bitmap& bm = face->glyph->bitmap;
  if (bm.width > 0 && bm.rows > 0) {
    EXPECT_EQ(bm.pixel_mode, FT_PIXEL_MODE_MONO);
    s.left = face->glyph->bitmap_left;
    s.top = face->glyph->bitmap_top;
    s.width = int32_t(bm.width);
    s.height = int32_t(bm.rows);
    for (int32_t y = 0; y < s.height; ++y)
      for (int32_t x = 0; x < s.width; ++x)
        s.pixels.push_back((bm.buffer[ptrdiff_t(y) * bm.pitch + (x >> 3)] >> (7 - (x & 7))) & 1);
  }
  FT_Done_Face(face);
  return s;
}

enum class Order { kMeasureFirst, kDrawFirst, kMeasureDropDraw };

// The shapes of every byte in every setting, first used in the given order, the
// settings interleaved byte by byte so that sizes of one face take turns.
std::vector<Shape> Shapes(Order order) {
  text::ForgetFonts();
  text::SetPrebuiltStrikesEnabled(false);  // the order of FreeType's loads is what is tested
  const size_t n = sizeof kBytes;
  std::vector<int32_t> advances(n * std::size(kSettings));
  std::vector<Shape> out(advances.size());
  auto measure = [&] {
    for (size_t i = 0; i < n; ++i)
      for (size_t k = 0; k < std::size(kSettings); ++k) {
        text::StrikeReader r(kSettings[k].font, kSettings[k].size, kSettings[k].face);
        advances[k * n + i] = r.Advance(kBytes[i]);
      }
  };
  auto draw = [&] {
    for (size_t i = 0; i < n; ++i)
      for (size_t k = 0; k < std::size(kSettings); ++k) {
        text::StrikeReader r(kSettings[k].font, kSettings[k].size, kSettings[k].face);
        out[k * n + i] = FromGlyph(0, r.GlyphOf(kBytes[i]));
      }
  };
  if (order == Order::kDrawFirst) {
    draw();
    measure();
  } else {
    measure();
    if (order == Order::kMeasureDropDraw) text::ForgetGlyphs();
    draw();
  }
  for (size_t j = 0; j < out.size(); ++j) out[j].advance = advances[j];
  text::SetPrebuiltStrikesEnabled(true);
  return out;
}

TEST(TextGlyphOrder, AdvanceAndPixelsAreFreeTypesWhicheverComesFirst) {
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  const size_t n = sizeof kBytes;
  std::vector<Shape> reference;
  for (const Setting& k : kSettings)
    for (unsigned char c : kBytes) reference.push_back(Reference(lib, k, c));
  FT_Done_FreeType(lib);

  for (Order order : {Order::kMeasureFirst, Order::kDrawFirst, Order::kMeasureDropDraw}) {
    const std::vector<Shape> got = Shapes(order);
    for (size_t j = 0; j < got.size(); ++j) {
      const Setting& k = kSettings[j / n];
      EXPECT_TRUE(got[j] == reference[j])
          << "order " << int(order) << ", font " << k.font << " size " << k.size << " face " << int(k.face)
          << ", byte 0x" << std::hex << int(kBytes[j % n]) << std::dec << ": " << Describe(got[j]) << ", FreeType "
          << Describe(reference[j]);
    }
  }
  // Some glyphs have ink, and the sizes differ: the comparison is not of empty shapes.
  EXPECT_GT(reference[0].width, 0);
  EXPECT_NE(reference[0].advance, reference[n].advance);
  text::ForgetFonts();  // later tests start from fresh strikes, as the other orders did
}

// The face's metrics for a size do not depend on the sizes made before it.
TEST(TextGlyphOrder, MetricsDoNotDependOnTheSizesMadeBefore) {
  auto metrics = [](int16_t size) {
    text::StrikeReader r(1, size, 0);
    const text::StrikeMetrics& m = r.Metrics();
    return std::vector<int32_t>{m.ascent, m.descent, m.leading, m.widMax};
  };
  text::ForgetFonts();
  const std::vector<int32_t> first9 = metrics(9), then24 = metrics(24);
  text::ForgetFonts();
  const std::vector<int32_t> first24 = metrics(24), then9 = metrics(9);
  EXPECT_EQ(first9, then9);
  EXPECT_EQ(first24, then24);
  EXPECT_NE(first9, first24);
  text::ForgetFonts();
}

// Everything a reader gives of one strike: metrics, ink bounds, underline, and every
// byte's advance and pixels.
struct StrikeDump {
  bool exists = false, prebuilt = false;
  std::vector<int32_t> numbers;
  std::vector<Shape> shapes;
};

StrikeDump Dump(const text::TextSetting& k) {
  StrikeDump d;
  text::StrikeReader r(k.font, k.size, k.face);
  d.exists = bool(r);
  d.prebuilt = r.Prebuilt();
  const text::StrikeMetrics& m = r.Metrics();
  int32_t ink[4], underline[2];
  r.InkBounds(&ink[0], &ink[1], &ink[2], &ink[3]);
  r.UnderlineRows(&underline[0], &underline[1]);
  d.numbers = {m.ascent, m.descent, m.leading, m.widMax, ink[0], ink[1], ink[2], ink[3], underline[0], underline[1]};
  for (int c = 0; c < 256; ++c) {
    const int32_t advance = r.Advance(static_cast<unsigned char>(c));
    d.shapes.push_back(FromGlyph(advance, r.GlyphOf(static_cast<unsigned char>(c))));
  }
  return d;
}

TEST(TextPrebuiltStrikes, AreTheStrikesFreeTypeMakes) {
  const std::vector<text::TextSetting> settings = text::PrebuiltStrikeSettings();
  ASSERT_FALSE(settings.empty()) << "no strike was prebuilt (were the fonts there when the toolbox was built?)";
  for (const text::TextSetting& k : settings) {
    text::ForgetFonts();
    const StrikeDump prebuilt = Dump(k);
    text::ForgetFonts();
    text::SetPrebuiltStrikesEnabled(false);
    const StrikeDump made = Dump(k);
    text::SetPrebuiltStrikesEnabled(true);
    const std::string what = "font " + std::to_string(k.font) + " size " + std::to_string(k.size);
    ASSERT_TRUE(prebuilt.prebuilt) << what;
    ASSERT_TRUE(made.exists && !made.prebuilt) << what;
    EXPECT_EQ(prebuilt.numbers, made.numbers) << what;
    for (int c = 0; c < 256; ++c)
      EXPECT_TRUE(prebuilt.shapes[size_t(c)] == made.shapes[size_t(c)])
          << what << ", byte " << c << ": " << Describe(prebuilt.shapes[size_t(c)]) << ", FreeType "
          << Describe(made.shapes[size_t(c)]);
  }
  text::ForgetFonts();
}

// The font folder swapped for copies of the files, changed as each case says: a file that
// is not the one the strikes were made from is drawn by FreeType, and a damaged one is
// refused without a read outside it.
TEST(TextPrebuiltStrikes, OtherFontFilesAreNotGivenThem) {
  const std::string source = FontDir();
  std::string templ = (std::filesystem::temp_directory_path() / "tb-fonts-XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const std::string folder = templ;
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string original = read(source + "/DejaVuSans.ttf");
  ASSERT_GT(original.size(), 1000u);
  // The head table's checkSumAdjustment: FreeType does not read it, the strikes' stamp does.
  auto headAt = [](const std::string& b) {
    const size_t tables = size_t(uint8_t(b[4])) << 8 | uint8_t(b[5]);
    for (size_t i = 0; i < tables; ++i)
      if (b.compare(12 + 16 * i, 4, "head") == 0) {
        const auto* p = reinterpret_cast<const uint8_t*>(b.data() + 12 + 16 * i + 8);
        return size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
      }
    return size_t(0);
  };
  const size_t head = headAt(original);
  ASSERT_GT(head, 0u);
  struct Case {
    const char* name;
    std::string bytes;
    bool drawn;
  };
  std::string restamped = original;
  restamped[head + 8] = char(restamped[head + 8] ^ 0x5A);
  std::string directoryPastEnd = original.substr(0, 40);
  directoryPastEnd[4] = directoryPastEnd[5] = char(0xFF);
  std::string headPastEnd = original;
  headPastEnd.resize(head + 4);
  const Case cases[] = {
      {"another stamp", restamped, true},
      {"a table directory past the end", directoryPastEnd, false},
      {"cut inside the head table", headPastEnd, false},
  };
  const text::TextSetting k{1, 9, 0};
  text::ForgetFonts();
  const StrikeDump reference = Dump(k);
  ASSERT_TRUE(reference.prebuilt);
  const char* saved = std::getenv("VERIMO_FONT_DIR");
  const std::string savedValue = saved ? saved : "";
  for (const Case& c : cases) {
    std::ofstream(folder + "/DejaVuSans.ttf", std::ios::binary | std::ios::trunc) << c.bytes;
    ::setenv("VERIMO_FONT_DIR", folder.c_str(), 1);
    text::ForgetFonts();
    const StrikeDump got = Dump(k);
    EXPECT_FALSE(got.prebuilt) << c.name;
    EXPECT_EQ(got.exists, c.drawn) << c.name;
    if (c.drawn) {
      EXPECT_EQ(got.numbers, reference.numbers) << c.name;
      for (int b = 0; b < 256; ++b) EXPECT_TRUE(got.shapes[size_t(b)] == reference.shapes[size_t(b)]) << c.name << " " << b;
    }
  }
  if (saved)
    ::setenv("VERIMO_FONT_DIR", savedValue.c_str(), 1);
  else
    ::unsetenv("VERIMO_FONT_DIR");
  text::ForgetFonts();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
