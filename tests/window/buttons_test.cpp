// The window's icon buttons: which icon each shows, when it is dimmed (checked
// on the window's pixels against the icon drawn alone), the controls' state,
// tracking a pressed button, and DimRect itself.
#include <algorithm>
#include <string>
#include <toolbox/Controls.h>
#include <toolbox/Dialogs.h>
#include <toolbox/QDOffscreen.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/Windows.h>

#include "display/buttons.h"
#include "frame/verimo_extension.h"
#include "services/drawing.h"
#include "window_fixture.h"

namespace wintest {
namespace {

// The dimming colour, 0xBB in each channel. The tests use it as a floor: a dimmed pixel is
// expected to have no channel below it.
constexpr uint32_t kDim = 0xBBBBBB;

// Takes the larger value channel by channel, not of the whole number: Max(0x1188EE, 0xBBBBBB) is
// 0xBBBBEE. Bits above the low 24 are dropped from the result.
uint32_t Max(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int shift : {0, 8, 16}) r |= std::max((a >> shift) & 0xFF, (b >> shift) & 0xFF) << shift;
  return r;
}

// Each test changes the open window's record directly, makes the extension draw, then reads back
// two things: the host's record of drawn icons (Mark, then IconsSince) and the window's own pixels
// (ShowsIcon).
class ButtonsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Attach();
    local = Open();
    // A fatal failure here keeps the test body from running, so no test dereferences a null
    // handle.
    ASSERT_TRUE(local);
    window = (*local)->window;
    SetPortWindowPort(window);
  }

  // Drives the buttons through the extension's own message handling rather than by calling the
  // drawing code. The window's port is made current first.
  void Activate(bool active) {
    SetPortWindowPort(window);
    sdk::Block16 block{reinterpret_cast<Handle>(local), window, static_cast<uint8_t>(active ? 1 : 0)};
    Send(sdk::kMsgActivate, &block);
  }

  // The icon drawn alone on white by the host's own service.
  std::vector<uint32_t> Reference(int16_t icon) {
    // The icon goes to whatever port is current, so a scratch port is swapped in and the caller's
    // port is put back before returning.
    const Rect r = R(0, 0, 16, 16);
    GrafPtr saved;
    GetPort(&saved);
    GrafPtr port = TBNewOffscreenPort(&r);
    SetPort(port);
    // Must be paired with the EndResourceAccess below: DrawnAtTheirRectangles expects the access
    // depth to be back at 0.
    host().BeginResourceAccess(host().ExtensionId());
    using DrawIcon = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t);
    reinterpret_cast<DrawIcon>(host().Table()->entry[37])(icon, 0, 0, 16, 16, 0, 1, 0);
    host().EndResourceAccess(host().ExtensionId());
    std::vector<uint32_t> pixels;
    // Row by row, so the pixel at (h, v) is at index v * 16 + h, which ShowsIcon relies on.
    for (int v = 0; v < 16; ++v)
      for (int h = 0; h < 16; ++h) pixels.push_back(TBGetPixel(port, static_cast<int16_t>(h), static_cast<int16_t>(v)));
    SetPort(saved);
    TBDisposeOffscreenPort(port);
    return pixels;
  }

  // The button's inner pixels (inset by one) as the icon shows them, dimmed or not.
  ::testing::AssertionResult ShowsIcon(Rect rect, int16_t icon, bool dimmed) {
    // Compares the 14 x 14 pixels from 1 to 14 each way; the outer ring is left out. The reference
    // is always the undimmed icon, and dimming is applied to it here by Max.
    const std::vector<uint32_t> ref = Reference(icon);
    int differing = 0;
    for (int v = 1; v < 15; ++v) {
      for (int h = 1; h < 15; ++h) {
        const uint32_t want = dimmed ? Max(ref[v * 16 + h], kDim) : ref[v * 16 + h];
        const uint32_t got = TBGetPixel(GetWindowPort(window), static_cast<int16_t>(rect.left + h),
                                        static_cast<int16_t>(rect.top + v));
        if (got != want) ++differing;
      }
    }
    // Guards against an empty check: if no pixel had a channel below 0xBB, the dimmed and undimmed
    // icons would be equal and either expectation would pass.
    int dark = 0;  // pixels darker than the dimming colour: where dimming shows
    for (uint32_t p : ref) dark += Max(p, kDim) != p;
    if (dark == 0) return ::testing::AssertionFailure() << "icon " << icon << " has nothing dimming would change";
    if (differing) return ::testing::AssertionFailure() << differing << " pixels differ from icon " << icon
                                                        << (dimmed ? " dimmed" : "");
    return ::testing::AssertionSuccess();
  }

  // Gives the ids in drawing order, so callers check order and repeats as well as which icons were
  // drawn.
  std::vector<int32_t> IconsSince(uint64_t serial) {
    std::vector<int32_t> ids;
    for (const kymo::DrawnIcon& i : host().Component<kymo::DrawingRecord>().Icons())
      if (i.serial > serial) ids.push_back(i.iconId);
    return ids;
  }
  // The serial of the latest icon, to be taken just before the action under test. With an empty
  // record it is 0, and IconsSince then returns every icon whose serial is above 0.
  uint64_t Mark() {
    const auto& icons = host().Component<kymo::DrawingRecord>().Icons();
    return icons.empty() ? 0 : icons.back().serial;
  }

  // A handle, dereferenced afresh at each use because the record it leads to may move.
  LocalDataType** local = nullptr;
  WindowRef window = nullptr;
};

