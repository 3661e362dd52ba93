// Controls: values, parts, TrackControl with its action procedure, the thumb, pop-up
// buttons, and controls from 'CNTL' resources.
#include "tb_fixture.h"

namespace tbtest {
namespace {

// Presses, drags and releases a scripted mouse on scroll bars, buttons, check boxes and pop-ups,
// and checks the part codes, values and pixels that result. TrackControl does not return until the
// mouse goes up, so a test first presses and takes the mouse-down, then scripts the later moves
// and the release by tick, and only then tracks. An action procedure gets no user pointer;
// LogAction therefore reaches the fixture's log through gLog, which is set for the length of one
// test. With a non-zero step the procedure also changes the value and so moves the thumb under a
// held mouse.
struct ActionLog {
  std::vector<ControlPartCode> parts;
  std::vector<uint32_t> ticks;
  int step = 0;  // added to the value on each call, as a scroll action does
};
ActionLog* gLog = nullptr;

void LogAction(ControlRef c, ControlPartCode part) {
  gLog->parts.push_back(part);
  gLog->ticks.push_back(TickCount());
  if (gLog->step) SetControlValue(c, static_cast<int16_t>(GetControlValue(c) + gLog->step));
}

class ControlsTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    gLog = &log;
    window = MakeWindow(R(100, 100, 500, 400));
    SetPortWindowPort(window);
  }
  // The log is a member of the fixture, so the global pointer is dropped before it can dangle.
  void TearDown() override {
    gLog = nullptr;
    DesktopTest::TearDown();
  }
  // A horizontal scroll bar 216 pixels long at local (20, 200): arrows of 16, a track
  // of 186 between them and a fixed 16-pixel thumb.
  ControlRef Bar(int16_t value, int16_t min, int16_t max) {
    // The track runs from 35 to 221, which leaves the 16-pixel thumb 170 pixels of travel.
    // Positions in the tests below rest on that: a value moves the leading edge by its share of
    // the range times 170.
    Rect r = R(20, 200, 236, 216);
    return NewControl(window, &r, PStr(""), true, value, min, max, scrollBarProc, 0);
  }
  // Presses at a local point and takes the mouse-down as the host does.
  Point PressAt(Point local) {
    // GlobalToLocal works in the current port, so the window's port must be set, as SetUp does.
    // The point returned is the start point for TrackControl.
    script.Press(TickCount(), Global(window, local));
    EventRecord e = TakeMouseDown();
    Point p = e.where;
    GlobalToLocal(&p);
    return p;
  }

  WindowRef window = nullptr;
  ActionLog log;
};

TEST_F(ControlsTest, ValuesStayWithinTheRange) {
  ControlRef c = Bar(5, 0, 10);
  SetControlValue(c, 20);
  EXPECT_EQ(GetControlValue(c), 10);
  SetControlValue(c, -3);
  EXPECT_EQ(GetControlValue(c), 0);
  SetControlValue(c, 8);
  // 8 lies above the new maximum of 4 and drops to it; the minimum of 6 then lifts both maximum
  // and value, leaving a range of one number.
  SetControlMaximum(c, 4);
  EXPECT_EQ(GetControlValue(c), 4) << "a lower maximum pulls the value down";
  SetControlMinimum(c, 6);
  EXPECT_EQ(GetControlMaximum(c), 6) << "the maximum is never below the minimum";
  EXPECT_EQ(GetControlValue(c), 6);
  SetControlReference(c, 0x1234);
  EXPECT_EQ(GetControlReference(c), 0x1234);
}

struct PartCase {
  const char* name;
  int h;  // along the bar (local), at mid-height
  int16_t value;
  ControlPartCode part;
};

class ScrollPartTest : public ControlsTest, public ::testing::WithParamInterface<PartCase> {};

TEST_P(ScrollPartTest, FindControl) {
  const PartCase& c = GetParam();
  // At value 50 the thumb covers 35 + 85 = 120 up to 136, so 125 hits it, 60 lies in the page area
  // before it and 200 in the one after.
  ControlRef bar = Bar(c.value, 0, 100);
  ControlRef found = nullptr;
  EXPECT_EQ(FindControl(P(c.h, 208), window, &found), c.part);
  EXPECT_EQ(found, c.part ? bar : nullptr);
}

