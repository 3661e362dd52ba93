// A desktop with a window full of controls, composited and written as PNG (kept in the
// build folder for a look), with pixel checks of the structure and the controls.
#include "tb_fixture.h"

namespace tbtest {
namespace {

// Draws complete scenes, writes them as PNG files and reads pixels back from them. One scene has
// an active window full of controls in front of an inactive one; the other is a dialog built from
// resources, photographed while its pop-up is open. Drawing goes to the current port, so each
// window's port is set before its content is drawn. Pixels are addressed on the desktop, so a
// local point needs the window's content corner added.
class ScreenshotTest : public DesktopTest {};

// Components are 16 bits wide, and the colour stays in force for the current port until the next
// call.
void Fore(uint16_t r, uint16_t g, uint16_t b) {
  RGBColor c{r, g, b};
  RGBForeColor(&c);
}

TEST_F(ScreenshotTest, WindowWithControls) {
  TBSetDesktopSize(900, 600);
  // Created first, so the next window opens in front of it and leaves it inactive; the title bar
  // checks below need one of each.
  WindowRef back = MakeWindow(R(520, 90, 860, 400), noGrowDocProc, true, "Inactive window");
  WindowRef w = MakeWindow(R(40, 60, 640, 480), zoomDocProc, true, "Frontal Plane Axis");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(FrontWindow(), w);
  SetPortWindowPort(w);
  Rect port;
  GetWindowPortBounds(w, &port);  // 600 x 420
  EraseRect(&port);

  // Something of the window's own drawing: a circle and a label.
  Fore(0x3333, 0x6666, 0xCCCC);
  Rect dial = R(180, 40, 480, 340);
  FrameOval(&dial);
  Fore(0, 0, 0);
  MoveTo(310, 195);
  TextFont(1);
  TextSize(9);
  DrawString(PStr("Lead I"));
  // Puts the font and size back to their defaults before the controls are made and drawn.
  TextFont(0);
  TextSize(0);

  // The cast lets the address of a temporary rectangle be passed; it is valid only until the call
  // returns. The bottom of 421 in a window 420 high lets the control's edge overlap the window
  // frame.
  ControlRef settings = NewControl(w, &(const Rect&)R(-1, 405, 70, 421), PStr("Settings\xC9"), true, 0, 0, 1,
                                   pushButProc, 0);
  // The value is 120 in a range of 0 to 499, which keeps the thumb away from the left end and
  // leaves track on that side to sample. The bar stops at 586 to leave the corner to the grow box.
  ControlRef bar = NewControl(w, &(const Rect&)R(86, 405, 586, 421), PStr(""), true, 120, 0, 499, scrollBarProc, 0);
  NewControl(w, &(const Rect&)R(20, 20, 170, 36), PStr("Lead traces"), true, 1, 0, 1, checkBoxProc, 0);
  NewControl(w, &(const Rect&)R(20, 40, 170, 56), PStr("Vector line"), true, 0, 0, 1, checkBoxProc, 0);
  NewControl(w, &(const Rect&)R(20, 70, 170, 86), PStr("Screen (1x)"), true, 1, 0, 1, radioButProc, 0);
  NewControl(w, &(const Rect&)R(20, 90, 170, 106), PStr("Print (4x)"), true, 0, 0, 1, radioButProc, 0);
  ControlRef off = NewControl(w, &(const Rect&)R(20, 120, 170, 136), PStr("Inactive option"), true, 1, 0, 1,
                              checkBoxProc, 0);
  HiliteControl(off, kControlInactivePart);
  NewControl(w, &(const Rect&)R(20, 150, 110, 170), PStr("OK"), true, 0, 0, 1, pushButProc, 0);
  MenuRef speed = NewMenu(2911, PStr("Speed"));
  AppendMenu(speed, PStr("1/10x;1x;10x"));
  // There is no MENU resource in this test, so the menu must be in the list before the control
  // that names it by id is created.
  InsertMenu(speed, hierMenu);
  Rect pr = R(20, 190, 150, 210);
  // For a pop-up control the minimum carries the menu id, 2911, and the maximum the width of the
  // title, here 0. The chosen item is set afterwards.
  ControlRef popup = NewControl(w, &pr, PStr(""), true, 0, 2911, 0, popupMenuProc, 0);
  SetControlValue(popup, 2);
  ControlRef vbar = NewControl(w, &(const Rect&)R(585, 60, 601, 390), PStr(""), true, 30, 0, 100, scrollBarProc, 0);
  (void)vbar;
  DrawControls(w);
  DrawGrowIcon(w);

  // The inactive window's content.
  SetPortWindowPort(back);
  Rect backPort;
  GetWindowPortBounds(back, &backPort);
  EraseRect(&backPort);
  MoveTo(20, 40);
  DrawString(PStr("Behind the front window"));

  std::string path = std::string(VERIMO_BUILD_DIR) + "/tests/windows/desktop.png";
  ASSERT_EQ(TBWriteDesktopPNG(path.c_str()), noErr) << TBLastToolboxError();
  ASSERT_EQ(TBWriteWindowPNG(w, (std::string(VERIMO_BUILD_DIR) + "/tests/windows/window.png").c_str(), false), noErr);

  GrafPtr shot = nullptr;
  ASSERT_EQ(TBReadPNG(path.c_str(), &shot), noErr) << TBLastPNGError();
  // Masks off the top byte so that only red, green and blue are compared.
  auto px = [&](int h, int v) { return TBGetPixel(shot, static_cast<int16_t>(h), static_cast<int16_t>(v)) & 0xFFFFFF; };
  // Desktop, frame, shadow.
  EXPECT_EQ(px(5, 5), 0x666699u);
  // Content covers columns 40 to 639, so the frame is at 39 and 640 and the shadow at 641.
  EXPECT_EQ(px(39, 200), 0x000000u) << "frame";
  EXPECT_EQ(px(641, 200), 0x000000u) << "shadow";
  EXPECT_EQ(px(641, 40), 0x666699u) << "the shadow starts one pixel down";
  EXPECT_EQ(px(100, 59), 0x000000u) << "the line under the title bar";
  // Stripes on the active title bar at rows 44, 46, ...; none on the inactive one.
  EXPECT_EQ(px(100, 44), 0x777777u);
  EXPECT_EQ(px(100, 45), 0xDDDDDDu);
  // Row 74 is 16 above this window's content top of 90, just as striped row 44 is 16 above 60.
  EXPECT_EQ(px(700, 74), 0xDDDDDDu) << "no stripes while inactive";
  EXPECT_EQ(px(48, 44), 0x000000u) << "close box frame";
  // Content pixels: the window's white background, the grow box lines, a scroll arrow.
  EXPECT_EQ(px(40 + 300, 60 + 380), 0xFFFFFFu);
  EXPECT_EQ(px(40 + 585, 60 + 410), 0x000000u) << "the grow box's left line";
  Rect thumb;
  // The part rectangle is local to the window, hence the 40 added to its left edge; row 410 lies
  // inside the bar, which starts at 405.
  ASSERT_TRUE(TBGetControlPartRect(bar, kControlIndicatorPart, &thumb));
  EXPECT_EQ(px(40 + thumb.left, 60 + 410), 0x000000u) << "thumb edge";
  EXPECT_EQ(px(40 + thumb.left + 3, 60 + 410), 0xFFFFFFu) << "thumb inside";
  EXPECT_EQ(px(40 + thumb.left - 5, 60 + 410), 0xAAAAAAu) << "track";
  EXPECT_EQ(px(40 + 20 + 1 + 6, 60 + 28), 0x000000u) << "the check box's X crosses its middle";
  (void)settings;
  TBDisposeOffscreenPort(shot);
}

}  // namespace
}  // namespace tbtest