// The first fields are the state to set, the rest the expected play icon and which buttons are
// dimmed.
struct ButtonCase {
  const char* label;
  bool active;
  bool playing;
  int16_t dataStatus;
  int16_t zoom;
  int16_t playIcon;
  bool playDim, zoomInDim, zoomOutDim, loopDim;
};

// Zoom is tried at both limits and just inside the upper one: 32 dims only zoom in, 31 dims
// neither, 1 dims only zoom out. Being inactive dims all four, but the play icon still follows
// playing.
const ButtonCase kButtonCases[] = {
    {"data not read: play dimmed", true, false, kDataStale, 2, 2900, true, false, false, false},
    {"data valid, zoom 2", true, false, kDataValid, 2, 2900, false, false, false, false},
    {"error status dims play", true, false, kDataBlockNotJoined, 2, 2900, true, false, false, false},
    {"zoom 32: no zoom in", true, false, kDataValid, 32, 2900, false, true, false, false},
    {"zoom 31: zoom in", true, false, kDataValid, 31, 2900, false, false, false, false},
    {"zoom 1: no zoom out", true, false, kDataValid, 1, 2900, false, false, true, false},
    {"playing shows stop", true, true, kDataValid, 2, 2902, false, false, false, false},
    {"inactive: everything dimmed", false, false, kDataValid, 2, 2900, true, true, true, true},
    {"inactive while playing", false, true, kDataValid, 4, 2902, true, true, true, true},
};

TEST_F(ButtonsTest, StatesOfTheButtons) {
  for (const ButtonCase& c : kButtonCases) {
    SCOPED_TRACE(c.label);
    (*local)->playing = c.playing;
    (*local)->dataStatus = c.dataStatus;
    (*local)->zoom = c.zoom;
    const uint64_t mark = Mark();
    Activate(c.active);
    // Read before the ShowsIcon calls, which draw reference icons through the host themselves.
    const std::vector<int32_t> icons = IconsSince(mark);
    EXPECT_EQ(icons, (std::vector<int32_t>{c.playIcon, 2910, 2912, 2920}));
    // Copied out: drawing the reference icons is a host call, which may move the record.
    const LocalDataType d = **local;
    EXPECT_TRUE(ShowsIcon(d.playButtonRect, c.playIcon, c.playDim));
    EXPECT_TRUE(ShowsIcon(d.zoomInButtonRect, 2910, c.zoomInDim));
    EXPECT_TRUE(ShowsIcon(d.zoomOutButtonRect, 2912, c.zoomOutDim));
    EXPECT_TRUE(ShowsIcon(d.loopStyleButtonRect, 2920, c.loopDim));
    EXPECT_EQ(IsControlActive(d.settingsButton), c.active);
    EXPECT_EQ(IsControlActive(d.scrollBar), c.active);
  }
}

TEST_F(ButtonsTest, DrawnAtTheirRectangles) {
  (*local)->dataStatus = kDataValid;
  const uint64_t mark = Mark();
  Activate(true);
  std::vector<Rect> rects;
  for (const kymo::DrawnIcon& i : host().Component<kymo::DrawingRecord>().Icons())
    if (i.serial > mark) rects.push_back(i.bounds);
  // Fatal, because the lines below index four entries.
  ASSERT_EQ(rects.size(), 4u);
  const LocalDataType& d = **local;
  EXPECT_TRUE(SameRect(rects[0], d.playButtonRect));
  EXPECT_TRUE(SameRect(rects[1], d.zoomInButtonRect));
  EXPECT_TRUE(SameRect(rects[2], d.zoomOutButtonRect));
  EXPECT_TRUE(SameRect(rects[3], d.loopStyleButtonRect));
  // The extension's resources were current for each icon, and are no longer.
  EXPECT_EQ(host().ResourceAccessDepth(), 0u);
  // The clip is the whole port again.
  RgnHandle clip = NewRgn();
  GetClip(clip);
  Rect bounds;
  GetRegionBounds(clip, &bounds);
  EXPECT_TRUE(SameRect(bounds, R(0, 0, 600, 420)));
  DisposeRgn(clip);
}