// The thumb's leading edge lies at 35 + value * 170 / 100 (value 0: 35..51).
INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollPartTest,
    ::testing::Values(PartCase{"LeftArrow", 25, 50, kControlUpButtonPart},
                      PartCase{"RightArrow", 230, 50, kControlDownButtonPart},
                      PartCase{"PageLeft", 60, 50, kControlPageUpPart},
                      PartCase{"PageRight", 200, 50, kControlPageDownPart},
                      PartCase{"Thumb", 125, 50, kControlIndicatorPart},
                      PartCase{"ThumbAtMinimum", 40, 0, kControlIndicatorPart},
                      PartCase{"NoPageLeftOfThumbAtMinimum", 36, 0, kControlIndicatorPart},
                      PartCase{"ThumbAtMaximum", 215, 100, kControlIndicatorPart},
                      PartCase{"OutsideTheBar", 240, 50, kControlNoPart}),
    [](const ::testing::TestParamInfo<PartCase>& i) { return std::string(i.param.name); });

// A proportional thumb is the track's share that the view is of range + view: the whole
// track, less the rounding, for a view far beyond the range, up to the largest view size.
TEST_F(ControlsTest, ProportionalThumbFollowsTheViewSize) {
  ControlRef bar = Bar(0, 0, 100);
  // A view of 100 gives 186 * 100 / 200 = 93, and 1000000 gives 185.98, cut to 185. At 2147483547
  // view plus range just fits a signed 32-bit number; at 2147483647 it no longer does, so the sum
  // needs a wider type.
  const struct {
    int32_t view, length;
  } cases[] = {{100, 93}, {1000000, 185}, {2147483547, 185}, {2147483647, 185}};
  for (const auto& c : cases) {
    SetControlViewSize(bar, c.view);
    Rect thumb;
    ASSERT_TRUE(TBGetControlPartRect(bar, kControlIndicatorPart, &thumb));
    EXPECT_EQ(thumb.right - thumb.left, c.length) << c.view;
  }
}

TEST_F(ControlsTest, InactiveOrEmptyBarsHaveNoParts) {
  ControlRef bar = Bar(0, 0, 0);
  EXPECT_EQ(FindControl(P(25, 208), window, nullptr), kControlNoPart) << "nothing to scroll";
  SetControlMaximum(bar, 10);
  EXPECT_EQ(FindControl(P(25, 208), window, nullptr), kControlUpButtonPart);
  HiliteControl(bar, kControlInactivePart);
  EXPECT_FALSE(IsControlActive(bar));
  // Starts non-null so that the check shows FindControl writing null on a miss.
  ControlRef found = bar;
  EXPECT_EQ(FindControl(P(25, 208), window, &found), kControlNoPart);
  EXPECT_EQ(found, nullptr);
  ActivateControl(bar);
  HideControl(bar);
  EXPECT_EQ(FindControl(P(25, 208), window, nullptr), kControlNoPart) << "hidden";
}

TEST_F(ControlsTest, ActionCalledEveryTickWhileHeldOnAnArrow) {
  ControlRef bar = Bar(50, 0, 100);
  Point start = PressAt(P(230, 208));
  uint32_t t0 = TickCount();
  // Scripted before tracking starts, because TrackControl waits for the release. The calls fall on
  // ticks t0 to t0 + 29; at t0 + 30 the button is already up.
  script.Release(t0 + 30);
  ControlActionUPP action = NewControlActionUPP(LogAction);
  EXPECT_EQ(TrackControl(bar, start, action), kControlDownButtonPart);
  DisposeControlActionUPP(action);
  // Once at the press, then once a tick until the release.
  ASSERT_EQ(log.parts.size(), 30u);
  for (size_t i = 0; i < log.ticks.size(); ++i) {
    EXPECT_EQ(log.parts[i], kControlDownButtonPart);
    EXPECT_EQ(log.ticks[i], t0 + i);
  }
  EXPECT_EQ(GetControlHilite(bar), 0) << "unhighlighted after the release";
}

