// Dialogs from 'DLOG' and 'DITL': items as controls and texts, hiding, hit testing and
// user items.
#include "tb_fixture.h"

namespace tbtest {
namespace {

// Builds dialogs from resources made by the tests and checks how their items behave as controls,
// texts and user items, through drawing, hit testing, hiding and disposal. SetUp puts in one DLOG
// with its item list; a test opens it with GetNewDialog, works on items by number and then
// disposes of it. A user item's procedure gets no user pointer, so DrawUser records its calls in
// two globals, which SetUp resets. Item numbers start at 1, except in FindDialogItem, which counts
// from 0.
int gDrawn = 0;
DialogItemIndex gDrawnItem = 0;
void DrawUser(DialogRef, DialogItemIndex item) {
  ++gDrawn;
  gDrawnItem = item;
}

class DialogsTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    gDrawn = 0;
    gDrawnItem = 0;
    // The IDs form a chain: the DLOG names item list 2910, item 6 names CNTL 2916, and that one
    // names MENU 2911. The tests use items by position, so a new entry belongs at the end. The bit
    // 0x80 marks an item as disabled.
    UseResources({
        Res('DLOG', 2910, Dlog(60, 660, 358, 960, noGrowDocProc, false, 2910, "Axis Settings")),
        Res('DITL', 2910, Ditl({
                              {5, R(24, 30, 288, 46), "Line to the current sample"},   // 1 check box
                              {4, R(200, 250, 270, 270), "OK"},                        // 2 button
                              {6, R(24, 60, 200, 76), "Radio"},                         // 3 radio
                              {8 | 0x80, R(12, 10, 288, 26), "Display"},               // 4 static text
                              {0 | 0x80, R(12, 144, 288, 146), ""},                    // 5 user item
                              {7, R(78, 246, 190, 266), "", 2916},                     // 6 pop-up control
                              {0, R(24, 100, 100, 120), ""},                           // 7 enabled user item
                          })),
        Res('CNTL', 2916, Cntl(0, 0, 20, 112, popupTitleLeftJust, true, 0, 2911, popupMenuProc, "")),
        Res('MENU', 2911, Menu(2911, "Speed", {{"1/10x"}, {"1x"}, {"10x"}})),
    });
  }
};

TEST_F(DialogsTest, ItemsFromTheResource) {
  DialogRef d = GetNewDialog(2910, nullptr, kFirstWindowOfClass);
  ASSERT_NE(d, nullptr) << TBLastToolboxError();
  WindowRef w = GetDialogWindow(d);
  EXPECT_EQ(GetDialogFromWindow(w), d);
  EXPECT_EQ(GetWindowKind(w), kDialogWindowKind);
  EXPECT_FALSE(IsWindowVisible(w)) << "created invisible, as the resource says";
  EXPECT_EQ(CountDITL(d), 7);

  DialogItemType kind;
  Handle h;
  Rect r;
  GetDialogItem(d, 1, &kind, &h, &r);
  EXPECT_EQ(kind, kCheckBoxDialogItem);
  EXPECT_TRUE(EqualRect(&r, &(const Rect&)R(24, 30, 288, 46)));
  ControlRef box = nullptr;
  ASSERT_EQ(GetDialogItemAsControl(d, 1, &box), noErr);
  // For a control item the handle is the control itself, so both ways of asking must agree.
  EXPECT_EQ(reinterpret_cast<ControlRef>(h), box);
  EXPECT_EQ(GetControlMaximum(box), 1);
  Str255 title;
  GetControlTitle(box, title);
  EXPECT_EQ(Text(title), "Line to the current sample");

  GetDialogItem(d, 4, &kind, &h, &r);
  EXPECT_EQ(kind, kStaticTextDialogItem | kItemDisableBit);
  Str255 text;
  GetDialogItemText(h, text);
  EXPECT_EQ(Text(text), "Display");
  // Item 4 exists but is text, whereas there is no item 99; the two cases give different errors.
  EXPECT_EQ(GetDialogItemAsControl(d, 4, &box), errItemNotControl);
  EXPECT_EQ(GetDialogItemAsControl(d, 99, &box), paramErr);

  ControlRef popup = nullptr;
  ASSERT_EQ(GetDialogItemAsControl(d, 6, &popup), noErr);
  Rect pb;
  GetControlBounds(popup, &pb);
  // The CNTL has its corner at (0, 0); the rectangle in the item list replaces it, at the same
  // size of 112 x 20.
  EXPECT_TRUE(EqualRect(&pb, &(const Rect&)R(78, 246, 190, 266))) << "placed where the item list puts it";
  EXPECT_EQ(GetControlMaximum(popup), 3);
  DisposeDialog(d);
  EXPECT_EQ(GetMenuHandle(2911), nullptr);
  EXPECT_EQ(TBCountWindows(), 0);
}

