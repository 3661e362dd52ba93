// NumToString, GetIndString over the resource chain, Mac OS Roman conversions.
#include <toolbox/MacMemory.h>
#include <toolbox/ResourceFiles.h>
#include <toolbox/Resources.h>
#include <toolbox/TextUtils.h>

#include "resfile.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

namespace {

// A Pascal string keeps its length in byte 0, so the text starts at p + 1 and needs no terminator.
std::string Text(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

TEST(NumToString, Decimal) {
  // INT32_MIN has no positive counterpart in 32 bits, so a conversion that simply negates its
  // input would fail on the last case.
  const struct {
    int32_t n;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {-4940, "-4940"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
  for (const auto& c : cases) {
    Str255 s;
    NumToString(c.n, s);
    EXPECT_EQ(Text(s), c.text);
  }
}

// Builds the list layout: a two-byte count, high byte first, then a length byte and the characters
// of each item. {"one", ""} gives 00 02 03 'o' 'n' 'e' 00. An item must be at most 255 bytes long,
// or its length byte wraps.
std::vector<uint8_t> StringList(const std::vector<std::string>& items) {
  std::vector<uint8_t> b = {uint8_t(items.size() >> 8), uint8_t(items.size())};
  for (const std::string& s : items) {
    b.push_back(uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  return b;
}

class GetIndStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    constexpr ResType kSTR = FOUR_CC('S', 'T', 'R', '#');
    tbres::ResourceFileImage lower, upper;
    lower.Add({kSTR, 2015, std::nullopt, 0, StringList({"one", "", "three"})});
    // A damaged list: claims 4 items, the second runs past the end.
    std::vector<uint8_t> damaged = {0, 4, 2, 'o', 'k', 50, 'x'};
    lower.Add({kSTR, 2016, std::nullopt, 0, damaged});
    lower.Add({kSTR, 2017, std::nullopt, 0, {0}});  // shorter than its count
    lower.Add({kSTR, 2018, std::nullopt, 0, {0, 1, 1, 'a', 1, 'b'}});  // more strings than its count
    // 255 characters is the most a length byte can describe, so this item fills a Str255
    // completely.
    upper.Add({kSTR, 2900, std::nullopt, 0, StringList({std::string(255, 'L'), "Axis"})});
    WriteImage(dir_.File("lower.rsrc"), lower);
    WriteImage(dir_.File("upper.rsrc"), upper);
    // The order matters: upper is opened last and is the newer file, so a search from it also
    // reaches lower. The table test depends on that, as it picks no file itself.
    lower_ = TBOpenResFile(dir_.File("lower.rsrc").c_str(), kTBResPermRead);
    upper_ = TBOpenResFile(dir_.File("upper.rsrc").c_str(), kTBResPermRead);
    ASSERT_GT(lower_, 0);
    ASSERT_GT(upper_, 0);
  }
  // Runs before dir_ is destroyed, so both files are closed by the time their folder is deleted.
  void TearDown() override {
    CloseResFile(upper_);
    CloseResFile(lower_);
  }
  ScratchDir dir_;
  int16_t lower_ = -1, upper_ = -1;
};

// Items count from 1, so 0, -1 and one past the end give an empty string, as does the absent list
// 2999. In list 2016 the second item claims 50 bytes but one is left, so it and the items after it
// are empty.
TEST_F(GetIndStringTest, ItemsInAndOutOfRange) {
  const struct {
    int16_t list, index;
    std::string expected;
  } cases[] = {
      {2015, 1, "one"}, {2015, 2, ""}, {2015, 3, "three"}, {2015, 4, ""}, {2015, 0, ""}, {2015, -1, ""},
      {2016, 1, "ok"},  {2016, 2, ""}, {2016, 3, ""},      {2017, 1, ""}, {2999, 1, ""},
      {2018, 1, "a"}, {2018, 2, ""},
      {2900, 1, std::string(255, 'L')}, {2900, 2, "Axis"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("list " + std::to_string(c.list) + " item " + std::to_string(c.index));
    Str255 s;
    s[0] = 9;  // something to overwrite
    GetIndString(s, c.list, c.index);
    EXPECT_EQ(Text(s), c.expected);
  }
}

TEST_F(GetIndStringTest, SearchesFromTheCurrentFileDown) {
  Str255 s;
  UseResFile(lower_);
  GetIndString(s, 2900, 2);
  EXPECT_EQ(Text(s), "") << "a newer file is not searched";
  UseResFile(upper_);
  GetIndString(s, 2015, 3);
  EXPECT_EQ(Text(s), "three") << "an older file is";
  // The load flag outlives this test, so it is switched back on before the check.
  SetResLoad(false);
  GetIndString(s, 2015, 1);
  SetResLoad(true);
  EXPECT_EQ(Text(s), "one") << "loading off does not empty the list";
}

TEST(MacRoman, DegreeSignAndTable) {
  const struct {
    unsigned char mac;
    uint32_t unicode;
  } cases[] = {{'A', 'A'},     {0x00, 0},        {0x7F, 0x7F},     {0x80, 0x00C4}, {0xA1, 0x00B0},
               {0xA5, 0x2022}, {0xB5, 0x00B5},   {0xBD, 0x03A9},   {0xC6, 0x2206}, {0xCA, 0x00A0},
               {0xD0, 0x2013}, {0xDB, 0x20AC},   {0xF0, 0xF8FF},   {0xFF, 0x02C7}, {0xC9, 0x2026}};
  for (const auto& c : cases) EXPECT_EQ(MacRomanToUnicode(c.mac), c.unicode) << int(c.mac);
  char utf8[8];
  const unsigned char degree[] = {'9', '0', 0xA1};
  // Two ASCII bytes plus two for the degree sign make 4; the terminator is not counted.
  EXPECT_EQ(MacRomanToUTF8(degree, 3, utf8, sizeof utf8), 4u);
  EXPECT_STREQ(utf8, "90\xC2\xB0");
}

TEST(MacRoman, EveryByteRoundTripsThroughUtf8) {
  // Byte 0 is left out because UTF8ToMacRoman gets no length and would take it as the end of the
  // text.
  std::vector<unsigned char> all(255);
  for (int i = 1; i < 256; ++i) all[i - 1] = static_cast<unsigned char>(i);
  // With a null buffer the call only measures, and the extra byte in the next line is for the
  // terminator.
  const size_t need = MacRomanToUTF8(all.data(), all.size(), nullptr, 0);
  std::vector<char> utf8(need + 1);
  ASSERT_EQ(MacRomanToUTF8(all.data(), all.size(), utf8.data(), utf8.size()), need);
  // Larger than the 255 bytes expected, so surplus output would show up in the count.
  std::vector<unsigned char> back(300);
  ASSERT_EQ(UTF8ToMacRoman(utf8.data(), back.data(), back.size()), all.size());
  back.resize(all.size());
  EXPECT_EQ(back, all);
  std::set<uint32_t> distinct;
  for (int i = 0; i < 256; ++i) distinct.insert(MacRomanToUnicode(static_cast<unsigned char>(i)));
  EXPECT_EQ(distinct.size(), 256u) << "the table is a one-to-one mapping";
}

// A well-formed character without a Mac Roman byte becomes one '?', while malformed input gives
// one '?' per byte: E2 82 B9 yields one, the surrogate ED A0 80 yields three.
TEST(MacRoman, Utf8Edges) {
  const struct {
    const char* what;
    const char* utf8;
    std::vector<unsigned char> mac;
  } cases[] = {
      {"plain", "Lead II", {'L', 'e', 'a', 'd', ' ', 'I', 'I'}},
      {"degree and micro", "\xC2\xB0\xC2\xB5V", {0xA1, 0xB5, 'V'}},
      {"no Mac Roman byte", "\xE2\x82\xB9!", {'?', '!'}},  // rupee sign
      {"ohm sign alias", "\xE2\x84\xA6", {0xBD}},
      {"malformed bytes", "a\xFF\xC3z", {'a', '?', '?', 'z'}},
      {"overlong encoding", "\xC0\xAF", {'?', '?'}},
      {"surrogate", "\xED\xA0\x80", {'?', '?', '?'}},
      {"truncated at the end", "x\xE2\x82", {'x', '?', '?'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char out[32];
    const size_t n = UTF8ToMacRoman(c.utf8, out, sizeof out);
    EXPECT_EQ(std::vector<unsigned char>(out, out + n), c.mac);
  }
  // Characters fill all three bytes, so this direction leaves no room for a terminator.
  unsigned char small[3];
  EXPECT_EQ(UTF8ToMacRoman("abcdef", small, sizeof small), 3u);
  // Never half a character, always terminated.
  const unsigned char mac[] = {'a', 0xA1, 'b'};
  // After 'a' two bytes are left, but the degree sign needs two and the terminator one, so the
  // output stops at 'a'.
  char out[3];
  EXPECT_EQ(MacRomanToUTF8(mac, 3, out, sizeof out), 1u);
  EXPECT_STREQ(out, "a");
  char none[1] = {'x'};
  EXPECT_EQ(MacRomanToUTF8(mac, 3, none, 1), 0u);
  EXPECT_EQ(none[0], '\0');
}

}  // namespace
