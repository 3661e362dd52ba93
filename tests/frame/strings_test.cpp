// Length-prefixed strings: joining and copying with truncation, numbers and
// codes as text, and resources and list items through the real host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <toolbox/MacMemory.h>
#include <toolbox/Resources.h>
#include <toolbox/TextUtils.h>

#include "frame/dispatch.h"
#include "frame/host_services.h"
#include "frame/verimo_extension.h"
#include "kymo_test_host.h"
#include "text/strings.h"

namespace {

// Takes the length from the first byte rather than looking for a terminator, so zero bytes inside
// a string are kept in the comparison.
std::string Text(ConstStr255Param s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// The text passes through c_str(), so it ends at the first zero byte, and PascalString cuts it at
// 255 characters.
Str255Value Of(const std::string& text) { return PascalString(text.c_str()); }

// c and d are passed on only when four is set; otherwise the two-part overload is called and they
// stay unused.
struct ConcatCase {
  const char* label;
  int32_t capacity;
  std::string a, b, c, d;
  bool four;
  std::string expected;
};

// The capacity counts the length byte, so a capacity of 10 leaves room for 9 characters. In the
// case cut in the third part, 20 leaves 19: 10 digits and "abcd" use 14, five letters of
// "ABCDEFGH" fill the rest, and "xyz" adds nothing.
TEST(ConcatStrings, JoinsAndCutsAtTheCapacity) {
  const std::string a200(200, 'a'), b100(100, 'b');
  const ConcatCase cases[] = {
      {"plain", 256, "Could not find ", "STR#", "", "", false, "Could not find STR#"},
      {"cut at 255", 256, a200, b100, "", "", false, a200 + std::string(55, 'b')},
      {"capacity above 256 counts as 256", 1000, a200, b100, "", "", false, a200 + std::string(55, 'b')},
      {"small capacity keeps capacity - 1", 10, "abcdef", "ghijkl", "", "", false, "abcdefghi"},
      {"capacity 1 gives the empty string", 1, "abc", "def", "", "", false, ""},
      {"four parts", 256, "Could not find ", "STR#", " resource with ID=", "2900", true,
       "Could not find STR# resource with ID=2900"},
      {"four parts, cut in the third", 20, "0123456789", "abcd", "ABCDEFGH", "xyz", true, "0123456789abcdABCDE"},
      {"empty parts", 256, "", "", "", "", true, ""},
  };
  for (const ConcatCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Old text in the destination shows that the length byte is rewritten even when the result is
    // empty.
    Str255Value out = Of("previous contents");
    StringPtr result = c.four ? ConcatStrings(c.capacity, out, Of(c.a), Of(c.b), Of(c.c), Of(c.d))
                              : ConcatStrings(c.capacity, out, Of(c.a), Of(c.b));
    EXPECT_EQ(result, out.text);
    EXPECT_EQ(Text(out), c.expected);
  }
}

// Writing "hello " straight into s would overwrite "world" before it was read, so the parts must
// survive the destination being one of them. In the second call 250 + 250 characters are also cut
// to 255.
TEST(ConcatStrings, TheDestinationMayBeAPart) {
  Str255Value s = Of("world");
  ConcatStrings(256, s, Of("hello "), s);
  EXPECT_EQ(Text(s), "hello world");
  Str255Value t = Of(std::string(250, 'x'));
  ConcatStrings(256, t, t, t);
  EXPECT_EQ(Text(t), std::string(255, 'x'));
}

// A capacity of zero or less has no room even for the length byte, so the old text stays. That
// differs from capacity 1, which writes an empty string.
TEST(ConcatStrings, NullPartsAreEmptyAndNoCapacityWritesNothing) {
  Str255Value s = Of("keep");
  ConcatStrings(256, s, nullptr, Of("x"), nullptr, Of("y"));
  EXPECT_EQ(Text(s), "xy");
  Str255Value u = Of("untouched");
  ConcatStrings(0, u, Of("a"), Of("b"));
  EXPECT_EQ(Text(u), "untouched");
  ConcatStrings(-4, u, Of("a"), Of("b"));
  EXPECT_EQ(Text(u), "untouched");
}

TEST(CopyStrings, BoundedCopyKeepsCapacityMinusOneCharacters) {
  struct Case {
    std::string source;
    int32_t capacity;
    std::string expected;
  } cases[] = {
      {std::string(30, 'm'), 26, std::string(25, 'm')},
      {std::string(25, 'm'), 26, std::string(25, 'm')},
      {"mV", 26, "mV"},
      {"abc", 1, ""},
      {"", 26, ""},
      {std::string(255, 'z'), 256, std::string(255, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    // Larger than the biggest capacity tested, so the byte just past the copy can be inspected
    // without leaving the array.
    unsigned char out[300];
    std::memset(out, 0xEE, sizeof out);
    CopyStringBounded(out, Of(c.source), c.capacity);
    EXPECT_EQ(Text(out), c.expected);
    // Length byte plus characters, limited by the capacity: 30 characters with capacity 26 give
    // min(31, 26) = 26, so out[26] must still hold the fill, while "mV" uses 3 bytes and out[3] is
    // checked.
    size_t written = std::min<size_t>(c.source.size() + 1, static_cast<size_t>(c.capacity));
    EXPECT_EQ(out[written], 0xEE) << "nothing beyond the capacity is written";
  }
  Str255Value copy;
  CopyString(copy, Of("Axis Settings"));
  EXPECT_EQ(Text(copy), "Axis Settings");
}

TEST(NumberAndCodeText, AsTheyRead) {
  EXPECT_EQ(Text(NumberText(-4940)), "-4940");
  EXPECT_EQ(Text(NumberText(0)), "0");
  EXPECT_EQ(Text(NumberText(2147483647)), "2147483647");
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating that
  // literal would not give an int expression.
  EXPECT_EQ(Text(NumberText(-2147483647 - 1)), "-2147483648");
  EXPECT_EQ(Text(FourCharCodeText(FOUR_CC('S', 'T', 'R', '#'))), "STR#");
  EXPECT_EQ(Text(FourCharCodeText(FOUR_CC('E', 'x', 't', 'S'))), "ExtS");
  // The code's bytes are stored from the highest to the lowest without filtering. The length must
  // be 4 although the first byte is zero, hence the check byte by byte.
  Str255Value odd = FourCharCodeText(0x00A1FF20);
  ASSERT_EQ(odd.Length(), 4);
  EXPECT_EQ(odd.text[1], 0x00);
  EXPECT_EQ(odd.text[2], 0xA1);
  EXPECT_EQ(odd.text[3], 0xFF);
  EXPECT_EQ(odd.text[4], 0x20);
  EXPECT_EQ(Text(PascalString(std::string(300, 'p').c_str())), std::string(255, 'p'));
}

// Through the real host, with the bundle's resource file current.
class HostStringsTest : public kymotest::KymoTestHost {
 protected:
  // The base SetUp comes first because the host must exist before its table is passed on. The
  // extension object is local, yet the tests call the string functions after it is gone, so they
  // depend on the table and not on the object. UseResFile makes the lookups by ID start in the
  // extension's file.
  void SetUp() override {
    KymoTestHost::SetUp();
    VerimoExtension any;
    DispatchMessage(any, 22, nullptr, host().Table());  // our copy's services go to this host
    UseResFile(host().ExtensionResourceFile());
  }
};

TEST_F(HostStringsTest, AMissingResourceIsReportedAndYieldsNull) {
  struct Case {
    ResType type;
    int16_t id;
    const char* message;
  } cases[] = {
      {FOUR_CC('S', 'T', 'R', '#'), 1234, "Could not find STR# resource with ID=1234"},
      {FOUR_CC('c', 'T', 'a', 'b'), -5, "Could not find cTab resource with ID=-5"},
      {FOUR_CC('W', 'I', 'N', 'D'), 2901, "Could not find WIND resource with ID=2901"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadDetachedResource(c.type, c.id), nullptr);
    // Taking the alerts also empties the list; otherwise the second pass would find two messages
    // instead of one.
    EXPECT_EQ(host().TakeAlerts(), std::vector<std::string>{c.message});
  }
  // Service 314 receives detached handles to keep, and a failed load has none to pass on.
  EXPECT_EQ(host().CallCount(314), 0u);
}

TEST_F(HostStringsTest, ADetachedListIsHandedToTheHostAndReadThroughIt) {
  Handle list = LoadDetachedResource(FOUR_CC('S', 'T', 'R', '#'), 2901);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(host().KeptDetached(), std::vector<Handle>{list});
  EXPECT_EQ(HomeResFile(list), -1) << "detached from the file";
  // GetIndString reads the same items from the resource file, giving an independent answer to
  // compare with. The length check keeps two empty strings from passing as a match.
  for (int16_t item = 1; item <= 12; ++item) {
    SCOPED_TRACE(item);
    Str255 fromFile;
    GetIndString(fromFile, 2901, item);
    EXPECT_EQ(Text(ListString(list, item)), Text(fromFile));
    EXPECT_GT(fromFile[0], 0);
  }
  // Items are numbered from 1. An index outside the list gives an empty string and, as the last
  // check shows, no alert.
  EXPECT_EQ(Text(ListString(list, 0)), "");
  EXPECT_EQ(Text(ListString(list, 999)), "");
  DisposeHandle(list);
  EXPECT_TRUE(host().Alerts().empty());
}

// Here the list is named by its resource ID instead of a handle. A missing item and a missing list
// both give an empty string.
TEST_F(HostStringsTest, ResourceListStringsComeFromTheChain) {
  EXPECT_GT(ResourceListString(kExceptionStringList, kExceptionStringItem).Length(), 0);
  EXPECT_EQ(ResourceListString(kExceptionStringList, 999).Length(), 0);
  EXPECT_EQ(ResourceListString(1, 1).Length(), 0);
}

TEST_F(HostStringsTest, AnglesReadWithOneDecimal) {
  EXPECT_EQ(Text(FormatNumberText(-120.0, 1, true)), "-120.0");
  EXPECT_EQ(Text(FormatNumberText(59.96, 1, true)), "60.0");
  // One call of service 88 for each number shows that the formatting is done by the host.
  EXPECT_EQ(host().CallCount(88), 2u);
}

}  // namespace