TEST_F(ControlsTest, ActionStopsWhileTheMouseIsOutside) {
  ControlRef bar = Bar(50, 0, 100);
  Point start = PressAt(P(25, 208));
  uint32_t t0 = TickCount();
  script.MoveTo(t0 + 5, Global(window, P(25, 150)));  // off the arrow
  script.MoveTo(t0 + 15, Global(window, P(25, 208)));  // back on it
  // No position is given, so the release happens where the last move left the mouse, back on the
  // arrow, and the part is returned.
  script.Release(t0 + 20);
  EXPECT_EQ(TrackControl(bar, start, LogAction), kControlUpButtonPart);
  // Ticks t0..t0+4 inside, t0+5..t0+14 outside, t0+15..t0+19 inside.
  EXPECT_EQ(log.parts.size(), 10u);
}

TEST_F(ControlsTest, ReleasedOutsideReturnsZero) {
  ControlRef bar = Bar(50, 0, 100);
  Point start = PressAt(P(230, 208));
  script.Release(TickCount() + 3, Global(window, P(300, 100)));
  EXPECT_EQ(TrackControl(bar, start, nullptr), kControlNoPart);

  ControlRef button = NewControl(window, &(const Rect&)R(20, 20, 100, 40), PStr("Press"), true, 0, 0, 1,
                                 pushButProc, 0);
  start = PressAt(P(50, 30));
  script.MoveTo(TickCount() + 2, Global(window, P(300, 300)));
  script.Release(TickCount() + 4);
  // An action of -1 asks for the control's own action procedure instead of one passed in.
  EXPECT_EQ(TrackControl(button, start, reinterpret_cast<ControlActionUPP>(-1)), kControlNoPart);
  start = PressAt(P(50, 30));
  script.Release(TickCount() + 4);
  EXPECT_EQ(TrackControl(button, start, reinterpret_cast<ControlActionUPP>(-1)), kControlButtonPart);
}

TEST_F(ControlsTest, PageHeldStopsWhenTheThumbReachesTheMouse) {
  ControlRef bar = Bar(0, 0, 100);
  log.step = 10;
  // Page right at h 140: the thumb (leading edge 35 + v * 1.7) covers it from value 60 on.
  Point start = PressAt(P(140, 208));
  // At value 50 the thumb covers 120 to 136 and misses the mouse at 140; at 60 it covers 137 to
  // 153. Six steps of 10 get there, long before the release 40 ticks on, so it is the thumb that
  // ends the paging.
  script.Release(TickCount() + 40);
  EXPECT_EQ(TrackControl(bar, start, LogAction), kControlNoPart) << "released on the thumb, not the page";
  EXPECT_EQ(GetControlValue(bar), 60);
  EXPECT_EQ(log.parts.size(), 6u);
}

TEST_F(ControlsTest, ThumbDragSetsTheValueOnRelease) {
  ControlRef bar = Bar(0, 0, 100);
  Point start = PressAt(P(40, 208));
  uint32_t t = TickCount();
  // Grabbed 5 pixels into the thumb, whose edge starts at 35. The end point 125 puts the edge at
  // 120, and 85 * 100 / 170 = 50. The small vertical drift stays on the bar and does not count.
  script.MoveTo(t + 2, Global(window, P(80, 210)));
  script.MoveTo(t + 4, Global(window, P(125, 212)));
  script.Release(t + 6);
  EXPECT_EQ(TrackControl(bar, start, nullptr), kControlIndicatorPart);
  // The thumb moved 85 pixels of 170.
  EXPECT_EQ(GetControlValue(bar), 50);
}

