// The resource template parsers on well-formed and hostile bytes: every truncation of a
// good resource and a table of corruptions must give a clear error, never a read past
// the end (the suite runs under AddressSanitizer).
#include "tb_fixture.h"

#include "controls/cntl_template.h"
#include "dialogs/dialog_template.h"
#include "menus/menu_template.h"
#include "windows/wind_template.h"

namespace tbtest {
namespace {

// The shared list for the DITL tests. The low seven bits of the first field are the item kind (4
// button, 8 static text, 0 user item, 7 control from a resource) and 0x80 marks the item disabled;
// a number after the text is a resource ID. DitlCorruptionTest patches fixed offsets in item 1, so
// a change to that item breaks its table.
std::vector<uint8_t> GoodDitl() {
  return Ditl({{4, R(206, 100, 276, 120), "Copy"},
               {4, R(120, 100, 190, 120), "Cancel"},
               {8 | 0x80, R(16, 12, 284, 44), "Copy the axis display to the clipboard as a picture in:"},
               {0 | 0x80, R(202, 96, 280, 124), ""},
               {6, R(30, 50, 284, 66), "Screen size (1x)"},
               {7, R(30, 70, 284, 86), "", 2916},
               {32, R(0, 0, 32, 32), "", 128}});
}

TEST(DitlParse, GoodItems) {
  std::vector<uint8_t> bytes = GoodDitl();
  std::vector<tbtmpl::DitlItem> items;
  std::string error;
  ASSERT_TRUE(tbtmpl::ParseDITL(bytes.data(), bytes.size(), &items, &error)) << error;
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0].kind, kButtonDialogItem);
  EXPECT_EQ(items[0].text, "Copy");
  EXPECT_EQ(items[0].rect.left, 206);
  EXPECT_EQ(items[0].rect.bottom, 120);
  EXPECT_EQ(items[2].kind, kStaticTextDialogItem);
  EXPECT_TRUE(items[2].disabled);
  EXPECT_FALSE(items[4].disabled);
  EXPECT_EQ(items[3].kind, kUserDialogItem);
  EXPECT_EQ(items[5].kind, kResourceControlDialogItem);
  EXPECT_EQ(items[5].resID, 2916);
  EXPECT_EQ(items[6].resID, 128);
}

TEST(DitlParse, EveryTruncationFailsCleanly) {
  std::vector<uint8_t> good = GoodDitl();
  // Stops one byte short of the full list, which would parse. Length 0 counts too: with not even
  // the item count there, the error must still be the one about the end.
  for (size_t n = 0; n < good.size(); ++n) {
    // A copy of exactly n bytes, so that the sanitizer sees any read past it.
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    std::vector<tbtmpl::DitlItem> items;
    std::string error;
    EXPECT_FALSE(tbtmpl::ParseDITL(cut.data(), cut.size(), &items, &error)) << n;
    EXPECT_NE(error.find("past the end"), std::string::npos) << n << ": " << error;
  }
}

struct Corruption {
  const char* name;
  size_t offset;        // byte to overwrite (SIZE_MAX: none)
  std::vector<uint8_t> with;
  const char* error;    // substring of the message
};

// Works on its own copy and overwrites in place, so the list keeps its length and the caller's
// bytes stay as they were. Writing stops at the end of the list.
std::vector<uint8_t> Apply(std::vector<uint8_t> bytes, const Corruption& c) {
  if (c.offset != SIZE_MAX)
    for (size_t i = 0; i < c.with.size() && c.offset + i < bytes.size(); ++i) bytes[c.offset + i] = c.with[i];
  return bytes;
}

class DitlCorruptionTest : public ::testing::TestWithParam<Corruption> {};

