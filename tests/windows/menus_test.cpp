// Menus: items and their state, the classic metacharacters, the menu list and
// PopUpMenuSelect.
#include "tb_fixture.h"

namespace tbtest {
namespace {

// Builds menus in code or from an in-memory MENU resource, then checks item state, lookup by id
// and the result of tracking a pop-up. Items count from 1, and item 0 addresses the menu as a
// whole. PopUpMenuSelect follows the mouse itself until the release, so the pop-up tests queue the
// whole gesture first and take the mouse-down before calling it. Each test disposes of the menus
// it makes, whether or not they are in the menu list.
class MenusTest : public DesktopTest {
 protected:
  // The buffer starts uninitialised, so the empty result expected for an item out of range depends
  // on GetMenuItemText storing a zero length even then.
  static std::string ItemText(MenuRef m, MenuItemIndex i) {
    Str255 s;
    GetMenuItemText(m, i, s);
    return Text(s);
  }
};

TEST_F(MenusTest, ItemState) {
  MenuRef m = NewMenu(500, PStr("Test"));
  // A semicolon separates items, a slash gives the command key, a lone hyphen makes a separator
  // and an exclamation mark sets the item's mark, so this one string yields five items.
  AppendMenu(m, PStr("One;(Two;Three/T;-;Five!x"));
  ASSERT_EQ(CountMenuItems(m), 5);
  EXPECT_EQ(ItemText(m, 1), "One");
  EXPECT_EQ(ItemText(m, 2), "Two");
  EXPECT_EQ(ItemText(m, 3), "Three");
  EXPECT_TRUE(IsMenuItemEnabled(m, 1));
  EXPECT_FALSE(IsMenuItemEnabled(m, 2)) << "'(' disables";
  EXPECT_FALSE(IsMenuItemEnabled(m, 4)) << "a separator cannot be chosen";
  CharParameter mark = 0;
  GetItemMark(m, 5, &mark);
  EXPECT_EQ(mark, 'x');

  DisableMenuItem(m, 1);
  EXPECT_FALSE(IsMenuItemEnabled(m, 1));
  EnableMenuItem(m, 2);
  EXPECT_TRUE(IsMenuItemEnabled(m, 2));
  DisableMenuItem(m, 0);
  EXPECT_FALSE(IsMenuItemEnabled(m, 0));
  EXPECT_TRUE(IsMenuItemEnabled(m, 2)) << "the whole menu's flag is apart from the items'";
  CheckMenuItem(m, 3, true);
  GetItemMark(m, 3, &mark);
  EXPECT_EQ(mark, checkMark);
  CheckMenuItem(m, 3, false);
  GetItemMark(m, 3, &mark);
  EXPECT_EQ(mark, noMark);

  // Out-of-range items are ignored.
  SetMenuItemText(m, 9, PStr("nine"));
  EXPECT_EQ(ItemText(m, 9), "");
  EXPECT_FALSE(IsMenuItemEnabled(m, 9));
  DisposeMenu(m);
}

TEST_F(MenusTest, LiteralTextInsertAndDelete) {
  MenuRef m = NewMenu(501, PStr("Channels"));
  ASSERT_EQ(AppendMenuItemText(m, PStr("ECG (lead I); V1/2")), noErr);
  EXPECT_EQ(CountMenuItems(m), 1);
  EXPECT_EQ(ItemText(m, 1), "ECG (lead I); V1/2");
  EXPECT_TRUE(IsMenuItemEnabled(m, 1));
  InsertMenuItemText(m, PStr("first"), 0);
  // The index names the item to insert after: 0 puts the text first and 99, past the end, appends
  // it. The order is then first, ECG, last, so deleting item 2 moves last up to 2.
  InsertMenuItemText(m, PStr("last"), 99);
  EXPECT_EQ(ItemText(m, 1), "first");
  EXPECT_EQ(ItemText(m, 3), "last");
  DeleteMenuItem(m, 2);
  EXPECT_EQ(CountMenuItems(m), 2);
  EXPECT_EQ(ItemText(m, 2), "last");
  SetMenuItemText(m, 2, PStr("renamed"));
  EXPECT_EQ(ItemText(m, 2), "renamed");
  DisposeMenu(m);
}

TEST_F(MenusTest, MenuList) {
  MenuRef a = NewMenu(10, PStr("A")), b = NewMenu(11, PStr("B")), dup = NewMenu(10, PStr("again"));
  InsertMenu(a, 0);
  InsertMenu(b, hierMenu);
  InsertMenu(dup, 0);
  EXPECT_EQ(GetMenuHandle(10), a) << "an id already in the list is not inserted twice";
  EXPECT_EQ(GetMenuHandle(11), b);
  EXPECT_EQ(GetMenuID(b), 11);
  // DeleteMenu only takes the menu out of the list; b still exists and is disposed of below.
  DeleteMenu(11);
  EXPECT_EQ(GetMenuHandle(11), nullptr);
  DisposeMenu(a);
  EXPECT_EQ(GetMenuHandle(10), nullptr) << "disposing takes it out of the list";
  DisposeMenu(b);
  DisposeMenu(dup);
}

TEST_F(MenusTest, FromMenuResource) {
  std::vector<MenuItemSpec> items = {{"None", false}};
  // The resource's enable flags have room for 31 items only, so a list of 40 also covers items
  // that have no flag of their own.
  for (int i = 2; i <= 40; ++i) items.push_back({"Item " + std::to_string(i), true});
  UseResources({Res('MENU', 2900, Menu(2900, "Channel", items))});
  MenuRef m = GetMenu(2900);
  ASSERT_NE(m, nullptr) << TBLastToolboxError();
  EXPECT_EQ(GetMenuID(m), 2900);
  EXPECT_EQ(CountMenuItems(m), 40);
  EXPECT_FALSE(IsMenuItemEnabled(m, 1));
  EXPECT_TRUE(IsMenuItemEnabled(m, 2));
  EXPECT_TRUE(IsMenuItemEnabled(m, 40)) << "items past 31 are enabled";
  MenuRef again = GetMenu(2900);
  EXPECT_NE(again, m) << "each call gives a menu of its own";
  DisposeMenu(m);
  DisposeMenu(again);
  EXPECT_EQ(GetMenu(2901), nullptr);
}

struct PopupCase {
  const char* name;
  int16_t current;  // item shown over the anchor
  int dv;           // where the mouse is released, from the anchor
  int dh;
  int32_t item;     // 0: nothing chosen
};

class PopUpMenuSelectTest : public MenusTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(PopUpMenuSelectTest, Result) {
  const PopupCase& c = GetParam();
  MenuRef m = NewMenu(2901, PStr("Loop Style"));
  AppendMenu(m, PStr("Points;Connected line;(Disabled;Alternate segments"));
  Point anchor = P(400, 300);
  script.Press(1000, anchor);
  script.MoveTo(1002, P(anchor.h + c.dh, anchor.v + c.dv));
  script.Release(1004);
  TakeMouseDown();
  int32_t result = PopUpMenuSelect(m, anchor.v, anchor.h, c.current);
  // A choice packs the menu id into the high word and the item into the low word, so item 2 gives
  // 2901 * 65536 + 2; no choice is plain 0.
  EXPECT_EQ(result, c.item ? (2901 << 16) | c.item : 0);
  DisposeMenu(m);
}

// Rows are 16 apart and the current item lies over the anchor. With item 1 current, offsets 5, 21,
// 37 and 53 hit items 1 to 4 and 80 is past the last row; with item 2 current, -11 reaches item 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopUpMenuSelectTest,
    ::testing::Values(PopupCase{"CurrentItemUnderTheAnchor", 2, 5, 5, 2},
                      PopupCase{"OneItemDown", 1, 21, 5, 2},
                      PopupCase{"ItemAbove", 2, -11, 5, 1},
                      PopupCase{"DisabledItem", 1, 37, 5, 0},
                      PopupCase{"LastItem", 1, 53, 5, 4},
                      PopupCase{"BelowTheMenu", 1, 80, 5, 0},
                      PopupCase{"LeftOfTheMenu", 1, 5, -10, 0}),
    [](const ::testing::TestParamInfo<PopupCase>& i) { return std::string(i.param.name); });

TEST_F(MenusTest, PopupShowsOnTheDesktopWhileTracked) {
  MenuRef m = NewMenu(7, PStr("M"));
  AppendMenu(m, PStr("Alpha;Beta"));
  std::string path = ::testing::TempDir() + "tb_popup_open.png";
  script.Press(1000, P(400, 300));
  script.MoveTo(1002, P(405, 320));
  // The capture must fall between the move and the release, while the menu is still open; after
  // tick 1004 the tracking is over.
  script.Capture(1003, path);
  script.Release(1004);
  TakeMouseDown();
  EXPECT_EQ(PopUpMenuSelect(m, 300, 400, 1), (7 << 16) | 2);
  GrafPtr png = nullptr;
  ASSERT_EQ(TBReadPNG(path.c_str(), &png), noErr) << TBLastPNGError();
  // Item 2 (Beta) is highlighted in black under the mouse; the frame is black.
  EXPECT_EQ(TBGetPixel(png, 402, 318) & 0xFFFFFF, 0x000000u);
  EXPECT_EQ(TBGetPixel(png, 399, 305) & 0xFFFFFF, 0x000000u);
  EXPECT_EQ(TBGetPixel(png, 402, 302) & 0xFFFFFF, 0xFFFFFFu) << "item 1's background";
  TBDisposeOffscreenPort(png);
  DisposeMenu(m);
}

}  // namespace
}  // namespace tbtest