TEST_F(ControlsTest, ThumbSnapsBackWhenReleasedFarAway) {
  ControlRef bar = Bar(20, 0, 100);
  Rect thumb;
  ASSERT_TRUE(TBGetControlPartRect(bar, kControlIndicatorPart, &thumb));
  Point start = PressAt(P(thumb.left + 3, 208));
  // The thumb starts at 35 + 34 = 69 and is grabbed at 72. Moved to 150 its edge would stand for
  // about 66, so a final value of 20 shows that the drag was dropped.
  script.MoveTo(TickCount() + 2, Global(window, P(150, 208)));
  script.MoveTo(TickCount() + 3, Global(window, P(150, 300)));  // far below the bar
  script.Release(TickCount() + 4);
  EXPECT_EQ(TrackControl(bar, start, nullptr), kControlNoPart);
  EXPECT_EQ(GetControlValue(bar), 20);
}

TEST_F(ControlsTest, LiveThumbCallsTheActionWithTheIndicator) {
  ControlRef bar = Bar(0, 0, 100);
  Point start = PressAt(P(40, 208));
  script.MoveTo(TickCount() + 2, Global(window, P(125, 208)));
  script.MoveTo(TickCount() + 3, Global(window, P(210, 208)));
  script.Release(TickCount() + 4);
  // With an action procedure the drag is reported for each of the two moves, not just settled at
  // the release. From 40 to 210 is 170 pixels, the whole travel, hence the value 100.
  EXPECT_EQ(TrackControl(bar, start, LogAction), kControlIndicatorPart);
  EXPECT_EQ(log.parts, (std::vector<ControlPartCode>{kControlIndicatorPart, kControlIndicatorPart}));
  EXPECT_EQ(GetControlValue(bar), 100);
}

TEST_F(ControlsTest, CheckBoxesAreNotToggledByTracking) {
  ControlRef box = NewControl(window, &(const Rect&)R(20, 60, 200, 76), PStr("Option"), true, 0, 0, 1,
                              checkBoxProc, 0);
  Point start = PressAt(P(25, 68));
  script.Release(TickCount() + 2);
  EXPECT_EQ(TrackControl(box, start, nullptr), kControlCheckBoxPart);
  EXPECT_EQ(GetControlValue(box), 0);
}

TEST_F(ControlsTest, FromCntlResourceAndPopupFromItsMenu) {
  UseResources({Res('CNTL', 200, Cntl(10, 20, 26, 90, 0, true, 1, 0, pushButProc, "Settings", 9)),
                Res('CNTL', 201, Cntl(50, 20, 70, 160, popupTitleLeftJust, true, 0, 300, popupMenuProc, "")),
                Res('MENU', 300, Menu(300, "Speed", {{"Slow"}, {"Normal"}, {"Fast", false}, {"Faster"}}))});
  ControlRef button = GetNewControl(200, window);
  ASSERT_NE(button, nullptr) << TBLastToolboxError();
  Rect b;
  GetControlBounds(button, &b);
  EXPECT_TRUE(EqualRect(&b, &(const Rect&)R(20, 10, 90, 26)));
  Str255 title;
  GetControlTitle(button, title);
  EXPECT_EQ(Text(title), "Settings");
  EXPECT_EQ(GetControlReference(button), 9);

  ControlRef popup = GetNewControl(201, window);
  ASSERT_NE(popup, nullptr) << TBLastToolboxError();
  // The range comes from the four items of the menu. The 300 in the resource is the menu's ID, not
  // a limit for the value.
  EXPECT_EQ(GetControlMinimum(popup), 1);
  EXPECT_EQ(GetControlMaximum(popup), 4);
  EXPECT_EQ(GetControlValue(popup), 1);
  MenuRef menu = GetControlPopupMenuHandle(popup);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuHandle(300), menu) << "the pop-up's menu is in the menu list";

  // The menu opens with item 1 over the box; item 4 lies three items further down.
  Point start = PressAt(P(60, 60));
  EXPECT_EQ(FindControl(start, window, nullptr), kControlMenuPart);
  Point g = Global(window, P(60, 60));
  script.MoveTo(TickCount() + 2, P(g.h, g.v + 48));
  script.Release(TickCount() + 3);
  EXPECT_EQ(TrackControl(popup, start, reinterpret_cast<ControlActionUPP>(-1)), kControlMenuPart);
  EXPECT_EQ(GetControlValue(popup), 4);

  // Released on the disabled item: nothing changes.
  start = PressAt(P(60, 60));
  script.MoveTo(TickCount() + 2, P(g.h, g.v - 16));  // item 3, now just above item 4
  script.Release(TickCount() + 3);
  EXPECT_EQ(TrackControl(popup, start, reinterpret_cast<ControlActionUPP>(-1)), kControlNoPart);
  EXPECT_EQ(GetControlValue(popup), 4);

  DisposeControl(popup);
  EXPECT_EQ(GetMenuHandle(300), nullptr) << "the menu the pop-up loaded goes with it";
  EXPECT_EQ(GetNewControl(999, window), nullptr);
}