namespace tbtest {
namespace {

// Called by DrawDialog for the user item. It takes the rectangle from the dialog, so the rule
// follows the item list; here it is 276 wide and 2 high.
void DrawRule(DialogRef d, DialogItemIndex item) {
  Rect r;
  GetDialogItem(d, item, nullptr, nullptr, &r);
  RGBColor grey{0x8888, 0x8888, 0x8888};
  RGBForeColor(&grey);
  PaintRect(&r);
}

TEST_F(ScreenshotTest, DialogWithItsPopupOpen) {
  TBSetDesktopSize(700, 460);
  // The ids form a chain: DLOG 2910 names DITL 2910, whose item 7 names CNTL 2916, whose minimum
  // names MENU 2911. The file must be open before GetNewDialog looks them up.
  UseResources({
      Res('DLOG', 2910, Dlog(60, 200, 358, 500, noGrowDocProc, true, 2910, "Axis Settings")),
      Res('DITL', 2910, Ditl({
                            {5, R(24, 30, 288, 46), "Line to the current sample"},
                            {5, R(24, 48, 288, 64), "Mean axis vector"},
                            {8 | 0x80, R(12, 10, 288, 26), "Display"},
                            {0 | 0x80, R(12, 72, 288, 74), ""},
                            {8 | 0x80, R(12, 84, 288, 132), "A longer static text that the dialog wraps over "
                                                           "more than one line of its rectangle."},
                            {8 | 0x80, R(24, 248, 74, 264), "Speed:"},
                            {7, R(78, 246, 190, 266), "", 2916},
                            {4, R(206, 240, 276, 260), "OK"},
                        })),
      Res('CNTL', 2916, Cntl(0, 0, 20, 112, popupTitleLeftJust, true, 0, 2911, popupMenuProc, "")),
      Res('MENU', 2911, Menu(2911, "Speed", {{"1/10x"}, {"1/2x"}, {"1x"}, {"2x", false}, {"10x"}})),
  });
  DialogRef d = GetNewDialog(2910, nullptr, kFirstWindowOfClass);
  ASSERT_NE(d, nullptr) << TBLastToolboxError();
  WindowRef w = GetDialogWindow(d);
  ControlRef box;
  GetDialogItemAsControl(d, 1, &box);
  SetControlValue(box, 1);
  DialogItemType kind;
  Handle h;
  Rect r;
  // Reads the type and rectangle first so that SetDialogItem can hand them back unchanged; only
  // the handle, which for a user item holds the drawing procedure, is replaced.
  GetDialogItem(d, 4, &kind, &h, &r);
  UserItemUPP rule = NewUserItemUPP(DrawRule);
  SetDialogItem(d, 4, kind, reinterpret_cast<Handle>(rule), &r);
  SetDialogDefaultItem(d, 8);
  ControlRef popup;
  GetDialogItemAsControl(d, 7, &popup);
  SetControlValue(popup, 3);
  SetPortWindowPort(w);
  DrawDialog(d);

  // Open the pop-up and take the picture while item 5 is under the mouse.
  std::string path = std::string(VERIMO_BUILD_DIR) + "/tests/windows/dialog_popup.png";
  Point at = Global(w, P(100, 256));
  script.Press(TickCount(), at);
  // Item 3 is current and lies over the control, so 32 pixels down is two rows of 16 further: item
  // 5, past the disabled item 4.
  script.MoveTo(TickCount() + 2, P(at.h + 10, at.v + 32));
  script.Capture(TickCount() + 3, path);
  script.Release(TickCount() + 4);
  EventRecord down = TakeMouseDown();
  Point local = down.where;
  // The event's point is global but the hit test wants a local one; the conversion uses the
  // current port, which was set to the dialog above.
  GlobalToLocal(&local);
  // This call tracks the open pop-up through the scripted move, capture and release, so the
  // picture exists once it returns.
  EXPECT_EQ(TBDialogHitItem(d, local), 7);
  EXPECT_EQ(GetControlValue(popup), 5);
  DrawDialog(d);
  ASSERT_EQ(TBWriteDesktopPNG((std::string(VERIMO_BUILD_DIR) + "/tests/windows/dialog.png").c_str()), noErr);

  GrafPtr shot = nullptr;
  ASSERT_EQ(TBReadPNG(path.c_str(), &shot), noErr) << TBLastPNGError();
  Point item5 = P(at.h + 10, at.v + 32);
  EXPECT_EQ(TBGetPixel(shot, item5.h, item5.v) & 0xFFFFFF, 0x000000u) << "the chosen item is highlighted";
  TBDisposeOffscreenPort(shot);
  DisposeUserItemUPP(rule);
  DisposeDialog(d);
}

}  // namespace
}  // namespace tbtest