TEST_P(DitlCorruptionTest, Rejected) {
  // The count word holds the number of items less one: 0x0009 asks for 10 where 7 exist, 0x7FFF
  // for 32768, and 0x8000 is -32768. A length byte of 0xFF makes item 1's text run from 16 to 271,
  // beyond the whole list. Kind 7 needs a two-byte resource ID, but item 1 carries the four bytes
  // of "Copy".
  std::vector<uint8_t> bytes = Apply(GoodDitl(), GetParam());
  std::vector<tbtmpl::DitlItem> items;
  std::string error;
  EXPECT_FALSE(tbtmpl::ParseDITL(bytes.data(), bytes.size(), &items, &error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  // A failed parse hands back no items, even if some were read before the error: with a count of
  // 10, seven good items come before the failing item 8.
  EXPECT_TRUE(items.empty());
}

// Offsets: the count at 0; item 1 at 2 (placeholder 2..5, rect 6..13, kind 14, length 15,
// text 16..19); item 2 at 20.
INSTANTIATE_TEST_SUITE_P(
    Table, DitlCorruptionTest,
    ::testing::Values(
        Corruption{"CountBeyondTheItems", 0, {0x00, 0x09}, "item 8 of 10"},
        Corruption{"HugeCount", 0, {0x7F, 0xFF}, "more than 1000"},
        Corruption{"NegativeCount", 0, {0x80, 0x00}, "negative"},
        Corruption{"TextLengthPastTheEnd", 15, {0xFF}, "item 1 of 7 runs past the end"},
        Corruption{"UnknownKind", 14, {0x0B}, "unknown item kind 11"},
        Corruption{"ResourceIdOfWrongLength", 14, {0x07}, "needs 2 bytes"}),
    [](const ::testing::TestParamInfo<Corruption>& i) { return std::string(i.param.name); });

TEST(DitlParse, EmptyListAndRandomBytesNeverReadPastTheEnd) {
  std::vector<tbtmpl::DitlItem> items;
  std::string error;
  std::vector<uint8_t> none = {0xFF, 0xFF};  // count - 1 = -1: no items
  EXPECT_TRUE(tbtmpl::ParseDITL(none.data(), none.size(), &items, &error));
  EXPECT_TRUE(items.empty());
  // A fixed seed gives the same bytes in every run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    // Lengths cycle through 1 to 97, so some lists end inside the count word itself.
    std::vector<uint8_t> junk(1 + round % 97);
    for (auto& b : junk) {
      seed = seed * 1103515245u + 12345u;
      // The low bits of such a generator repeat after short cycles, so the byte comes from bits 16
      // to 23.
      b = static_cast<uint8_t>(seed >> 16);
    }
    junk[0] = 0;  // small counts, so that items get parsed
    // The result isn't checked, as random bytes may happen to parse; a read past the end is what
    // fails here.
    tbtmpl::ParseDITL(junk.data(), junk.size(), &items, &error);
  }
}

TEST(WindParse, FieldsAndOptionalPositioning) {
  std::vector<uint8_t> b = Wind(60, 40, 480, 640, zoomDocProc, true, true, "Frontal Plane Axis", -5);
  // The resource ends in the big-endian positioning word, and patching its two bytes makes it
  // 0x280A.
  b[b.size() - 1] = 0x0A;
  b[b.size() - 2] = 0x28;  // centred on the main screen
  tbtmpl::WindTemplate t;
  std::string error;
  ASSERT_TRUE(tbtmpl::ParseWIND(b.data(), b.size(), &t, &error)) << error;
  EXPECT_EQ(t.bounds.top, 60);
  EXPECT_EQ(t.bounds.right, 640);
  EXPECT_EQ(t.procID, zoomDocProc);
  EXPECT_TRUE(t.visible);
  EXPECT_TRUE(t.goAway);
  EXPECT_EQ(t.refCon, -5);
  EXPECT_EQ(t.title, "Frontal Plane Axis");
  EXPECT_EQ(t.positioning, 0x280A);
  Rect placed = tbtmpl::ApplyPositioning(t.bounds, t.positioning, R(0, 0, 1600, 1200), 20);
  // The 600-pixel width is centred on 1600: (1600 - 600) / 2 = 500. The height includes the
  // 20-pixel title bar: 440 centred on 1200 starts at 380, and the content 20 lower, at 400.
  EXPECT_EQ(placed.left, 500);
  EXPECT_EQ(placed.top, (1200 - 440) / 2 + 20);

  // Without the positioning word (older resources end after the title).
  std::vector<uint8_t> old(b.begin(), b.end() - 2);
  ASSERT_TRUE(tbtmpl::ParseWIND(old.data(), old.size(), &t, &error));
  // t still held 0x280A from the first parse, so the parser must reset the field when the word is
  // absent.
  EXPECT_EQ(t.positioning, 0);
  // 18 bytes of fixed fields, the title's length byte and its 18 characters. Longer cuts are left
  // out, since a resource may end after the title.
  for (size_t n = 0; n < 18 + 1 + 18; ++n) {
    std::vector<uint8_t> cut(b.begin(), b.begin() + n);
    EXPECT_FALSE(tbtmpl::ParseWIND(cut.data(), cut.size(), &t, &error)) << n;
  }
}

TEST(DlogParse, FieldsAndTruncation) {
  std::vector<uint8_t> b = Dlog(60, 660, 358, 960, noGrowDocProc, false, 2910, "Axis Settings");
  tbtmpl::DlogTemplate t;
  std::string error;
  ASSERT_TRUE(tbtmpl::ParseDLOG(b.data(), b.size(), &t, &error)) << error;
  EXPECT_EQ(t.itemsID, 2910);
  EXPECT_EQ(t.procID, noGrowDocProc);
  EXPECT_FALSE(t.visible);
  EXPECT_EQ(t.title, "Axis Settings");
  // 20 bytes of fixed fields, two more than a WIND has because of the item list ID, then the
  // title's length byte and 13 characters.
  for (size_t n = 0; n < 20 + 1 + 13; ++n) {
    std::vector<uint8_t> cut(b.begin(), b.begin() + n);
    EXPECT_FALSE(tbtmpl::ParseDLOG(cut.data(), cut.size(), &t, &error)) << n;
  }
}

TEST(CntlParse, FieldsAndTruncation) {
  std::vector<uint8_t> b = Cntl(0, 0, 16, 70, 0, true, 1, 0, pushButProc, "Settings", 42);
  tbtmpl::CntlTemplate t;
  std::string error;
  ASSERT_TRUE(tbtmpl::ParseCNTL(b.data(), b.size(), &t, &error)) << error;
  EXPECT_EQ(t.bounds.right, 70);
  EXPECT_EQ(t.max, 1);
  EXPECT_EQ(t.refCon, 42);
  EXPECT_EQ(t.title, "Settings");
  // The title comes last and nothing optional follows it, so here each shorter length must fail.
  for (size_t n = 0; n < b.size(); ++n) {
    std::vector<uint8_t> cut(b.begin(), b.begin() + n);
    EXPECT_FALSE(tbtmpl::ParseCNTL(cut.data(), cut.size(), &t, &error)) << n;
    EXPECT_NE(error.find("past the end"), std::string::npos);
  }
}

TEST(MenuParse, ItemsFlagsAndTruncation) {
  std::vector<uint8_t> b = Menu(2901, "Loop Style", {{"Points"}, {"Connected line", false}, {"Alternate segments"}});
  tbtmpl::MenuTemplate t;
  std::string error;
  ASSERT_TRUE(tbtmpl::ParseMENU(b.data(), b.size(), &t, &error)) << error;
  EXPECT_EQ(t.id, 2901);
  EXPECT_EQ(t.title, "Loop Style");
  ASSERT_EQ(t.items.size(), 3u);
  EXPECT_EQ(t.items[1].text, "Connected line");
  // Bit n of enableFlags belongs to item n, so the disabled item 2 clears bit 2, value 4.
  EXPECT_EQ(t.enableFlags & 4u, 0u);
  // Cut inside an item: an error. Cut between items or before the terminator: the items
  // before the cut.
  size_t header = 14 + 1 + 10;
  for (size_t n = 0; n < b.size(); ++n) {
    std::vector<uint8_t> cut(b.begin(), b.begin() + n);
    bool ok = tbtmpl::ParseMENU(cut.data(), cut.size(), &t, &error);
    // An item takes a length byte, its text and 4 attribute bytes: 11 for "Points", 19 for
    // "Connected line". The cuts that parse are thus at 25, 36, 55 and just before the final zero
    // byte.
    bool boundary = n == header || n == header + 11 || n == header + 11 + 19 || n == b.size() - 1;
    EXPECT_EQ(ok, boundary) << n << ": " << error;
  }
}

class ResourceCallsTest : public DesktopTest {};

TEST_F(ResourceCallsTest, MalformedResourcesGiveNullAndAReason) {
  std::vector<uint8_t> wind = Wind(1, 2, 3, 4, 0, true, true, "title");
  wind.resize(20);
  std::vector<uint8_t> menu = Menu(7, "M", {{"Item"}});
  // Drops the terminator and two of the item's four attribute bytes, so the cut falls inside item
  // 1. Without the terminator alone the menu would still parse.
  menu.resize(menu.size() - 3);
  std::vector<uint8_t> cntl = Cntl(0, 0, 16, 70, 0, true, 1, 0, pushButProc, "Settings");
  // Leaves the 8-byte bounds and one byte of the value, so the error names the value.
  cntl.resize(9);
  UseResources({Res('WIND', 1, wind), Res('MENU', 7, menu), Res('CNTL', 3, cntl)});
  EXPECT_EQ(GetNewCWindow(1, nullptr, kFirstWindowOfClass), nullptr);
  EXPECT_NE(std::string(TBLastToolboxError()).find("'WIND' 1: title runs past the end"), std::string::npos)
      << TBLastToolboxError();
  EXPECT_EQ(GetMenu(7), nullptr);
  EXPECT_NE(std::string(TBLastToolboxError()).find("'MENU' 7: item 1"), std::string::npos) << TBLastToolboxError();
  WindowRef w = MakeWindow(R(10, 30, 100, 100));
  EXPECT_EQ(GetNewControl(3, w), nullptr);
  EXPECT_NE(std::string(TBLastToolboxError()).find("'CNTL' 3: value"), std::string::npos) << TBLastToolboxError();
}

TEST_F(ResourceCallsTest, OversizedWindowsAndMenusAreLimited) {
  UseResources({Res('WIND', 2, Wind(-32768, -32768, 32767, 32767, zoomDocProc, true, true, "huge"))});
  WindowRef w = GetNewCWindow(2, nullptr, kFirstWindowOfClass);
  ASSERT_NE(w, nullptr) << TBLastToolboxError();
  Rect port;
  GetWindowPortBounds(w, &port);
  EXPECT_EQ(port.right, 4096);
  EXPECT_EQ(port.bottom, 4096);
  SizeWindow(w, 30000, 30000, false);
  GetWindowPortBounds(w, &port);
  EXPECT_EQ(port.right, 4096);

  MenuRef m = NewMenu(9, PStr("long"));
  for (int i = 0; i < 5000; ++i) AppendMenuItemText(m, PStr("item " + std::to_string(i + 1)));
  EXPECT_EQ(CountMenuItems(m), 4096) << "a menu holds at most 4096 items";
  // The pointer ends near the bottom of the desktop, over the last item shown. The result has the
  // menu ID in the high word and the item in the low one, so 74 is chosen although the menu was
  // asked to open at item 4000.
  script.Press(TickCount(), P(100, 300));
  script.MoveTo(TickCount() + 1, P(110, 1180));
  script.Release(TickCount() + 2);
  TakeMouseDown();
  // Only the items that fit on the 1200-pixel desktop are shown: 74 of them.
  EXPECT_EQ(PopUpMenuSelect(m, 300, 100, 4000), (9 << 16) | 74);
  DisposeMenu(m);
}

}  // namespace
}  // namespace tbtest
