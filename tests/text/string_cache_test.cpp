// The whole-string masks kept by the text painter: a string drawn again is found and
// gives the pixels it gives without the cache, wherever it is drawn; any change of font,
// size, face or text is a new string; colour and transfer mode come from the port each
// time; a clipped string is neither kept nor read; the oldest strings make room.
#include <toolbox/Quickdraw.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "text/text_internal.h"
#include "text_support.h"

namespace texttest {
namespace {

struct Style {
  int16_t font = 1, size = 9;
  StyleParameter face = 0;
};

class StringCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtext::SetStringCacheEnabled(false);  // starts empty
    tbtext::SetStringCacheEnabled(true);
    tbtext::TakeStringCacheCounts();
  }
  void TearDown() override { tbtext::SetStringCacheEnabled(true); }

  static void Draw(const std::string& text, Style st, int16_t h, int16_t v) {
    TextFont(st.font);
    TextSize(st.size);
    TextFace(st.face);
    auto s = P(text);
    MoveTo(h, v);
    DrawString(s.data());
  }
  // The pixels of a drawing on a fresh 320 x 80 canvas, with or without the cache.
  static std::vector<uint32_t> PixelsOf(const std::function<void()>& drawing, bool cached) {
    if (!cached) tbtext::SetStringCacheEnabled(false);
    std::vector<uint32_t> px;
    {
      Canvas canvas(320, 80);
      drawing();
      px = canvas.Pixels();
    }
    if (!cached) tbtext::SetStringCacheEnabled(true);
    return px;
  }
  // Draws with the cache, checks the pixels against a drawing without it, and returns the
  // cache's counts for the drawing with it (and its pixels in *cached).
  static tbtext::StringCacheCounts CachedAsUncached(const std::function<void()>& drawing,
                                                    std::vector<uint32_t>* cached = nullptr) {
    const auto reference = PixelsOf(drawing, false);
    tbtext::TakeStringCacheCounts();
    const auto px = PixelsOf(drawing, true);
    const tbtext::StringCacheCounts counts = tbtext::TakeStringCacheCounts();
    EXPECT_EQ(px, reference) << "the cache changed the pixels";
    if (cached) *cached = px;
    return counts;
  }
};

TEST_F(StringCacheTest, AStringDrawnAgainIsFoundAndLooksTheSame) {
  const std::string text = "Mean axis 63.4\xA1";
  auto twice = [&] {
    Draw(text, Style{}, 10, 30);
    Draw(text, Style{}, 37, 61);  // elsewhere: the mask does not depend on the place
  };
  const tbtext::StringCacheCounts counts = CachedAsUncached(twice);
  EXPECT_EQ(counts.misses, 1u);
  EXPECT_EQ(counts.hits, 1u);
}

struct ChangeCase {
  const char* name;
  Style style;
  const char* text;
};

class StringCacheChangeTest : public StringCacheTest, public ::testing::WithParamInterface<ChangeCase> {};

// After the base string is kept, a string that differs in one respect is not taken for
// it: it is a miss and is drawn as it is drawn without the cache.
TEST_P(StringCacheChangeTest, IsANewString) {
  const ChangeCase& c = GetParam();
  const std::string base = "0.512 mV";
  auto drawing = [&] {
    Draw(base, Style{}, 10, 40);
    Draw(c.text, c.style, 150, 40);
  };
  const tbtext::StringCacheCounts counts = CachedAsUncached(drawing);
  EXPECT_EQ(counts.hits, 0u);
  EXPECT_EQ(counts.misses, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringCacheChangeTest,
    ::testing::Values(ChangeCase{"Font", Style{0, 9, 0}, "0.512 mV"}, ChangeCase{"Size", Style{1, 10, 0}, "0.512 mV"},
                      ChangeCase{"Bold", Style{1, 9, bold}, "0.512 mV"},
                      ChangeCase{"Italic", Style{1, 9, italic}, "0.512 mV"},
                      ChangeCase{"Underline", Style{1, 9, underline}, "0.512 mV"},
                      ChangeCase{"OneCharacter", Style{}, "0.513 mV"}, ChangeCase{"Longer", Style{}, "0.512 mV "},
                      ChangeCase{"Shorter", Style{}, "0.512 m"}),
    [](const ::testing::TestParamInfo<ChangeCase>& i) { return std::string(i.param.name); });

TEST_F(StringCacheTest, ColourAndModeComeFromThePort) {
  const std::string text = "Time 1.234 s";
  auto drawing = [&] {
    Draw(text, Style{}, 10, 30);  // black: kept
    RGBColor red{0xFFFF, 0, 0};
    RGBForeColor(&red);
    Draw(text, Style{}, 10, 60);  // found, painted red
    TextMode(srcXor);
    Draw(text, Style{}, 10, 30);  // found, XORed over the black copy
    Draw(text, Style{}, 120, 45);
    Draw(text, Style{}, 120, 45);  // XOR twice: nothing left there
  };
  std::vector<uint32_t> cached;
  const tbtext::StringCacheCounts counts = CachedAsUncached(drawing, &cached);
  EXPECT_EQ(counts.misses, 1u);
  EXPECT_EQ(counts.hits, 4u);
  // And the red copy is red.
  int red = 0;
  for (uint32_t p : cached) red += p == 0xFF0000;
  EXPECT_GT(red, 30);
}

TEST_F(StringCacheTest, AClippedStringIsNeitherReadNorKept) {
  const std::string text = "WWWW axis";
  Rect cut{0, 0, 80, 30}, all{0, 0, 80, 320};
  std::vector<tbtext::StringCacheCounts> counts;
  auto drawing = [&] {
    ClipRect(&cut);
    Draw(text, Style{1, 12, 0}, 10, 40);
    counts.push_back(tbtext::TakeStringCacheCounts());
    ClipRect(&all);
    Draw(text, Style{1, 12, 0}, 10, 70);
    counts.push_back(tbtext::TakeStringCacheCounts());
    ClipRect(&cut);
    Draw(text, Style{1, 12, 0}, 10, 40);
    counts.push_back(tbtext::TakeStringCacheCounts());
    ClipRect(&all);
    Draw(text, Style{1, 12, 0}, 150, 20);
    counts.push_back(tbtext::TakeStringCacheCounts());
  };
  const auto reference = PixelsOf(drawing, false);
  counts.clear();
  tbtext::TakeStringCacheCounts();
  const auto cached = PixelsOf(drawing, true);
  ASSERT_EQ(counts.size(), 4u);
  EXPECT_EQ(counts[1].misses, 1u) << "the cut drawing kept nothing";
  EXPECT_EQ(counts[2].hits, 0u) << "the kept whole string is not used where the clip cuts it";
  EXPECT_EQ(counts[3].hits, 1u) << "but wherever it fits";
  EXPECT_EQ(cached, reference);
}

TEST_F(StringCacheTest, TheLeastRecentlyDrawnMakeRoom) {
  Canvas canvas(320, 80);
  auto text = [](int i) { return "value " + std::to_string(i); };
  for (int i = 0; i < 100; ++i) Draw(text(i), Style{}, 10, 40);
  tbtext::TakeStringCacheCounts();
  for (int i = 96; i < 100; ++i) Draw(text(i), Style{}, 10, 40);
  EXPECT_EQ(tbtext::TakeStringCacheCounts().hits, 4u) << "the latest strings are kept";
  Draw(text(0), Style{}, 10, 40);
  EXPECT_EQ(tbtext::TakeStringCacheCounts().misses, 1u) << "the oldest were let go";
}

}  // namespace
}  // namespace texttest