TEST_F(DialogsTest, MissingOrBrokenResources) {
  EXPECT_EQ(GetNewDialog(1, nullptr, kFirstWindowOfClass), nullptr);
  EXPECT_NE(std::string(TBLastToolboxError()).find("'DLOG' 1"), std::string::npos);
  // Takes away the resources SetUp put in, so that the broken set stands alone.
  CloseResFile(resFile);
  resFile = -1;
  std::vector<uint8_t> ditl = Ditl({{4, R(10, 10, 80, 30), "OK"}});
  ditl.resize(ditl.size() - 1);  // the title runs past the end
  UseResources({Res('DLOG', 5, Dlog(60, 60, 200, 200, dBoxProc, true, 5, "Broken")), Res('DITL', 5, ditl)});
  EXPECT_EQ(GetNewDialog(5, nullptr, kFirstWindowOfClass), nullptr);
  std::string error = TBLastToolboxError();
  EXPECT_NE(error.find("'DITL' 5: item 1 of 1"), std::string::npos) << error;
  // A failure part-way leaves no window behind.
  EXPECT_EQ(TBCountWindows(), 0);
}

TEST_F(DialogsTest, FindAndHideItems) {
  DialogRef d = GetNewDialog(2910, nullptr, kFirstWindowOfClass);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(FindDialogItem(d, P(30, 35)), 0) << "counted from 0";
  EXPECT_EQ(FindDialogItem(d, P(20, 20)), 3) << "disabled items are found";
  EXPECT_EQ(FindDialogItem(d, P(5, 5)), -1);
  HideDialogItem(d, 1);
  EXPECT_EQ(FindDialogItem(d, P(30, 35)), -1);
  ControlRef box;
  GetDialogItemAsControl(d, 1, &box);
  EXPECT_FALSE(IsControlVisible(box));
  Rect r;
  GetDialogItem(d, 1, nullptr, nullptr, &r);
  // Hiding shifts the rectangle right by 16384, so 24 becomes 16408 and no ordinary point hits the
  // item. Showing it makes the old place answer again.
  EXPECT_EQ(r.left, 24 + 16384);
  ShowDialogItem(d, 1);
  EXPECT_EQ(FindDialogItem(d, P(30, 35)), 0);
  EXPECT_TRUE(IsControlVisible(box));
  DisposeDialog(d);
}

TEST_F(DialogsTest, HitItems) {
  DialogRef d = GetNewDialog(2910, nullptr, kFirstWindowOfClass);
  ASSERT_NE(d, nullptr);
  ShowWindow(GetDialogWindow(d));
  SelectWindow(GetDialogWindow(d));
  auto click = [&](Point local, Point releaseLocal) {
    SCOPED_TRACE(testing::Message() << "click at " << local.h << "," << local.v);
    script.Press(TickCount(), Global(GetDialogWindow(d), local));
    // The release is queued before the hit is tested, because a tracked button waits for it.
    script.Release(TickCount() + 3, Global(GetDialogWindow(d), releaseLocal));
    TakeMouseDown();
    DialogItemIndex hit = TBDialogHitItem(d, local);
    // Items that are not tracked leave the release to the event loop.
    while (Button()) {
    }
    // Takes out a mouse-up nobody fetched, which the next click would otherwise find in the queue.
    FlushEvents(mUpMask, 0);
    return hit;
  };
  EXPECT_EQ(click(P(210, 260), P(210, 260)), 2) << "the button, released inside";
  EXPECT_EQ(click(P(210, 260), P(10, 200)), 0) << "released outside";
  EXPECT_EQ(click(P(50, 15), P(50, 15)), 0) << "disabled static text";
  EXPECT_EQ(click(P(30, 110), P(30, 110)), 7) << "an enabled user item";
  ControlRef radio;
  GetDialogItemAsControl(d, 3, &radio);
  DeactivateControl(radio);
  EXPECT_EQ(click(P(30, 68), P(30, 68)), 0) << "an inactive control";
  DisposeDialog(d);
}

