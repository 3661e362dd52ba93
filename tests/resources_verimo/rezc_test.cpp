// The resource compiler: its error messages, the binary layouts of its
// templates, the icon art, includes, and the command-line tool itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler.h"
#include "macroman.h"
#include "palette.h"
#include "resfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns what(), which carries the file and line in front of the message. If nothing is thrown,
// the fixed text comes back, so a comparison fails with a readable reason.
std::string CompileErrorOf(const std::string& source, const rezc::Options& options = {}) {
  try {
    rezc::CompileText(source, "t.r", options);
  } catch (const rezc::CompileError& e) {
    return e.what();
  }
  return "(compiled without error)";
}

// A wrong resource count is recorded as a failure, and an empty result still returns normally, so
// the caller's comparison fails instead of indexing an empty vector.
Bytes Only(const std::string& source) {
  auto out = rezc::CompileText(source, "t.r");
  EXPECT_EQ(out.resources.size(), 1u);
  return out.resources.empty() ? Bytes{} : out.resources[0].data;
}

// Anything that is not a hex digit is skipped, so the expected values can be spaced by field:
// "0004 03" gives 00 04 03. A digit left without a partner is dropped.
Bytes Hex(const std::string& hex) {
  Bytes b;
  std::string digits;
  for (char c : hex)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return b;
}

// A valid 16 x 16 icon body with one row replaced.
std::string IconRows(const std::string& special = "", int specialRow = -1) {
  std::string s;
  for (int r = 0; r < 16; ++r) {
    s += r == specialRow ? "\"" + special + "\"" : "\"................\"";
    s += r < 15 ? ",\n" : "\n";
  }
  return s;
}

