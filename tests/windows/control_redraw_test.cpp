// A new scroll bar value redraws only the thumb's old and new places: the window then
// holds exactly the pixels of a whole redraw; nothing is drawn when the thumb keeps its
// place; an observed port, a resized port or a bar that was never drawn gets the whole
// control drawn again.
#include "tb_fixture.h"

#include "quickdraw/qd_internal.h"

#include <array>

namespace tbtest {
namespace {

class ControlRedrawTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    window = MakeWindow(R(100, 100, 500, 400));
    SetPortWindowPort(window);
  }
  std::vector<uint32_t> Pixels() const {
    int32_t w = 0, h = 0, row = 0;
    const uint32_t* px = TBGetPortPixels(GetWindowPort(window), &w, &h, &row);
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < h; ++y) out.insert(out.end(), px + size_t(y) * row, px + size_t(y) * row + w);
    return out;
  }
  // A pixel the bar's drawing covers, set to a colour the bar never uses.
  void Mark(Point p) {
    int32_t w = 0, h = 0, row = 0;
    uint32_t* px = TBGetPortPixels(GetWindowPort(window), &w, &h, &row);
    px[size_t(p.v) * row + p.h] = kMarker;
  }
  uint32_t At(Point p) const { return TBGetPixel(GetWindowPort(window), p.h, p.v); }

  static constexpr uint32_t kMarker = 0x123456;
  WindowRef window = nullptr;
};

struct MoveCase {
  const char* name;
  bool horizontal;
  int16_t maximum;
  int16_t from, to;
};

class ScrollMoveTest : public ControlRedrawTest, public ::testing::WithParamInterface<MoveCase> {};

// 216 x 16 pixels: arrows of 16, a 16-pixel thumb moving over 170 pixels.
TEST_P(ScrollMoveTest, ThePixelsOfAWholeRedraw) {
  const MoveCase& m = GetParam();
  const Rect r = m.horizontal ? R(20, 200, 236, 216) : R(300, 20, 316, 236);
  ControlRef bar = NewControl(window, &r, PStr(""), true, m.from, 0, m.maximum, scrollBarProc, 0);
  SetControlValue(bar, m.to);
  const auto moved = Pixels();
  Draw1Control(bar);
  EXPECT_EQ(moved, Pixels());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollMoveTest,
    ::testing::Values(MoveCase{"OnePixel", true, 170, 80, 81}, MoveCase{"OverlappingThumbs", true, 100, 40, 45},
                      MoveCase{"FarApart", true, 100, 10, 90}, MoveCase{"ToTheMinimum", true, 100, 50, 0},
                      MoveCase{"FromTheMinimum", true, 100, 0, 3}, MoveCase{"ToTheMaximum", true, 100, 50, 100},
                      MoveCase{"AcrossTheWholeBar", true, 100, 0, 100},
                      MoveCase{"SameThumbPlace", true, 1000, 500, 501},
                      MoveCase{"VerticalOnePixel", false, 170, 80, 81}, MoveCase{"VerticalFarApart", false, 100, 90, 5},
                      MoveCase{"VerticalToTheMaximum", false, 100, 20, 100}),
    [](const ::testing::TestParamInfo<MoveCase>& i) { return std::string(i.param.name); });

TEST_F(ControlRedrawTest, OnlyTheThumbsOldAndNewPlacesAreDrawn) {
  Rect r = R(20, 200, 236, 216);
  ControlRef bar = NewControl(window, &r, PStr(""), true, 100, 0, 1000, scrollBarProc, 0);
  // Thumb at 35 + value * 170 / 1000, rounded: 52..68 at 100, 188..204 at 900 and at 901.
  const Point track = P(120, 208), oldThumb = P(60, 208), arrow = P(25, 208);
  Mark(track);
  Mark(arrow);
  SetControlValue(bar, 900);
  EXPECT_EQ(At(track), kMarker) << "the track between is left as it is";
  EXPECT_EQ(At(arrow), kMarker) << "so are the arrows";
  EXPECT_NE(At(oldThumb), kMarker);
  EXPECT_EQ(At(oldThumb), At(P(60, 203))) << "the old place shows the track again";
  Mark(P(196, 208));
  SetControlValue(bar, 901);
  EXPECT_EQ(At(P(196, 208)), kMarker) << "a thumb that keeps its place is not drawn again";
  Draw1Control(bar);
  EXPECT_NE(At(track), kMarker) << "a whole redraw covers everything";
}

// A port observer (or a picture being recorded) sees the whole control drawn, as Draw1Control draws it.
struct ShapeLog : QDListener {
  // verb, rectangle and colour of each rectangle drawn
  std::vector<std::array<int, 6>> shapes;
  void OnRect(GrafPort* p, QDVerb verb, const Rect& r) override {
    shapes.push_back({int(verb), r.top, r.left, r.bottom, r.right, int(QDPixel(p->rgbFgColor))});
  }
};

TEST_F(ControlRedrawTest, AnObservedPortSeesTheWholeControl) {
  Rect r = R(20, 200, 236, 216);
  ControlRef bar = NewControl(window, &r, PStr(""), true, 10, 0, 100, scrollBarProc, 0);
  GrafPort* port = QDValidPort(GetWindowPort(window));
  ShapeLog byValue, whole;
  QDAddObserver(port, &byValue);
  SetControlValue(bar, 60);
  QDRemoveObserver(port, &byValue);
  QDAddObserver(port, &whole);
  Draw1Control(bar);
  QDRemoveObserver(port, &whole);
  ASSERT_FALSE(whole.shapes.empty());
  EXPECT_EQ(byValue.shapes, whole.shapes);
}

