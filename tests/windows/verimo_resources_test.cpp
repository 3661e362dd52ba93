// The plug-in's own compiled resources through the window, dialog, menu and control
// calls: the window, both dialogs with the item kinds the plug-in relies on, the menus
// and the controls. Also writes a desktop picture of them for a look.
#include "tb_fixture.h"

#include <fstream>

namespace tbtest {
namespace {

class VerimoResourcesTest : public DesktopTest {
 protected:
  // Opens the built resource file read-only once the base fixture is ready. Without a build the
  // test is skipped, not failed: GTEST_SKIP returns from SetUp and the test body doesn't run.
  void SetUp() override {
    DesktopTest::SetUp();
    std::string path = std::string(VERIMO_BUILD_DIR) + "/bundle/verimo.rsrc";
    if (!std::ifstream(path)) GTEST_SKIP() << path << " has not been built";
    resFile = TBOpenResFile(path.c_str(), kTBResPermRead);
    ASSERT_GT(resFile, 0) << TBResErrorMessage();
  }
  // Masks off the disable bit, so a disabled item compares equal to an enabled one of the same
  // kind.
  static DialogItemType Kind(DialogRef d, DialogItemIndex i) {
    DialogItemType k = 0;
    GetDialogItem(d, i, &k, nullptr, nullptr);
    return static_cast<DialogItemType>(k & ~kItemDisableBit);
  }
};

TEST_F(VerimoResourcesTest, WindowDialogsMenusAndControls) {
  WindowRef w = GetNewCWindow(2900, nullptr, kFirstWindowOfClass);
  ASSERT_NE(w, nullptr) << TBLastToolboxError();
  Rect c;
  GetWindowBounds(w, kWindowContentRgn, &c);
  EXPECT_EQ(c.right - c.left, 600);
  EXPECT_EQ(c.bottom - c.top, 420);
  EXPECT_EQ(FindWindow(P(c.right - 5, c.bottom - 5), nullptr), inGrow) << "a grow box";
  EXPECT_EQ(FindWindow(P(c.right - 10, c.top - 10), nullptr), inZoomOut) << "a zoom box";

  // IDs count per resource type, so the window, a control and a menu can share 2900.
  ControlRef settings = GetNewControl(2900, w);
  ControlRef bar = GetNewControl(2901, w);
  ASSERT_NE(settings, nullptr) << TBLastToolboxError();
  ASSERT_NE(bar, nullptr) << TBLastToolboxError();
  Rect b;
  GetControlBounds(bar, &b);
  EXPECT_GT(b.right - b.left, b.bottom - b.top) << "a horizontal scroll bar";
  EXPECT_EQ(b.bottom - b.top, 16);

  MenuRef channel = GetMenu(2900), loop = GetMenu(2901);
  ASSERT_NE(channel, nullptr);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(CountMenuItems(channel), 1);
  EXPECT_FALSE(IsMenuItemEnabled(channel, 1));
  EXPECT_EQ(CountMenuItems(loop), 3);

  DialogRef settingsDialog = GetNewDialog(2910, nullptr, kFirstWindowOfClass);
  ASSERT_NE(settingsDialog, nullptr) << TBLastToolboxError();
  EXPECT_FALSE(IsWindowVisible(GetDialogWindow(settingsDialog)));
  // Items go by their 1-based place in the list, so reordering the resource changes which item a
  // number means.
  for (DialogItemIndex i = 1; i <= 9; ++i) EXPECT_EQ(Kind(settingsDialog, i), kCheckBoxDialogItem) << i;
  for (DialogItemIndex i : {13, 14, 17}) EXPECT_EQ(Kind(settingsDialog, i), kUserDialogItem) << i;
  ControlRef speed = nullptr;
  ASSERT_EQ(GetDialogItemAsControl(settingsDialog, 16, &speed), noErr);
  EXPECT_EQ(GetControlMaximum(speed), 11) << "eleven speeds";
  EXPECT_EQ(GetControlMinimum(speed), 1);

  DialogRef copy = GetNewDialog(2915, nullptr, kFirstWindowOfClass);
  ASSERT_NE(copy, nullptr) << TBLastToolboxError();
  EXPECT_EQ(Kind(copy, 1), kButtonDialogItem);
  EXPECT_EQ(Kind(copy, 2), kButtonDialogItem);
  EXPECT_EQ(Kind(copy, 4), kUserDialogItem);
  EXPECT_EQ(Kind(copy, 5), kRadioButtonDialogItem);
  EXPECT_EQ(Kind(copy, 6), kRadioButtonDialogItem);
  // Gone before the drawing below, so it isn't in the picture.
  DisposeDialog(copy);

  // A picture of the window and its settings dialog.
  HideDialogItem(settingsDialog, 1);
  ShowWindow(GetDialogWindow(settingsDialog));
  // Drawing goes to the current port, so the port is set to the dialog here and to w before
  // EraseRect.
  SetPortWindowPort(GetDialogWindow(settingsDialog));
  DrawDialog(settingsDialog);
  SelectWindow(w);
  SetPortWindowPort(w);
  Rect port;
  GetWindowPortBounds(w, &port);
  EraseRect(&port);
  // The controls overlap the frame by a pixel: in a port 600 wide and 420 high the bar covers 86
  // to 586 across and 405 to 421 down, which leaves the corner to the grow box.
  MoveControl(settings, -1, static_cast<int16_t>(port.bottom - 15));
  Rect barBounds = R(86, port.bottom - 15, port.right - 14, port.bottom + 1);
  SetControlBounds(bar, &barBounds);
  // The maximum goes first, since a value is held to the control's range: 120 set against a
  // smaller maximum would be cut down.
  SetControlMaximum(bar, 499);
  SetControlValue(bar, 120);
  DrawControls(w);
  DrawGrowIcon(w);
  // The test checks that the file was written, not what it shows.
  EXPECT_EQ(TBWriteDesktopPNG((std::string(VERIMO_BUILD_DIR) + "/tests/windows/verimo_resources.png").c_str()),
            noErr);
  DisposeDialog(settingsDialog);
  DisposeMenu(channel);
  DisposeMenu(loop);
}

}  // namespace
}  // namespace tbtest