struct ErrorCase {
  const char* name;
  std::string source;
  std::string expected;
  // GoogleTest finds this friend through the argument's type and prints the short name instead of
  // the whole source text.
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class RezcErrors : public ::testing::TestWithParam<ErrorCase> {};

// Compares the complete text, so a changed line number or wording fails as well as a missing
// error.
TEST_P(RezcErrors, ReportsFileLineAndMessage) {
  EXPECT_EQ(CompileErrorOf(GetParam().source), GetParam().expected);
}

// One character more than a Pascal string's length byte can describe.
const std::string k256(256, 'a');

INSTANTIATE_TEST_SUITE_P(
    Table, RezcErrors,
    ::testing::Values(
        ErrorCase{"UnknownType", "\nresource 'ABCD' (1) { 1 };",
                  "t.r:2: unknown resource type 'ABCD' (write raw bytes with data 'ABCD' (id) { $\"...\" };)"},
        ErrorCase{"BadDecimal", "resource 'STR#' (12x) { {\"a\"} };", "t.r:1: bad number '12x'"},
        ErrorCase{"BadHexNumber", "define a = $1G;", "t.r:1: bad number '$1G'"},
        ErrorCase{"NumberTooLarge", "define a = 0x100000000;", "t.r:1: number '0x100000000' is too large (at most 32 bits)"},
        ErrorCase{"UnterminatedString", "resource 'STR#' (1) {\n { \"abc\n } };", "t.r:2: unterminated string"},
        ErrorCase{"UnterminatedComment", "/* one\ntwo", "t.r:1: unterminated comment"},
        ErrorCase{"DuplicateId", "resource 'STR ' (128) { \"a\" };\n\nresource 'STR ' (128) { \"b\" };",
                  "t.r:3: duplicate resource 'STR ' (128), first defined at t.r:1"},
        ErrorCase{"DuplicateAcrossKinds", "data 'ics8' (5) { $\"00\" };\nlegend l { '.' = none };\nicon (5) { l, {\n" + IconRows() + "} };",
                  "t.r:3: duplicate resource 'ics8' (5), first defined at t.r:1"},
        ErrorCase{"StringTooLong", "resource 'STR#' (1) { { \"ok\", \"" + k256 + "\" } };",
                  "t.r:1: item 2: string too long (256 characters; at most 255)"},
        ErrorCase{"TitleTooLong", "resource 'CNTL' (1) { {0,0,16,60}, 0, visible, 1, 0, 0, 0, \"" + k256 + "\" };",
                  "t.r:1: title: string too long (256 characters; at most 255)"},
        ErrorCase{"WindFieldCount", "resource 'WIND' (1) {\n  {0,0,100,100}, 8, visible, goAway, \"t\"\n};",
                  "t.r:1: wrong number of fields for 'WIND': expected 6 or 7 (bounds, procID, visible, goAway, refCon, "
                  "title, [positioning]), found 5"},
        ErrorCase{"CntlFieldCount", "resource 'CNTL' (1) { {0,0,16,60}, 0, visible, 1, 0, 0, \"x\" };",
                  "t.r:1: wrong number of fields for 'CNTL': expected 8 (bounds, value, visible, max, min, procID, refCon, "
                  "title), found 7"},
        ErrorCase{"MenuFieldCount", "resource 'MENU' (1) { 1, 0, \"T\", { \"a\" } };",
                  "t.r:1: wrong number of fields for 'MENU': expected 5 (menu id, procID, enabled, title, { items }), found 4"},
        ErrorCase{"DitlItemFieldCount", "resource 'DITL' (1) { {\n {0,0,10,10}, Button { enabled }\n} };",
                  "t.r:2: wrong number of fields for button: expected 2 (enabled or disabled, text), found 1"},
        ErrorCase{"DitlUnknownKind", "resource 'DITL' (1) { {\n {0,0,10,10}, Slider { enabled, 3 }\n} };",
                  "t.r:2: item 1: unknown item kind 'slider'"},
        ErrorCase{"UnmappableCharacter", "resource 'STR ' (1) { \"1\xC3\x97\" };",
                  "t.r:1: character U+00D7 '\xC3\x97' has no Mac OS Roman equivalent"},
        ErrorCase{"InvalidUtf8", "resource 'STR ' (1) { \"\xC3\" };", "t.r:1: invalid UTF-8 in string"},
        ErrorCase{"FlagKeyword", "resource 'WIND' (1) { {0,0,9,9}, 8, shown, goAway, 0, \"t\" };",
                  "t.r:1: expected visible or invisible, found 'shown'"},
        ErrorCase{"OutOfRange16", "resource 'CNTL' (1) { {0,0,16,60}, 40000, visible, 1, 0, 0, 0, \"x\" };",
                  "t.r:1: value: 40000 is out of range (-32768..32767)"},
        ErrorCase{"InvertedRect", "resource 'CNTL' (1) { {20,0,16,60}, 0, visible, 1, 0, 0, 0, \"x\" };",
                  "t.r:1: bounds: bottom 16 is above top 20"},
        ErrorCase{"RectArity", "resource 'CNTL' (1) { {0,0,16}, 0, visible, 1, 0, 0, 0, \"x\" };",
                  "t.r:1: bounds: expected a rectangle {top, left, bottom, right}"},
        ErrorCase{"ResourceIdRange", "resource 'STR ' (40000) { \"a\" };",
                  "t.r:1: resource id 40000 is out of range (-32768..32767)"},
        ErrorCase{"MissingSemicolon", "resource 'STR ' (1) { \"a\" }\nresource 'STR ' (2) { \"b\" };",
                  "t.r:2: expected ';' after the resource body, found 'resource'"},
        ErrorCase{"UnknownName", "resource 'CNTL' (1) { {0,0,16,60}, 0, visible, 1, 0, knobProc + 1, 0, \"x\" };",
                  "t.r:1: unknown name 'knobproc'"},
        ErrorCase{"DefineTwice", "define w = 3;\ndefine W = 4;", "t.r:2: 'w' is already defined"},
        ErrorCase{"MenuItemOption", "resource 'MENU' (1) { 1, 0, enabled, \"T\", { \"a\", blinking } };",
                  "t.r:1: item 1: unknown item option 'blinking'"},
        ErrorCase{"MissingInclude", "\ninclude \"nowhere.r\";", "t.r:2: cannot find include file 'nowhere.r'"},
        ErrorCase{"UnknownLegend", "icon (1) { colours, {\n" + IconRows() + "} };", "t.r:1: unknown legend 'colours'"},
        ErrorCase{"IconRowWidth", "legend l { '.' = none };\nicon (1) { l, {\n" + IconRows("...............", 2) + "} };",
                  "t.r:5: icon row 3 has 15 pixels; 16 expected"},
        ErrorCase{"IconRowCount", "legend l { '.' = none };\nicon (1) { l, { \"................\" } };",
                  "t.r:2: icon has 1 rows; 16 expected"},
        ErrorCase{"PixelNotInLegend", "legend l { '.' = none };\nicon (1) { l, {\n" + IconRows(".......x........", 0) + "} };",
                  "t.r:3: pixel 'x' is not in legend 'l'"},
        ErrorCase{"ColourNotInPalette", "legend l { 'a' = rgb(1, 2, 3) };",
                  "t.r:1: colour rgb(1, 2, 3) is not in the system palette"},
        ErrorCase{"LeadTableZeroDenominator", "resource 'cTab' (128) { {\n { 3, 1, 2, -1, 0, 1, 1 }\n} };",
                  "t.r:2: a denominator (b or d) is 0"},
        ErrorCase{"LeadTableSameLeads", "resource 'cTab' (128) { { { 3, 3, 2, 1, 1, 1, 1 } } };",
                  "t.r:1: an entry needs three different leads"},
        ErrorCase{"LeadTableCoefficientRange", "resource 'cTab' (128) { { { 3, 1, 2, 200, 1, 1, 1 } } };",
                  "t.r:1: a: 200 is out of range (-128..127)"},
        ErrorCase{"LeadTableDuplicate",
                  "resource 'cTab' (128) { {\n { 3, 1, 2, -1, 1, 1, 1 },\n { 3, 1, 2, -1, 1, 1, 1 }\n} };",
                  "t.r:3: duplicate entry for leads 3, 1, 2 (first at t.r:2)"},
        ErrorCase{"MultiplicationOverflow", "define a = $FFFFFFFF * $FFFFFFFF;", "t.r:1: value out of range"},
        ErrorCase{"NestedTooDeeply", "resource 'STR#' (1) { " + std::string(300, '{') + " };",
                  "t.r:1: nested too deeply"},
        ErrorCase{"ExpressionNestedTooDeeply", "define a = " + std::string(300, '-') + "1;", "t.r:1: nested too deeply"},
        ErrorCase{"UnknownStatement", "resorce 'STR ' (1) { \"a\" };", "t.r:1: unknown statement 'resorce'"}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Binary layouts

TEST(RezcLayout, StringListIsCountAndPascalStringsInMacRoman) {
  // The count is 4 because the adjacent literals "a" "b" join into one item. Lengths are taken
  // after conversion: the degree sign is two bytes of UTF-8 but one of Mac Roman, so the first
  // item is 3 long. The items follow one another without padding, and the empty one is a lone 00.
  EXPECT_EQ(Only("resource 'STR#' (1) { { \"90\xC2\xB0\", \"\xC2\xB5V\", \"a\" \"b\", \"\" } };"),
            Hex("0004 03 3930A1  02 B556  02 6162  00"));
}

// The fields before the title take 18 bytes. "Axis" with its length byte brings that to 23, so one
// pad byte puts the positioning word at the even offset 24. "Abc" ends at 22 and needs none. A
// flag sits in the high byte of its word, hence 0100 for visible.
TEST(RezcLayout, WindowTemplate) {
  // bounds, procID 8, visible + fill, goAway + fill, refCon, title (odd total: padded), positioning
  EXPECT_EQ(Only("resource 'WIND' (1) { {60, 40, 480, 640}, zoomDocProc, visible, goAway, $12345678, \"Axis\", "
                 "staggerParentWindowScreen };"),
            Hex("003C 0028 01E0 0280  0008  0100 0100  12345678  04 41786973 00  780A"));
  // Without positioning; an even-length record gets no pad byte.
  EXPECT_EQ(Only("resource 'WIND' (1) { {0, 0, 10, 10}, 0, invisible, noGoAway, 0, \"Abc\" };"),
            Hex("0000 0000 000A 000A  0000  0000 0000  00000000  03 416263"));
}

TEST(RezcLayout, DialogTemplate) {
  // The item list id 2910 (0B5E) comes between refCon and the title, the one difference from the
  // window layout. The title ends at byte 22, so no pad is added. noAutoCenter still writes a word
  // of zeros, unlike leaving the field out.
  EXPECT_EQ(Only("resource 'DLOG' (1) { {1, 2, 3, 4}, noGrowDocProc, invisible, goAway, 0, 2910, \"S\", noAutoCenter };"),
            Hex("0001 0002 0003 0004  0004  0000 0100  00000000  0B5E  01 53  0000"));
}

TEST(RezcLayout, DialogItemListPadsEachItemToEvenLength) {
  // The leading word is the item count minus one, so four items give 0003. An item is four zero
  // bytes, the rectangle, a kind byte, a length byte and the data. Disabling adds 128 to the kind,
  // turning a check box from 05 into 85. "Box" makes its item 17 bytes long, so a pad byte
  // follows, but the length byte still says 3.
  EXPECT_EQ(Only("resource 'DITL' (1) { {\n"
                 "  {1, 2, 3, 4}, Button { enabled, \"OK\" };\n"
                 "  {5, 6, 7, 8}, CheckBox { disabled, \"Box\" };\n"
                 "  {0, 0, 20, 100}, Control { enabled, 2916 };\n"
                 "  {9, 9, 9, 9}, UserItem { disabled }\n"
                 "} };"),
            Hex("0003"
                "00000000 0001 0002 0003 0004  04 02 4F4B"
                "00000000 0005 0006 0007 0008  85 03 426F78 00"
                "00000000 0000 0000 0014 0064  07 02 0B64"
                "00000000 0009 0009 0009 0009  80 00"));
}

TEST(RezcLayout, DialogItemKinds) {
  struct Case {
    const char* kind;
    uint8_t code;
  };
  // These kinds share one body, a flag and a text, so a single source pattern serves them all.
  for (Case c : {Case{"Button", 4}, Case{"CheckBox", 5}, Case{"RadioButton", 6}, Case{"StaticText", 8},
                 Case{"EditText", 16}}) {
    Bytes b = Only(std::string("resource 'DITL' (1) { { {0,0,1,1}, ") + c.kind + " { enabled, \"x\" } } };");
    // The count takes 2 bytes and the item 15 plus a pad, 18 in all. The kind byte follows the
    // count, four zero bytes and the rectangle, at 2 + 4 + 8 = 14. Stopping on a wrong size keeps
    // that index in range.
    ASSERT_EQ(b.size(), 18u) << c.kind;
    EXPECT_EQ(b[14], c.code) << c.kind;
  }
  // Icons and pictures store a two-byte resource id in place of text, so their length byte is 2. A
  // picture is 40 and the disabled bit makes it C0.
  EXPECT_EQ(Only("resource 'DITL' (1) { { {0,0,1,1}, Icon { enabled, 7 }, {0,0,1,1}, Picture { disabled, 8 } } };"),
            Hex("0001 00000000 0000000000010001 20 02 0007  00000000 0000000000010001 C0 02 0008"));
}

TEST(RezcLayout, MenuTemplate) {
  // Item 2 disabled: enable flags keep every other bit, bit 0 (the menu) set.
  EXPECT_EQ(Only("resource 'MENU' (2901) { 2901, textMenuProc, enabled, \"Loop\", {\n"
                 "  \"Points\"; \"Line\", disabled, key \"L\", bold, italic; \"Marked\", check\n} };"),
            Hex("0B55 0000 0000 0000 0000  FFFFFFFB  04 4C6F6F70"
                "06 506F696E7473 00 00 00 00"
                "04 4C696E65 00 4C 00 03"
                "06 4D61726B6564 00 00 12 00"
                "00"));
  // The flags start at byte 10, after five two-byte fields. Disabling the menu clears bit 0 alone,
  // so item 1 keeps its own bit and stays marked as enabled.
  Bytes off = Only("resource 'MENU' (5) { 5, 0, disabled, \"T\", { \"a\" } };");
  EXPECT_EQ(Bytes(off.begin() + 10, off.begin() + 14), Hex("FFFFFFFE"));
}

TEST(RezcLayout, ControlTemplate) {
  // The binary fields keep the order of the source. The ellipsis is three bytes of UTF-8 but the
  // single Mac Roman byte C9, so the title length is 8 + 1 = 9.
  EXPECT_EQ(Only("resource 'CNTL' (1) { {246, 78, 266, 190}, popupTitleLeftJust, visible, 0, 2911, popupMenuProc, 7, "
                 "\"Settings\xE2\x80\xA6\" };"),
            Hex("00F6 004E 010A 00BE  0000  0100  0000  0B5F  03F0  00000007  09 53657474696E6773C9"));
}

TEST(RezcLayout, DefinesAndExpressions) {
  // The rectangle works out as 10, 2 * 4 = 8, 10 + 16 = 26 (1A) and 100 / 3 = 33 (21), as division
  // drops the remainder. The same -1 is written as two bytes for the value and as four for refCon.
  // The empty title is one 00, which leaves the record at an odd 23 bytes: this template gets no
  // pad.
  EXPECT_EQ(Only("define top = 10;\ndefine h = 16;\n"
                 "resource 'CNTL' (1) { {top, 2 * (3 + 1), top + h, -(-100) / 3}, -1, invisible, 1, 0, scrollBarProc, "
                 "-1, \"\" };"),
            Hex("000A 0008 001A 0021  FFFF  0000  0001  0000  0010  FFFFFFFF  00"));
}

TEST(RezcLayout, RawDataAndAttributesAndNames) {
  // The doubled backslash hands the escape to the resource compiler, which makes it the raw byte
  // A1 in the name. In the body, spaces inside hex are ignored, the pieces are joined, and the
  // quoted text is added without a length byte.
  auto out = rezc::CompileText("data 'Test' (-3, \"N\\xA1\", purgeable, preload) { $\"0D0A FF\" \"ok\" $\"\" };", "t.r");
  ASSERT_EQ(out.resources.size(), 1u);
  const auto& r = out.resources[0];
  EXPECT_EQ(rezc::TypeText(r.type), "Test");
  EXPECT_EQ(r.id, -3);
  EXPECT_EQ(r.name, "N\xA1");
  // purgeable is 32 and preload is 4; the attributes combine as bits.
  EXPECT_EQ(r.attrs, 32 | 4);
  EXPECT_EQ(r.data, Hex("0D0AFF 6F6B"));
}

TEST(RezcLayout, EscapesInStrings) {
  // \n becomes 0D, the classic Mac line end, not 0A. The length 9 counts each escape as the one
  // byte it produces.
  EXPECT_EQ(Only("resource 'STR ' (1) { \"a\\\"b\\\\c\\nd\\x41\\t\" };"), Hex("09 61 22 62 5C 63 0D 64 41 09"));
}

TEST(RezcLayout, LeadTablePlacesEntriesByLeadIndices) {
  // The first three numbers of an entry choose its slot and the last four are its content, one
  // signed byte each, so the three leads themselves are not stored. Six choices for each lead at 4
  // bytes a slot give 6 * 6 * 6 * 4 = 864.
  Bytes t = Only("resource 'cTab' (128) { { { 3, 1, 2, -1, 1, 1, 1 }, { 6, 5, 4, -3, 4, 7, 8 } } };");
  ASSERT_EQ(t.size(), 864u);
  // Each lead counts from 1, so 1 is subtracted before scaling: leads 3, 1, 2 land at 4 * (72 + 0
  // + 1) = 292, and 6, 5, 4 at 4 * (180 + 24 + 3) = 828.
  size_t a = 4 * (36 * 2 + 0 + 1), b = 4 * (36 * 5 + 6 * 4 + 3);
  EXPECT_EQ(Bytes(t.begin() + a, t.begin() + a + 4), Hex("FF010101"));
  EXPECT_EQ(Bytes(t.begin() + b, t.begin() + b + 4), Hex("FD040708"));
  // Both entries have four non-zero bytes, so a total of 8 proves that the unused slots stay zero.
  size_t nonZero = 0;
  for (uint8_t x : t) nonZero += x != 0;
  EXPECT_EQ(nonZero, 8u);
}

TEST(RezcIcons, ColourIndicesAndDerivedMaskAndImage) {
  // Row 0: transparent, black, white, light grey, dark grey, then transparent.
  auto out = rezc::CompileText("legend l { '.' = none, 'k' = rgb(0,0,0), 'w' = 0, 'g' = rgb($DD,$DD,$DD), 'd' = 251 };\n"
                               "icon (2900, \"Play\") { l, {\n" + IconRows(".kwgd...........", 0) + "} };",
                               "t.r");
  // One icon statement yields two resources with the same id, the one-bit 'ics#' first and the
  // 'ics8' colours second; the checks below index them in that order.
  ASSERT_EQ(out.resources.size(), 2u);
  const auto& bw = out.resources[0];
  const auto& colour = out.resources[1];
  EXPECT_EQ(rezc::TypeText(bw.type), "ics#");
  EXPECT_EQ(rezc::TypeText(colour.type), "ics8");
  EXPECT_EQ(bw.id, 2900);
  EXPECT_EQ(colour.name, "Play");
  // 'ics#' holds 32 bytes of image and then 32 of mask, two bytes per row. 'ics8' holds one
  // palette index per pixel, 16 * 16 = 256.
  ASSERT_EQ(bw.data.size(), 64u);
  ASSERT_EQ(colour.data.size(), 256u);
  // Transparent and white pixels both store index 0, so the colour data cannot tell them apart;
  // only the mask can.
  EXPECT_EQ(Bytes(colour.data.begin(), colour.data.begin() + 6), Hex("00 FF 00 F6 FB 00"));
  // Image: black and the dark grey are set; mask: every opaque pixel.
  EXPECT_EQ(bw.data[0], 0x48);
  // The leftmost pixel is the high bit. Columns 1 to 4 are opaque, giving 0111 1000 = 78. The
  // image byte lacks columns 2 and 3, white and light grey, which leaves 0100 1000 = 48.
  EXPECT_EQ(bw.data[32], 0x78);
  for (size_t i = 1; i < 32; ++i) EXPECT_EQ(bw.data[i], 0) << i;
  for (size_t i = 33; i < 64; ++i) EXPECT_EQ(bw.data[i], 0) << i;
}

TEST(RezcIcons, TypedIconTemplatesUseTheSameArt) {
  std::string art = IconRows("k..............k", 15);
  auto both = rezc::CompileText("legend l { '.' = none, 'k' = 255 };\nicon (7) { l, {\n" + art + "} };", "t.r");
  // The two typed templates are written in the order the icon statement emits its pair, so equal
  // positions can be compared.
  auto typed = rezc::CompileText("legend l { '.' = none, 'k' = 255 };\nresource 'ics#' (7) { l, {\n" + art +
                                     "} };\nresource 'ics8' (7) { l, {\n" + art + "} };",
                                 "t.r");
  ASSERT_EQ(both.resources.size(), 2u);
  ASSERT_EQ(typed.resources.size(), 2u);
  EXPECT_EQ(both.resources[0].data, typed.resources[0].data);
  EXPECT_EQ(both.resources[1].data, typed.resources[1].data);
  // Row 15 starts at byte 15 * 2 = 30. Column 0 is the high bit of that byte and column 15 the low
  // bit of the next.
  EXPECT_EQ(typed.resources[0].data[30], 0x80);
  EXPECT_EQ(typed.resources[0].data[31], 0x01);
}

TEST(RezcPalette, SystemPaletteLandmarks) {
  struct Case {
    int index;
    rezc::Rgb8 rgb;
  };
  // The landmarks sit where the pattern changes. Indices 0 to 214 step through FF, CC, 99, 66, 33,
  // 00 with blue fastest, then green, then red: 35 is 5 * 6 + 5, so green and blue are both 00.
  // The cube's last colour would be black, which is kept for 255. Between them lie ramps of ten
  // for red, green, blue and grey, starting at 215, 225, 235 and 245.
  for (Case c : {Case{0, {0xFF, 0xFF, 0xFF}}, Case{1, {0xFF, 0xFF, 0xCC}}, Case{5, {0xFF, 0xFF, 0x00}},
                 Case{6, {0xFF, 0xCC, 0xFF}}, Case{35, {0xFF, 0x00, 0x00}}, Case{214, {0x00, 0x00, 0x33}},
                 Case{215, {0xEE, 0, 0}}, Case{224, {0x11, 0, 0}}, Case{225, {0, 0xEE, 0}}, Case{235, {0, 0, 0xEE}},
                 Case{245, {0xEE, 0xEE, 0xEE}}, Case{254, {0x11, 0x11, 0x11}}, Case{255, {0, 0, 0}}}) {
    EXPECT_EQ(rezc::SystemPaletteColor(static_cast<uint8_t>(c.index)), c.rgb) << c.index;
  }
  // 256 different colours, each found again by its value.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(rezc::SystemPaletteIndex(rezc::SystemPaletteColor(i)), i);
}

TEST(RezcMacRoman, ConvertsAndRejects) {
  struct Case {
    // char32_t holds any code point in one unit, including U+1F600, which lies beyond 16 bits.
    char32_t c;
    int mac;  // -1: not in Mac OS Roman
  };
  for (Case c : {Case{U'A', 0x41}, Case{U'\u00B0', 0xA1}, Case{U'\u00B5', 0xB5}, Case{U'\u2026', 0xC9},
                 Case{U'\u2013', 0xD0}, Case{U'\u00E9', 0x8E}, Case{U'\u00C4', 0x80}, Case{U'\u03C0', 0xB9},
                 Case{U'\u03A9', 0xBD}, Case{U'\u20AC', 0xDB}, Case{U'\u02C7', 0xFF}, Case{U'\u00D7', -1},
                 Case{U'\u2192', -1}, Case{U'\U0001F600', -1}}) {
    auto m = rezc::MacRomanFromUnicode(c.c);
    if (c.mac < 0) {
      EXPECT_FALSE(m.has_value()) << rezc::DescribeCodePoint(c.c);
    } else {
      // Stops the test before the empty optional would be dereferenced in the next line.
      ASSERT_TRUE(m.has_value()) << rezc::DescribeCodePoint(c.c);
      EXPECT_EQ(*m, c.mac) << rezc::DescribeCodePoint(c.c);
    }
  }
}

// ---------------------------------------------------------------------------
// Files: includes and the command-line tool.

class RezcFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time in separate folders. The
    // folder is cleared first, since a process id can come round again and an earlier run may have
    // left files behind.
    dir_ = std::filesystem::temp_directory_path() /
           ("rezc_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    // Write() creates no folders, so gen must exist before a test writes gen/generated.r.
    std::filesystem::create_directories(dir_ / "gen");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    auto p = dir_ / name;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // compiler opens it. Binary mode keeps the newlines as given.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // A file that cannot be opened reads as an empty string.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Runs the rezc binary; returns its exit status, stderr in `err`.
  int Run(const std::string& args, std::string& err) {
    std::string errPath = (dir_ / "stderr.txt").string();
    // The command goes through the shell, which splits args at blanks, so a path passed in it must
    // contain none.
    int status = std::system((std::string(REZC_PATH) + " " + args + " 2>" + errPath).c_str());
    err = Read(errPath);
    // The status from system() is encoded and must be unpacked. A tool ended by a signal gives -1,
    // which matches none of the exit codes the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::filesystem::path dir_;
};

TEST_F(RezcFiles, IncludeSearchesTheIncludingFolderThenIncludeDirs) {
  Write("main.r", "include \"local.r\";\ninclude \"generated.r\";\n");
  Write("local.r", "resource 'STR ' (1) { \"local\" };\n");
  Write("gen/generated.r", "resource 'STR ' (2) { \"generated\" };\n");
  rezc::Options options;
  // generated.r is not beside main.r, so it can be found only through this entry, while local.r
  // needs no entry.
  options.includeDirs.push_back((dir_ / "gen").string());
  auto out = rezc::CompileFile((dir_ / "main.r").string(), options);
  ASSERT_EQ(out.resources.size(), 2u);
  // The first byte is the string's length, and "generated" has 9 characters, which shows that the
  // second resource came from the right file.
  EXPECT_EQ(out.resources[1].data[0], 9);
  // The list starts with the main source and continues in the order the includes are read.
  ASSERT_EQ(out.files.size(), 3u);
  EXPECT_EQ(out.files[2], (dir_ / "gen" / "generated.r").string());
}

TEST_F(RezcFiles, ErrorsInIncludedFilesNameThatFile) {
  std::string inc = Write("inc.r", "\n\nresource 'STR ' (1) { \"never closed };\n");
  EXPECT_EQ(CompileErrorOf("include \"" + inc + "\";"), inc + ":3: unterminated string");
}

TEST_F(RezcFiles, SelfIncludeIsStopped) {
  std::string self = Write("self.r", "include \"self.r\";\n");
  try {
    rezc::CompileFile(self);
    FAIL() << "compiled";
  } catch (const rezc::CompileError& e) {
    // message() leaves out the file and line that what() puts in front, so only the wording is
    // compared.
    EXPECT_EQ(e.message(), "includes nested too deeply (does a file include itself?)");
  }
}

TEST_F(RezcFiles, ToolWritesAResourceFileAndADepfile) {
  Write("inc.r", "resource 'STR#' (2900) { { \"a\", \"b\" } };\n");
  std::string src = Write("v.r", "include \"inc.r\";\nresource 'STR ' (5, \"Five\") { \"x\" };\n");
  std::string out = (dir_ / "v.rsrc").string(), dep = (dir_ / "v.d").string();
  std::string err;
  // ASSERT_ because the checks below need the output file; the tool's own error text is shown if
  // it fails.
  ASSERT_EQ(Run("-o " + out + " --depfile " + dep + " " + src, err), 0) << err;
  EXPECT_EQ(err, "");
  tbres::ResourceFileImage image;
  auto e = tbres::LoadResourceFile(out, image);
  ASSERT_TRUE(e.ok()) << e.message;
  // The value of a multi-character literal is up to the compiler; the lookup needs it to equal the
  // type code stored in the file.
  const tbres::Resource* list = image.Find('STR#', 2900);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->data, Hex("0002 0161 0162"));
  const tbres::Resource* five = image.Find('STR ', 5);
  ASSERT_NE(five, nullptr);
  // The name is optional, so a resource written without one reads back as no value and not as an
  // empty name.
  EXPECT_EQ(five->name, std::optional<std::string>("Five"));
  EXPECT_FALSE(list->name.has_value());
  // The depfile is a single make rule: the output, a colon, then the main source and its include
  // in reading order.
  EXPECT_EQ(Read(dep), out + ": " + src + " " + (dir_ / "inc.r").string() + "\n");
}

TEST_F(RezcFiles, ToolFailsWithFileLineMessageAndLeavesNoOutput) {
  std::string src = Write("bad.r", "resource 'STR ' (1) { \"a\" };\nresource 'STR ' (1) { \"b\" };\n");
  std::string out = (dir_ / "bad.rsrc").string();
  std::string err;
  // Exit status 1 means that compiling failed; 2 is kept for a wrong command line, as the next
  // test shows.
  EXPECT_EQ(Run("-o " + out + " " + src, err), 1);
  EXPECT_EQ(err, src + ":2: duplicate resource 'STR ' (1), first defined at " + src + ":1\n");
  // With no file left behind, a build cannot mistake the result of a failed run for a finished
  // one.
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(RezcFiles, ToolUsageErrors) {
  std::string err;
  EXPECT_EQ(Run("", err), 2);
  EXPECT_NE(err.find("usage: rezc"), std::string::npos);
  // The command line itself is valid here, so a missing source counts as a compile failure and
  // exits with 1. Its message has no line number, since nothing was read.
  EXPECT_EQ(Run("-o " + (dir_ / "x.rsrc").string() + " " + (dir_ / "missing.r").string(), err), 1);
  EXPECT_EQ(err, (dir_ / "missing.r").string() + ": cannot open the source file\n");
}

}  // namespace