TEST_F(ControlRedrawTest, AResizedPortGetsTheWholeControl) {
  Rect r = R(20, 200, 236, 216);
  ControlRef bar = NewControl(window, &r, PStr(""), true, 10, 0, 100, scrollBarProc, 0);
  SizeWindow(window, 420, 320, false);
  SetPortWindowPort(window);
  Mark(P(120, 208));
  SetControlValue(bar, 90);
  EXPECT_NE(At(P(120, 208)), kMarker) << "the new buffer's content is not the bar's";
  const auto moved = Pixels();
  Draw1Control(bar);
  EXPECT_EQ(moved, Pixels());
}

TEST_F(ControlRedrawTest, AHiddenBarDrawsNothingAndIsDrawnWholeWhenShown) {
  Rect r = R(20, 200, 236, 216);
  ControlRef bar = NewControl(window, &r, PStr(""), true, 10, 0, 100, scrollBarProc, 0);
  HideControl(bar);
  Mark(P(60, 208));
  Mark(P(120, 208));
  SetControlValue(bar, 80);
  EXPECT_EQ(At(P(60, 208)), kMarker) << "a hidden bar draws nothing";
  ShowControl(bar);
  EXPECT_NE(At(P(60, 208)), kMarker);
  EXPECT_NE(At(P(120, 208)), kMarker);
  const auto shown = Pixels();
  Draw1Control(bar);
  EXPECT_EQ(shown, Pixels());
}

// A window not shown (a dialog built before it is needed) or a control outside the clip
// has nothing of the control to show: its drawing is left out, the port's memory is not
// even filled, and nothing else of the port changes. Shown, every control is drawn as in
// a window that was visible all along; an observed port still sees every primitive.
TEST_F(ControlRedrawTest, ControlsOfAHiddenWindowAreDrawnWhenItShows) {
  const Rect button = R(20, 20, 120, 40), box = R(20, 60, 160, 78), bar = R(20, 200, 236, 216);
  auto makeControls = [&](WindowRef w) {
    NewControl(w, &button, PStr("Settings..."), true, 0, 0, 1, pushButProc, 0);
    NewControl(w, &box, PStr("A check box with a title"), true, 1, 0, 1, checkBoxProc, 0);
    return NewControl(w, &bar, PStr(""), true, 10, 0, 100, scrollBarProc, 0);
  };
  auto contentPixels = [](WindowRef w) {
    int32_t width = 0, height = 0, row = 0;
    const uint32_t* px = TBGetPortPixels(GetWindowPort(w), &width, &height, &row);
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < height; ++y) out.insert(out.end(), px + size_t(y) * row, px + size_t(y) * row + width);
    return out;
  };

  SetControlValue(makeControls(window), 60);
  const auto visibleAllAlong = contentPixels(window);

  WindowRef hidden = MakeWindow(R(100, 100, 500, 400), zoomDocProc, false);
  SetPortWindowPort(hidden);
  GrafPort* port = QDValidPort(GetWindowPort(hidden));
  PenState penBefore;
  GetPenState(&penBefore);
  SetControlValue(makeControls(hidden), 60);
  DrawControls(hidden);
  EXPECT_TRUE(port->pixels.Unfilled(nullptr)) << "nothing was drawn into the hidden window's port";
  PenState penAfter;
  GetPenState(&penAfter);
  EXPECT_EQ(penAfter.pnLoc.h, penBefore.pnLoc.h);
  EXPECT_EQ(penAfter.pnLoc.v, penBefore.pnLoc.v);

  // An observer of the hidden port sees the control's shapes as on a shown port.
  ShapeLog onHidden, onShown;
  QDAddObserver(port, &onHidden);
  DrawControls(hidden);
  QDRemoveObserver(port, &onHidden);
  GrafPort* shownPort = QDValidPort(GetWindowPort(window));
  QDAddObserver(shownPort, &onShown);
  DrawControls(window);
  QDRemoveObserver(shownPort, &onShown);
  ASSERT_FALSE(onShown.shapes.empty());
  EXPECT_EQ(onHidden.shapes, onShown.shapes);

  HideWindow(window);  // the two windows in the same place: only the one shown is drawn
  ShowWindow(hidden);
  BeginUpdate(hidden);
  EraseRect(&port->portRect);
  DrawControls(hidden);
  EndUpdate(hidden);
  EXPECT_EQ(contentPixels(hidden), visibleAllAlong);
}

TEST_F(ControlRedrawTest, AControlOutsideTheClipLeavesThePortAsItWas) {
  Rect r = R(20, 200, 236, 216);
  ControlRef bar = NewControl(window, &r, PStr(""), true, 10, 0, 100, scrollBarProc, 0);
  Mark(P(60, 208));
  Mark(P(120, 208));
  const Rect elsewhere = R(300, 10, 400, 100);
  ClipRect(&elsewhere);
  SetControlValue(bar, 80);
  Draw1Control(bar);
  EXPECT_EQ(At(P(60, 208)), kMarker);
  EXPECT_EQ(At(P(120, 208)), kMarker);
  GrafPort* port = QDValidPort(GetWindowPort(window));
  EXPECT_EQ(port->clipRgn.bbox.left, 300) << "the clip is the caller's still";
  // Clipped in again, the next change draws the whole bar: nothing of it was known.
  const Rect all = R(-32000, -32000, 32000, 32000);
  ClipRect(&all);
  SetControlValue(bar, 20);
  EXPECT_NE(At(P(120, 208)), kMarker);
  const auto moved = Pixels();
  Draw1Control(bar);
  EXPECT_EQ(moved, Pixels());
}

}  // namespace
}  // namespace tbtest