TEST_F(ButtonsTest, AnotherWindowDrawsNothing) {
  const uint64_t mark = Mark();
  // Forgets the calls made while the window was opened, so the count below covers just these two
  // draws: one with another window, one with no record.
  host().ResetCallCounts();
  DrawWindowButtons(GetDialogWindow((*local)->settingsDialog), true, local, gExtension);
  DrawWindowButtons(window, true, nullptr, gExtension);
  EXPECT_TRUE(IconsSince(mark).empty());
  EXPECT_EQ(host().CallCount(128), 0u);
}

// ---- tracking ----

struct TrackCase {
  const char* label;
  std::vector<Point> moves;  // local; then the release where the mouse is
  bool inside;
  std::vector<int32_t> icons;
};

// The pressed icon is the id plus one. Going out and back gives 2911, 2910, 2911, then 2910 on
// release. Released outside, 2910 comes twice: once on leaving and once at the end.
TEST_F(ButtonsTest, TrackingOutAndBackIn) {
  const Rect r = (*local)->zoomInButtonRect;
  const Point in = P(r.left + 8, r.top + 8);
  const Point out = P(r.left - 40, r.top + 60);
  const TrackCase cases[] = {
      {"press and release", {}, true, {2911, 2910}},
      {"out and back in", {out, in}, true, {2911, 2910, 2911, 2910}},
      {"out and released outside", {out}, false, {2911, 2910, 2910}},
      {"moving inside redraws nothing", {P(in.h + 2, in.v + 1), P(in.h - 3, in.v)}, true, {2911, 2910}},
  };
  for (const TrackCase& c : cases) {
    SCOPED_TRACE(c.label);
    SetPortWindowPort(window);
    Point global = in;
    LocalToGlobal(&global);
    TBSetMouse(global, true);  // the press that started the click
    uint32_t tick = TickCount();
    // The whole gesture is queued before TrackIconButton is called, since the test cannot act
    // while it runs. With two moves they fall 3 and 6 ticks after the start and the release 9. The
    // point is a copy, so converting it leaves the case unchanged.
    for (Point p : c.moves) {
      LocalToGlobal(&p);
      input.MoveTo(tick += 3, p);
    }
    input.Release(tick += 3);
    const uint64_t mark = Mark();
    EXPECT_EQ(TrackIconButton(in, r, 2910, false, gExtension), c.inside);
    EXPECT_EQ(IconsSince(mark), c.icons);
    EXPECT_TRUE(ShowsIcon(r, 2910, false)) << "unpressed at the end";
  }
}

// The caller passes 2900 even while playing; the flag moves the pair up by two, giving 2903
// pressed and 2902 released.
TEST_F(ButtonsTest, TrackingThePlayButtonWhilePlaying) {
  const Rect r = (*local)->playButtonRect;
  const Point in = P(r.left + 5, r.top + 5);
  SetPortWindowPort(window);
  Point global = in;
  LocalToGlobal(&global);
  TBSetMouse(global, true);
  input.Release(TickCount() + 2);
  const uint64_t mark = Mark();
  EXPECT_TRUE(TrackIconButton(in, r, 2900, true, gExtension));
  EXPECT_EQ(IconsSince(mark), (std::vector<int32_t>{2903, 2902}));
}

// ---- DimRect ----

TEST_F(ButtonsTest, DimRectLightensTowardsTheDimColour) {
  // R takes left, top, right, bottom: this port is 6 wide and 4 high, and the dimmed part below
  // covers columns 1 to 4 of rows 1 and 2.
  const Rect bounds = R(0, 0, 6, 4);
  GrafPtr port = TBNewOffscreenPort(&bounds);
  SetPort(port);
  const RGBColor dark{0x1111, 0x8888, 0xEEEE};
  RGBForeColor(&dark);
  PaintRect(&bounds);
  const RGBColor red{0xFFFF, 0, 0};
  // Set to a colour other than the painted one, so that the check at the end can tell whether
  // DimRect put it back.
  RGBForeColor(&red);
  DimRect(R(1, 1, 5, 3));
  for (int v = 0; v < 4; ++v) {
    for (int h = 0; h < 6; ++h) {
      const bool inside = h >= 1 && h < 5 && v >= 1 && v < 3;
      // Inside, 0x11 and 0x88 rise to 0xBB while 0xEE stays, giving 0xBBBBEE. Outside, the paint
      // must be untouched, which also catches a rectangle that is off by one.
      EXPECT_EQ(TBGetPixel(port, static_cast<int16_t>(h), static_cast<int16_t>(v)),
                inside ? Max(0x1188EE, kDim) : 0x1188EEu)
          << h << "," << v;
    }
  }
  RGBColor fore;
  GetForeColor(&fore);
  EXPECT_EQ(fore.red, 0xFFFF) << "the foreground colour is restored";
  EXPECT_EQ(fore.green, 0);
  EXPECT_EQ(GetPortPenMode(port), patCopy) << "pen normal";
  TBDisposeOffscreenPort(port);
}

}  // namespace
}  // namespace wintest