TEST_F(ControlsTest, RootControlOnce) {
  ControlRef root = nullptr, again = nullptr;
  EXPECT_EQ(CreateRootControl(window, &root), noErr);
  EXPECT_NE(root, nullptr);
  EXPECT_EQ(CreateRootControl(window, &again), errRootAlreadyExists);
  ControlRef got = nullptr;
  EXPECT_EQ(GetRootControl(window, &got), noErr);
  EXPECT_EQ(got, root);
}

// The root draws nothing, so disposing it erases nothing: the window's pixels and its
// update region stay as they were, and its controls stay drawn.
TEST_F(ControlsTest, DisposingTheRootLeavesTheWindowAsItIs) {
  ControlRef root = nullptr;
  ASSERT_EQ(CreateRootControl(window, &root), noErr);
  const Rect r = R(20, 20, 120, 40);
  NewControl(window, &r, PStr("OK"), true, 0, 0, 1, pushButProc, 0);
  SetPortWindowPort(window);
  int32_t w = 0, h = 0, row = 0;
  const uint32_t* px = TBGetPortPixels(GetWindowPort(window), &w, &h, &row);
  // Copied, because px points into the port's own memory and would show later drawing as well.
  const std::vector<uint32_t> before(px, px + size_t(row) * size_t(h));
  Rect all;
  GetPortBounds(GetWindowPort(window), &all);
  ValidWindowRect(window, &all);
  DisposeControl(root);
  px = TBGetPortPixels(GetWindowPort(window), &w, &h, &row);
  EXPECT_EQ(std::vector<uint32_t>(px, px + size_t(row) * size_t(h)), before);
  RgnHandle update = NewRgn();
  TBGetUpdateRegion(window, update);
  EXPECT_TRUE(EmptyRgn(update));
  DisposeRgn(update);
  ControlRef none = nullptr;
  // Shows that the root is really gone, so the unchanged pixels do not come from a disposal that
  // did nothing.
  EXPECT_EQ(GetRootControl(window, &none), errNoRootControl);
}

// KillControls takes every control off the screen, as DisposeControl does each.
TEST_F(ControlsTest, KillControlsErasesThemAndAsksForARedraw) {
  const Rect r = R(20, 20, 120, 40);
  NewControl(window, &r, PStr("OK"), true, 0, 0, 1, pushButProc, 0);
  Bar(5, 0, 10);
  Rect all;
  GetPortBounds(GetWindowPort(window), &all);
  // Starts from an empty update region, so that the one found at the end stems from KillControls.
  ValidWindowRect(window, &all);
  int32_t w = 0, h = 0, row = 0;
  const uint32_t* px = TBGetPortPixels(GetWindowPort(window), &w, &h, &row);
  // Row 20 is the button's top edge, and 60 lies between its sides at 20 and 120. Without the
  // frame drawn here, finding white later would prove nothing.
  ASSERT_NE(px[20 * row + 60], 0xFFFFFFu) << "the button's frame is drawn";
  KillControls(window);
  px = TBGetPortPixels(GetWindowPort(window), &w, &h, &row);
  EXPECT_EQ(px[20 * row + 60], 0xFFFFFFu) << "the button's frame is erased";
  EXPECT_EQ(px[208 * row + 100], 0xFFFFFFu) << "the bar is erased";
  RgnHandle update = NewRgn();
  TBGetUpdateRegion(window, update);
  EXPECT_FALSE(EmptyRgn(update));
  DisposeRgn(update);
}

}  // namespace
}  // namespace tbtest