TEST_F(DialogsTest, UserItemsDrawThroughTheirProcedure) {
  DialogRef d = GetNewDialog(2910, nullptr, kFirstWindowOfClass);
  ASSERT_NE(d, nullptr);
  DialogItemType kind;
  Handle h;
  Rect r;
  // Read first so that SetDialogItem can write kind and rectangle back unchanged. For a user item
  // the handle's place holds the drawing procedure.
  GetDialogItem(d, 5, &kind, &h, &r);
  UserItemUPP upp = NewUserItemUPP(DrawUser);
  SetDialogItem(d, 5, kind, reinterpret_cast<Handle>(upp), &r);
  DrawDialog(d);
  EXPECT_EQ(gDrawn, 1);
  EXPECT_EQ(gDrawnItem, 5);
  RgnHandle elsewhere = NewRgn();
  // Item 5 spans 12 to 288 across and 144 to 146 down. This region ends at 20 and misses it; the
  // next one, from 140 to 150, covers that height.
  SetRectRgn(elsewhere, 200, 0, 300, 20);
  UpdateDialog(d, elsewhere);
  EXPECT_EQ(gDrawn, 1) << "not in the region";
  SetRectRgn(elsewhere, 0, 140, 300, 150);
  UpdateDialog(d, elsewhere);
  EXPECT_EQ(gDrawn, 2);
  DisposeRgn(elsewhere);
  DisposeUserItemUPP(upp);
  DisposeDialog(d);
}

TEST_F(DialogsTest, DisposeWindowOfADialogDisposesTheDialog) {
  DialogRef d = GetNewDialog(2910, nullptr, kFirstWindowOfClass);
  ASSERT_NE(d, nullptr);
  DisposeWindow(GetDialogWindow(d));
  // The reference is stale by now, and the calls answer null and 0.
  EXPECT_EQ(GetDialogWindow(d), nullptr);
  EXPECT_EQ(CountDITL(d), 0);
}

TEST_F(DialogsTest, StaticTextCanChange) {
  DialogRef d = GetNewDialog(2910, nullptr, kFirstWindowOfClass);
  Handle h;
  GetDialogItem(d, 4, nullptr, &h, nullptr);
  // Drawn again at once, in the dialog's text settings whatever the port was left with.
  WindowRef w = GetDialogWindow(d);
  ShowWindow(w);
  SetPortWindowPort(w);
  // Settings meant to be unlike the dialog's own: if the new text were drawn with them, the pixels
  // would differ from those of DrawDialog below.
  TextFont(3);
  TextSize(24);
  SetDialogItemText(h, PStr("Changed"));
  Str255 s;
  GetDialogItemText(h, s);
  EXPECT_EQ(Text(s), "Changed");
  GrafPtr port = GetWindowPort(w);
  const auto item = [&] {
    std::vector<uint32_t> px;
    for (int y = 10; y < 26; ++y)
      for (int x = 12; x < 288; ++x) px.push_back(TBGetPixel(port, int16_t(x), int16_t(y)));
    return px;
  };
  const std::vector<uint32_t> redrawn = item();
  // The first pixel stands for the background; if all pixels equal it, no text was drawn and the
  // comparison below would pass for two blank areas.
  EXPECT_NE(std::count(redrawn.begin(), redrawn.end(), redrawn[0]), std::ptrdiff_t(redrawn.size())) << "no text drawn";
  DrawDialog(d);
  EXPECT_TRUE(item() == redrawn);
  DisposeDialog(d);
}

}  // namespace
}  // namespace tbtest
