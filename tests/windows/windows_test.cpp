// The window list: order, visible and update regions, activation, structure hit
// testing, zooming, growing and dragging, and windows from 'WIND' resources.
#include "tb_fixture.h"

namespace tbtest {
namespace {

// A region that disposes of itself.
class Region {
 public:
  Region() : h_(NewRgn()) {}
  ~Region() { DisposeRgn(h_); }
  // A copy would hold the same handle and dispose of it a second time.
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  // Takes over the handle and leaves null behind, so that one object alone owns it. This lets Vis
  // and Update return a Region by value.
  Region(Region&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  // Lends the handle to calls that take a RgnHandle; the object still owns it. In Same(Vis(w),
  // ...) the temporary lives until the whole expression is done.
  operator RgnHandle() const { return h_; }

 private:
  RgnHandle h_;
};

class WindowsTest : public DesktopTest {
 protected:
  // The next activate event: for w, activating or deactivating it.
  static void ExpectActivateEvent(WindowRef w, bool active) {
    EventRecord e;
    // The wait is 0, so the event must be pending already, and calls in a row check the order of
    // events. A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(TBNextEvent(activMask, &e, 0));
    EXPECT_EQ(reinterpret_cast<WindowRef>(e.message), w);
    EXPECT_EQ((e.modifiers & activeFlag) != 0, active);
  }
  static Region Vis(WindowRef w) {
    Region r;
    GetPortVisibleRegion(GetWindowPort(w), r);
    return r;
  }
  static Region Update(WindowRef w) {
    Region r;
    TBGetUpdateRegion(w, r);
    return r;
  }
  // Compares whole shapes, so a region with a notch doesn't match a rectangle with the same
  // bounds.
  static bool Same(RgnHandle a, const Rect& r) {
    RgnHandle b = NewRgn();
    RectRgn(b, &r);
    bool same = EqualRgn(a, b);
    DisposeRgn(b);
    return same;
  }
};

TEST_F(WindowsTest, StructureAroundTheContent) {
  WindowRef w = MakeWindow(R(100, 200, 400, 500));
  Rect s, c;
  ASSERT_EQ(GetWindowBounds(w, kWindowStructureRgn, &s), noErr);
  ASSERT_EQ(GetWindowBounds(w, kWindowContentRgn, &c), noErr);
  // A 20-pixel title bar, a 1-pixel frame and a 1-pixel drop shadow.
  EXPECT_EQ(c.top - s.top, 20);
  EXPECT_EQ(c.left - s.left, 1);
  EXPECT_EQ(s.right - c.right, 2);
  EXPECT_EQ(s.bottom - c.bottom, 2);
  Rect port;
  GetWindowPortBounds(w, &port);
  // The cast allows the address of a temporary Rect to be passed. The temporary lasts until the
  // end of the full expression, so the pointer is good for this call and no longer.
  EXPECT_TRUE(EqualRect(&port, &(const Rect&)R(0, 0, 300, 300)));
  Rect bogus;
  EXPECT_EQ(GetWindowBounds(w, 99, &bogus), errWindowRegionCodeInvalid);
}

TEST_F(WindowsTest, OrderAndVisibleRegions) {
  WindowRef back = MakeWindow(R(100, 100, 400, 400), zoomDocProc, true, "back");
  WindowRef front = MakeWindow(R(300, 200, 600, 500), zoomDocProc, true, "front");
  EXPECT_EQ(FrontWindow(), front);
  EXPECT_EQ(GetNextWindow(front), back);
  EXPECT_EQ(GetNextWindow(back), nullptr);
  EXPECT_TRUE(IsWindowHilited(front));
  EXPECT_FALSE(IsWindowHilited(back));

  // The back window's content minus the front one's structure (frame at x 299, title bar
  // from y 180), in the back window's local coordinates.
  RgnHandle expected = NewRgn(), part = NewRgn();
  // The front structure starts at (299, 180) on the desktop; less the back content's origin (100,
  // 100) that is (199, 80).
  Rect content = R(0, 0, 300, 300), covered = R(199, 80, 300, 300);
  RectRgn(expected, &content);
  RectRgn(part, &covered);
  DiffRgn(expected, part, expected);
  Region vis = Vis(back);
  EXPECT_TRUE(EqualRgn(vis, expected));
  EXPECT_TRUE(Same(Vis(front), R(0, 0, 300, 300)));

  // Wholly covered: empty.
  WindowRef small = NewCWindow(nullptr, &(const Rect&)R(350, 300, 450, 400), PStr("small"), true, documentProc,
                               front, true, 0);
  // Its content, 350..450 by 300..400, and the border around it lie inside the front window's
  // content, 300..600 by 200..500.
  EXPECT_EQ(GetNextWindow(front), small);
  EXPECT_TRUE(EmptyRgn(Vis(small)));
  DisposeWindow(small);

  // Hidden: empty, and the window behind is uncovered.
  HideWindow(front);
  EXPECT_TRUE(EmptyRgn(Vis(front)));
  EXPECT_TRUE(Same(Vis(back), R(0, 0, 300, 300)));
  EXPECT_EQ(FrontWindow(), back);
  ShowWindow(front);
  EXPECT_EQ(FrontWindow(), front) << "showing keeps the place in the list";

  // Brought forward, the back window covers the other.
  SelectWindow(back);
  EXPECT_EQ(FrontWindow(), back);
  EXPECT_TRUE(Same(Vis(back), R(0, 0, 300, 300)));
  Region frontVis = Vis(front);
  // On the desktop these are (350, 250), under the back window's content, and (550, 450), beyond
  // its right edge.
  Point covered_pt = P(50, 50), open_pt = P(250, 250);
  EXPECT_FALSE(PtInRgn(covered_pt, frontVis));
  EXPECT_TRUE(PtInRgn(open_pt, frontVis));
  DisposeRgn(expected);
  DisposeRgn(part);
}

TEST_F(WindowsTest, WindowsBehindAndInvisibleAtCreation) {
  WindowRef a = MakeWindow(R(100, 100, 200, 200));
  Rect r = R(150, 150, 250, 250);
  WindowRef b = NewCWindow(nullptr, &r, PStr("b"), true, documentProc, nullptr, true, 0);
  EXPECT_EQ(FrontWindow(), a) << "behind NULL puts a window at the back";
  EXPECT_EQ(GetNextWindow(a), b);
  // Created in front but hidden: GetWindowList includes hidden windows and gives c, while
  // FrontWindow passes over it.
  WindowRef c = NewCWindow(nullptr, &r, PStr("c"), false, documentProc, kFirstWindowOfClass, true, 0);
  EXPECT_EQ(GetWindowList(), c);
  EXPECT_EQ(FrontWindow(), a) << "an invisible window is not the front window";
  EXPECT_FALSE(IsWindowVisible(c));
  EXPECT_TRUE(EmptyRgn(Vis(c)));
  EXPECT_EQ(TBCountWindows(), 3);
}

TEST_F(WindowsTest, UncoveredPartsJoinTheUpdateRegion) {
  WindowRef back = MakeWindow(R(100, 100, 400, 400));
  WindowRef front = MakeWindow(R(300, 200, 600, 500));
  // A new window starts with its content waiting to be drawn; clearing that leaves just the effect
  // of the move to be seen.
  TBClearUpdateRegion(back);
  TBClearUpdateRegion(front);
  MoveWindow(front, 800, 200, false);
  Region u = Update(back);
  // What the front window's structure covered in the back one (local coordinates).
  EXPECT_TRUE(Same(u, R(199, 80, 300, 300)));
  EXPECT_TRUE(EmptyRgn(Update(front))) << "the moved window keeps its pixels";
  InvalWindowRect(front, &(const Rect&)R(10, 10, 20, 20));
  ValidWindowRect(front, &(const Rect&)R(10, 10, 15, 20));
  EXPECT_TRUE(Same(Update(front), R(15, 10, 20, 20)));
  InvalWindowRect(front, &(const Rect&)R(250, 250, 900, 900));
  Region clipped = Update(front);
  Rect b;
  GetRegionBounds(clipped, &b);
  EXPECT_EQ(b.right, 300) << "the update region stays within the port";
}

TEST_F(WindowsTest, UpdateEventsAndBeginEndUpdate) {
  WindowRef w = MakeWindow(R(100, 100, 300, 300));
  EventRecord e;
  // The update event comes from the window's update region and not from the queue, so flushing
  // doesn't lose it.
  FlushEvents(everyEvent, 0);
  ASSERT_TRUE(TBNextEvent(updateMask, &e, 0)) << "a new window must be drawn";
  EXPECT_EQ(e.what, updateEvt);
  EXPECT_EQ(reinterpret_cast<WindowRef>(e.message), w);
  // BeginUpdate cuts the visible region down to the update region and empties the latter, which is
  // what stops further update events. EndUpdate puts the full visible region back.
  BeginUpdate(w);
  EXPECT_TRUE(Same(Vis(w), R(0, 0, 200, 200)));
  EXPECT_TRUE(EmptyRgn(Update(w)));
  EndUpdate(w);
  EXPECT_FALSE(TBNextEvent(updateMask, &e, 0));
  InvalWindowRect(w, &(const Rect&)R(5, 5, 10, 10));
  BeginUpdate(w);
  EXPECT_TRUE(Same(Vis(w), R(5, 5, 10, 10))) << "drawing is limited to what needs it";
  EndUpdate(w);
  EXPECT_TRUE(Same(Vis(w), R(0, 0, 200, 200)));
}

TEST_F(WindowsTest, ActivateEventsFollowTheFrontWindow) {
  WindowRef a = MakeWindow(R(100, 100, 200, 200));
  WindowRef b = MakeWindow(R(300, 100, 400, 200));
  // Drops the activate events left from creating the two windows, so that those checked below come
  // from SelectWindow.
  TBFlushEventQueue();
  SelectWindow(a);
  ExpectActivateEvent(b, false);
  ExpectActivateEvent(a, true);
  DisposeWindow(a);
  ExpectActivateEvent(b, true);  // no event names the disposed window
}

// ShowHide leaves the highlighting as it is (a window hidden and shown again around a
// change); HideWindow and ShowWindow move it to the front window.
TEST_F(WindowsTest, ShowHideActivatesNothing) {
  WindowRef a = MakeWindow(R(100, 100, 200, 200));
  WindowRef b = MakeWindow(R(300, 100, 400, 200));
  TBFlushEventQueue();
  EventRecord e;
  ShowHide(b, false);
  // Though hidden, b still counts as the active window and nothing passes to a, so showing b again
  // needs no activate event.
  EXPECT_TRUE(IsWindowHilited(b));
  EXPECT_FALSE(IsWindowHilited(a));
  ShowHide(b, true);
  EXPECT_FALSE(TBNextEvent(activMask, &e, 0)) << "activate event for " << e.message;
  EXPECT_TRUE(IsWindowHilited(b));

  HideWindow(b);
  ExpectActivateEvent(b, false);
  ExpectActivateEvent(a, true);
  EXPECT_TRUE(IsWindowHilited(a));
  ShowWindow(b);
  EXPECT_TRUE(IsWindowHilited(b));
  EXPECT_FALSE(IsWindowHilited(a));

  // Hidden and shown again around a move, a size and a zoom: still the active one.
  TBFlushEventQueue();
  // Changing the place and size of the hidden active window must not pass the highlighting on
  // either, although a is visible throughout and could take it.
  ShowHide(b, false);
  MoveWindow(b, 320, 120, false);
  SizeWindow(b, 150, 120, false);
  ZoomWindow(b, inZoomOut, false);
  ShowHide(b, true);
  EXPECT_FALSE(TBNextEvent(activMask, &e, 0)) << "activate event for " << e.message;
  EXPECT_TRUE(IsWindowHilited(b));
  EXPECT_FALSE(IsWindowHilited(a));
}

struct HitCase {
  const char* name;
  int h, v;  // relative to the content's top-left
  bool active;
  WindowPartCode part;
};

// WindowsTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class FindWindowTest : public WindowsTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(FindWindowTest, PartUnderThePoint) {
  const HitCase& c = GetParam();
  WindowRef w = MakeWindow(R(100, 100, 400, 300));
  // The newer window becomes the active one, and lies far enough off to leave w uncovered.
  if (!c.active) MakeWindow(R(1000, 800, 1100, 900));
  WindowRef found = nullptr;
  // The content is 300 x 200, so offset (295, 195) is 5 pixels inside its bottom-right corner.
  // Offset 301 is the shadow, past the frame at 300; the shadow begins below the top edge, so
  // (301, -20) belongs to the desk. In an inactive window the grow and close boxes count as plain
  // content and title bar.
  EXPECT_EQ(FindWindow(P(100 + c.h, 100 + c.v), &found), c.part);
  EXPECT_EQ(found, c.part == inDesk ? nullptr : w);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindWindowTest,
    ::testing::Values(HitCase{"Content", 150, 100, true, inContent},
                      HitCase{"GrowBox", 295, 195, true, inGrow},
                      HitCase{"GrowBoxOfInactiveWindow", 295, 195, false, inContent},
                      HitCase{"TitleBar", 150, -10, true, inDrag},
                      HitCase{"CloseBox", 12, -10, true, inGoAway},
                      HitCase{"CloseBoxOfInactiveWindow", 12, -10, false, inDrag},
                      HitCase{"ZoomBox", 285, -10, true, inZoomOut},
                      HitCase{"Frame", -1, 100, true, inDrag},
                      HitCase{"Shadow", 301, 150, true, inDrag},
                      HitCase{"ShadowCornerIsDesk", 301, -20, true, inDesk},
                      HitCase{"Desk", 500, 500, true, inDesk}),
    [](const ::testing::TestParamInfo<HitCase>& i) { return std::string(i.param.name); });

TEST_F(WindowsTest, ZoomBetweenUserAndStandardStates) {
  WindowRef w = MakeWindow(R(100, 100, 400, 300));
  HISize max{1000, 800};
  ASSERT_EQ(SetWindowResizeLimits(w, nullptr, &max), noErr);
  ZoomWindow(w, inZoomOut, false);
  Rect c;
  GetWindowBounds(w, kWindowContentRgn, &c);
  // The structure limit 1000 x 800 less the structure's 3 x 22, at the desktop's corner.
  EXPECT_EQ(c.right - c.left, 997);
  EXPECT_EQ(c.bottom - c.top, 778);
  // The structure begins 4 pixels in from the desktop's corner; its 1-pixel frame and 20-pixel
  // title bar put the content at (5, 24).
  EXPECT_EQ(c.left, 5);
  EXPECT_EQ(c.top, 24);
  EXPECT_EQ(FindWindow(P(c.right - 10, c.top - 10), nullptr), inZoomIn);
  ZoomWindow(w, inZoomIn, false);
  GetWindowBounds(w, kWindowContentRgn, &c);
  EXPECT_TRUE(EqualRect(&c, &(const Rect&)R(100, 100, 400, 300)));
  EXPECT_EQ(FindWindow(P(c.right - 10, c.top - 10), nullptr), inZoomOut);

  // A move by the user becomes the state to come back to.
  MoveWindow(w, 300, 200, false);
  ZoomWindow(w, inZoomOut, false);
  ZoomWindow(w, inZoomIn, false);
  GetWindowBounds(w, kWindowContentRgn, &c);
  EXPECT_TRUE(EqualRect(&c, &(const Rect&)R(300, 200, 600, 400)));
}

TEST_F(WindowsTest, StandardStateFitsTheDesktopWithoutLimits) {
  TBSetDesktopSize(800, 600);
  WindowRef w = MakeWindow(R(100, 100, 200, 200));
  Rect std;
  ASSERT_TRUE(GetWindowStandardState(w, &std));
  Rect s;
  ZoomWindow(w, inZoomOut, false);
  GetWindowBounds(w, kWindowStructureRgn, &s);
  // With no limits set the desktop decides, less a margin of 4 pixels on each side: 800 - 4 = 796
  // and 600 - 4 = 596.
  EXPECT_EQ(s.left, 4);
  EXPECT_EQ(s.top, 4);
  EXPECT_EQ(s.right, 796);
  EXPECT_EQ(s.bottom, 596);
}

struct GrowCase {
  const char* name;
  int dh, dv;  // the drag from the grow box
  // As GrowWindow returns it: the new height in the high word and the new width in the low one, or
  // 0 if the size didn't change.
  int32_t result;
};

class GrowWindowTest : public WindowsTest, public ::testing::WithParamInterface<GrowCase> {};

TEST_P(GrowWindowTest, ScriptedDrag) {
  const GrowCase& c = GetParam();
  WindowRef w = MakeWindow(R(100, 100, 500, 400));  // 400 x 300
  Point start = P(495, 395);
  script.Press(1000, start);
  // The place of release counts, not the way there: a drag back to the start must give 0 even
  // after this detour.
  script.MoveTo(1005, P(start.h + 37, start.v + 11));  // wander first
  script.MoveTo(1010, P(start.h + c.dh, start.v + c.dv));
  script.Release(1015);
  EventRecord down = TakeMouseDown();
  ASSERT_EQ(FindWindow(down.where, nullptr), inGrow);
  Rect limits = R(300, 200, 600, 500);  // width 300..600, height 200..500
  // The drag adds to 400 x 300: (50, 20) gives 450 x 320. (-300, -300) would give 100 x 0 and is
  // raised to 300 x 200, while (900, 900) is cut to 600 x 500. If one side changes, both are still
  // reported.
  EXPECT_EQ(GrowWindow(w, down.where, &limits), c.result);
  Rect content;
  GetWindowBounds(w, kWindowContentRgn, &content);
  EXPECT_EQ(content.right - content.left, 400) << "GrowWindow only measures";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GrowWindowTest,
    ::testing::Values(GrowCase{"BackWhereItStarted", 0, 0, 0},
                      GrowCase{"Larger", 50, 20, (320 << 16) | 450},
                      GrowCase{"ClampedToMaximum", 900, 900, (500 << 16) | 600},
                      GrowCase{"ClampedToMinimum", -300, -300, (200 << 16) | 300},
                      GrowCase{"OnlyTheHeightChanged", 0, 500, (500 << 16) | 400}),
    [](const ::testing::TestParamInfo<GrowCase>& i) { return std::string(i.param.name); });

TEST_F(WindowsTest, GrowWindowHonoursResizeLimits) {
  WindowRef w = MakeWindow(R(100, 100, 500, 400));
  HISize min{303, 222};  // structure sizes: content at least 300 x 200
  SetWindowResizeLimits(w, &min, nullptr);
  script.Press(1000, P(495, 395));
  script.MoveTo(1001, P(100, 100));
  script.Release(1002);
  EventRecord down = TakeMouseDown();
  // This rectangle would allow 10 x 10 and the drag asks for 5 x 5, but the window's own minimum
  // wins: 303 - 3 by 222 - 22.
  Rect loose = R(10, 10, 2000, 2000);
  EXPECT_EQ(GrowWindow(w, down.where, &loose), (200 << 16) | 300);
}

TEST_F(WindowsTest, DragWindowMovesAsTheUser) {
  WindowRef back = MakeWindow(R(100, 100, 300, 300));
  MakeWindow(R(500, 500, 700, 700));
  script.Press(1000, P(150, 90));
  script.MoveTo(1003, P(180, 130));
  script.Release(1004);
  EventRecord down = TakeMouseDown();
  ASSERT_EQ(FindWindow(down.where, nullptr), inDrag);
  // The pointer moves by (30, 40), so the content's corner goes from (100, 100) to (130, 140).
  DragWindow(back, down.where, nullptr);
  Rect c;
  GetWindowBounds(back, kWindowContentRgn, &c);
  EXPECT_EQ(c.left, 130);
  EXPECT_EQ(c.top, 140);
  EXPECT_EQ(FrontWindow(), back) << "dragging brings the window forward";
}

TEST_F(WindowsTest, TrackGoAwayInsideAndOutside) {
  WindowRef w = MakeWindow(R(100, 100, 300, 300));
  Point box = P(113, 90);
  script.Press(1000, box);
  // Leaving the box and coming back still counts, as the place of release decides.
  script.MoveTo(1001, P(200, 200));
  script.MoveTo(1002, box);
  script.Release(1003);
  EventRecord down = TakeMouseDown();
  ASSERT_EQ(FindWindow(down.where, nullptr), inGoAway);
  // TrackGoAway just reports the answer; w stays open and serves for the second try.
  EXPECT_TRUE(TrackGoAway(w, down.where));
  script.Press(1010, box);
  script.Release(1011, P(200, 200));
  // Sets the clock to the tick of the second press, so that the press is due when TakeMouseDown
  // looks for it.
  TBSetTicks(1010);
  down = TakeMouseDown();
  EXPECT_FALSE(TrackGoAway(w, down.where));
}

TEST_F(WindowsTest, FromWindResource) {
  // Wind takes top, left, bottom, right but R takes left, top, right, bottom, so the numbers swap
  // in pairs below.
  UseResources({Res('WIND', 128, Wind(50, 60, 250, 360, noGrowDocProc, true, true, "From resource", 77))});
  WindowRef w = GetNewCWindow(128, nullptr, kFirstWindowOfClass);
  ASSERT_NE(w, nullptr) << TBLastToolboxError();
  Rect c;
  GetWindowBounds(w, kWindowContentRgn, &c);
  EXPECT_TRUE(EqualRect(&c, &(const Rect&)R(60, 50, 360, 250)));
  Str255 title;
  GetWTitle(w, title);
  EXPECT_EQ(Text(title), "From resource");
  EXPECT_EQ(GetWRefCon(w), 77);
  EXPECT_TRUE(IsWindowVisible(w));
  // 5 pixels inside the corner, where the GrowBox case of FindWindowTest gets inGrow from a window
  // that has one.
  EXPECT_EQ(FindWindow(P(355, 245), nullptr), inContent) << "noGrowDocProc has no grow box";
  EXPECT_EQ(GetNewCWindow(129, nullptr, kFirstWindowOfClass), nullptr);
  EXPECT_NE(std::string(TBLastToolboxError()).find("'WIND' 129"), std::string::npos) << TBLastToolboxError();
}

TEST_F(WindowsTest, DisposeWindowDisposesItsControls) {
  WindowRef w = MakeWindow(R(100, 100, 300, 300));
  ControlRef c = NewControl(w, &(const Rect&)R(10, 10, 80, 30), PStr("OK"), true, 0, 0, 1, pushButProc, 0);
  ASSERT_EQ(GetControlOwner(c), w);
  DisposeWindow(w);
  // Both refs are stale by now; the calls must notice that and answer null.
  EXPECT_EQ(GetControlOwner(c), nullptr) << "the control went with its window";
  EXPECT_EQ(GetWindowPort(w), nullptr);
  EXPECT_EQ(TBCountWindows(), 0);
}

TEST_F(WindowsTest, CallsWithAStaleWindowAreHarmless) {
  WindowRef w = MakeWindow(R(100, 100, 300, 300));
  DisposeWindow(w);
  // Calls without a result just have to return, and those with a status must give
  // errInvalidWindowRef. FrontWindow at the end shows that ShowWindow brought nothing back.
  MoveWindow(w, 1, 1, true);
  SizeWindow(w, 10, 10, true);
  ShowWindow(w);
  DisposeWindow(w);
  Rect r;
  EXPECT_EQ(GetWindowBounds(w, kWindowContentRgn, &r), errInvalidWindowRef);
  EXPECT_EQ(InvalWindowRect(w, &r), errInvalidWindowRef);
  EXPECT_EQ(FrontWindow(), nullptr);
}

}  // namespace
}  // namespace tbtest
