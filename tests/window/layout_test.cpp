// Window geometry and window events: the layout after size changes, the
// bounds-changed handler, the stored-rectangle helper, grow and zoom issuing
// their commands, which windows are ours, activation and menu preparation.
#include <cstring>
#include <toolbox/Controls.h>
#include <toolbox/Dialogs.h>
#include <toolbox/Windows.h>

#include "services/menus.h"
#include "services/windows.h"
#include "shell/window_loop.h"
#include "window/window.h"
#include "window_fixture.h"

namespace wintest {
namespace {

// Opens one window per test and drives it through resizes, moves, hides, grow drags, zooms,
// activation and menu preparation, then checks the record behind it, the host's call counts and
// the commands issued. Some steps act on the window directly through the toolbox, others send a
// message block as the host would. Grow and zoom take the long way round: they issue a command,
// the host hands it back as an execute message, and that execution resizes the window, after which
// the layout is checked. Several tests clear the logs or counters just before the step under test,
// so that earlier traffic is not counted.
const Rect kScratchRect = R(0, 0, 40, 30);
const Rect kOtherRect = R(700, 100, 1000, 300);

// Opens the window before the test body runs. The tests reach the record through the handle, and
// use the window pointer copied from it for toolbox calls.
class LayoutTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Attach();
    local = Open();
    // A fatal failure in SetUp makes the framework skip the test body, so the tests may use local
    // and window without checking them again.
    ASSERT_TRUE(local);
    window = (*local)->window;
  }
  LocalDataType** local = nullptr;
  WindowRef window = nullptr;
};

// One content size and the rectangles expected for it, in the window's own coordinates. At 300
// wide the plot ends at 300 - 15 = 285, and the scroll bar starts at 85, one pixel inside the play
// button that ends at 86.
struct LayoutCase {
  int width, height;
  Rect plot, play, scrollBar, zoomIn, zoomOut, loopStyle;
};

// The bottom strip: settings button (70 wide, moved to x = -1), play button,
// scroll bar to one pixel into the 15-pixel grow-box square; the right-hand
// column: zoom in, zoom out (overlapping by one), loop style two pixels lower.
const LayoutCase kLayouts[] = {
    {300, 200, R(0, 0, 285, 185), R(70, 185, 86, 201), R(85, 185, 286, 201), R(285, -1, 301, 15),
     R(285, 14, 301, 30), R(285, 32, 301, 48)},
    {640, 480, R(0, 0, 625, 465), R(70, 465, 86, 481), R(85, 465, 626, 481), R(625, -1, 641, 15),
     R(625, 14, 641, 30), R(625, 32, 641, 48)},
    {2000, 1100, R(0, 0, 1985, 1085), R(70, 1085, 86, 1101), R(85, 1085, 1986, 1101), R(1985, -1, 2001, 15),
     R(1985, 14, 2001, 30), R(1985, 32, 2001, 48)},
};

// The sizes differ from one another and from the opening 600 x 420, so each pass is a real change
// of size.
TEST_F(LayoutTest, SizeChangesAreLaidOutByTheHandler) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // Emptied first, so the region read below comes from this resize and not from opening the
    // window or an earlier pass.
    TBClearUpdateRegion(window);
    // The last argument asks the toolbox not to add the uncovered area to the update region
    // itself, which leaves the full redraw to the handler.
    SizeWindow(window, static_cast<int16_t>(c.width), static_cast<int16_t>(c.height), false);
    // Taken after the resize, so the reference points at the record where it lies once the handler
    // has run.
    const LocalDataType& d = **local;
    EXPECT_TRUE(SameRect(d.plotRect, c.plot));
    EXPECT_EQ(d.plotRect.right - d.plotRect.left, c.width - 15);
    EXPECT_EQ(d.plotRect.bottom - d.plotRect.top, c.height - 15);
    EXPECT_TRUE(SameRect(d.playButtonRect, c.play));
    Rect bar;
    GetControlBounds(d.scrollBar, &bar);
    EXPECT_TRUE(SameRect(bar, c.scrollBar));
    EXPECT_EQ(bar.right, c.width - 15 + 1) << "one pixel into the grow-box square";
    EXPECT_TRUE(SameRect(d.zoomInButtonRect, c.zoomIn));
    EXPECT_TRUE(SameRect(d.zoomOutButtonRect, c.zoomOut));
    EXPECT_TRUE(SameRect(d.loopStyleButtonRect, c.loopStyle));
    // The whole window is to be drawn again.
    RgnHandle update = NewRgn();
    TBGetUpdateRegion(window, update);
    Rect port;
    GetWindowPortBounds(window, &port);
    RgnHandle whole = NewRgn();
    RectRgn(whole, &port);
    // Compares the exact shapes: invalidating just the newly uncovered strip would fail here.
    EXPECT_TRUE(EqualRgn(update, whole));
    DisposeRgn(update);
    DisposeRgn(whole);
  }
}

// Plants a rectangle that no layout would produce and checks that a move leaves it alone. The
// resize at the end shows that the handler does run, so the first result cannot come from a
// handler that is not installed.
TEST_F(LayoutTest, MovingOnlyCausesNoLayout) {
  (*local)->plotRect = R(1, 2, 3, 4);  // a layout would overwrite it
  Rect content;
  GetWindowBounds(window, kWindowContentRgn, &content);
  MoveWindow(window, static_cast<int16_t>(content.left + 25), static_cast<int16_t>(content.top + 10), false);
  Rect moved;
  GetWindowBounds(window, kWindowContentRgn, &moved);
  ASSERT_EQ(moved.left, content.left + 25) << "the window did move";
  EXPECT_TRUE(SameRect((*local)->plotRect, R(1, 2, 3, 4)));
  // 400 - 15 = 385 and 300 - 15 = 285.
  SizeWindow(window, 400, 300, false);
  EXPECT_TRUE(SameRect((*local)->plotRect, R(0, 0, 385, 285))) << "a size change does";
}

// With position and size already right, neither a move nor a resize is needed, so call 173 is
// counted once, for the report. The window is hidden first so that showing it is a real change.
TEST_F(LayoutTest, ApplyWindowRectWithTheCurrentRectangle) {
  HideWindow(window);
  const Rect current = GetGlobalContentRect(window);
  // Drops the calls made while opening, which would otherwise spoil the exact counts below.
  host().ResetCallCounts();
  ApplyWindowRect(window, true, current);
  EXPECT_EQ(host().CallCount(173), 1u) << "the position is still reported (HostMoveWindow)";
  EXPECT_EQ(host().CallCount(143), 0u) << "no HostSizeWindow";
  EXPECT_EQ(host().CallCount(140), 0u) << "no HostHideWindow";
  EXPECT_EQ(host().CallCount(141), 1u) << "HostShowWindow";
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(SameRect(GetGlobalContentRect(window), current));
}

TEST_F(LayoutTest, ApplyWindowRectMovesSizesAndHides) {
  // Differs from the opening rectangle in both corner and size (500 x 320 against 600 x 420), so
  // both the move and the resize have to happen. The plot then becomes 500 - 15 = 485 by 320 - 15
  // = 305.
  const Rect target = R(200, 150, 200 + 500, 150 + 320);
  host().ResetCallCounts();
  ApplyWindowRect(window, false, target);
  EXPECT_EQ(host().CallCount(140), 1u);
  EXPECT_EQ(host().CallCount(143), 1u);
  EXPECT_EQ(host().CallCount(173), 2u) << "the move, then the position report";
  EXPECT_EQ(host().CallCount(141), 0u);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_TRUE(SameRect(GetGlobalContentRect(window), target));
  EXPECT_TRUE(SameRect((*local)->plotRect, R(0, 0, 485, 305))) << "laid out by the handler";
}

// Makes a foreign port current before the call, so a helper that left the window's port set would
// be noticed. The expected rectangle is the opening corner 40, 60 plus 600 x 420.
TEST_F(LayoutTest, GlobalContentRectRestoresThePort) {
  GrafPtr other = TBNewOffscreenPort(&kScratchRect);
  SetPort(other);
  const Rect r = GetGlobalContentRect(window);
  GrafPtr now = nullptr;
  GetPort(&now);
  EXPECT_EQ(now, other);
  EXPECT_TRUE(SameRect(r, R(40, 60, 640, 480)));
  TBDisposeOffscreenPort(other);
}

TEST_F(LayoutTest, PortHelpers) {
  GrafPtr saved;
  GetPort(&saved);
  // The checks up to the matching SetPort(saved) run with this window's port current.
  SetPortWindowPort(window);
  TBClearUpdateRegion(window);
  InvalidateWholeWindow(window);
  // Comes after the valid call, so the region read below also shows that the null call did not
  // disturb it.
  InvalidateWholeWindow(nullptr);  // ignored
  RgnHandle update = NewRgn();
  TBGetUpdateRegion(window, update);
  Rect bounds;
  GetRegionBounds(update, &bounds);
  EXPECT_TRUE(SameRect(bounds, R(0, 0, 600, 420)));
  DisposeRgn(update);

  // Narrows the clip to 40 x 30 first; otherwise a ClipToPortBounds that did nothing could pass.
  ClipRect(&kScratchRect);
  ClipToPortBounds(window);
  RgnHandle clip = NewRgn();
  GetClip(clip);
  GetRegionBounds(clip, &bounds);
  EXPECT_TRUE(SameRect(bounds, R(0, 0, 600, 420)));
  DisposeRgn(clip);

  EXPECT_TRUE(IsPortVisible(window));
  HideWindow(window);
  EXPECT_FALSE(IsPortVisible(window));
  SetPort(saved);

  ControlActionUPP action = NewControlActionUPP([](ControlRef, ControlPartCode) {});
  // Counted after the procedure is made, so disposing of it must bring the number down by exactly
  // one. The helper takes the variable's address because it also sets it to null.
  const int32_t procedures = TBLiveUPPCount();
  DisposeActionProc(&action);
  EXPECT_EQ(action, nullptr);
  EXPECT_EQ(TBLiveUPPCount(), procedures - 1);
}

// ---- grow and zoom: commands, not changes ----

TEST_F(LayoutTest, GrowIssuesTheNewSize) {
  kymo::WindowLoop loop(host());
  loop.Run();  // the first activation issues its own command
  // A mouse drag from the grow box, whether it should issue a command, and the content size that
  // command should carry.
  struct Drag {
    int dh, dv;
    bool issues;
    int width, height;
  };
  // Worked from 600 x 420: 600 + 50 = 650 and 420 + 30 = 450. The last drag would give 100 x 20,
  // which is below the minimum, so 300 x 200 is issued instead.
  const Drag drags[] = {
      {0, 0, false, 0, 0},           // released where it started
      {50, 30, true, 650, 450},      // larger
      {-500, -400, true, 300, 200},  // held at the minimum content size
  };
  for (const Drag& d : drags) {
    SCOPED_TRACE(std::to_string(d.dh) + ", " + std::to_string(d.dv));
    // Undoes the size left by the previous drag. The expected sizes and the old layout of 585 x
    // 405 checked below both start from 600 x 420.
    SizeWindow(window, 600, 420, false);
    Rect content;
    GetWindowBounds(window, kWindowContentRgn, &content);
    // Seven pixels in from the corner, well inside the 15-pixel grow square, in global
    // coordinates.
    const Point grow = P(content.right - 7, content.bottom - 7);
    ClearIssued();
    ClearSent();
    const uint32_t tick = TickCount();
    // Press, move and release are queued with rising ticks before the loop runs, because the drag
    // is tracked from start to finish inside loop.Run().
    input.Press(tick + 2, grow);
    input.MoveTo(tick + 4, P(grow.h + d.dh, grow.v + d.dv));
    input.Release(tick + 6);
    loop.Run();
    const std::vector<IssuedCommand> issued = Issued();
    std::vector<SentMessage> executed;
    // The loop can deliver other messages too, so the execute messages are picked out before
    // counting.
    for (const SentMessage& m : Sent())
      if (m.message == sdk::kMsgExecuteCommand) executed.push_back(m);
    ASSERT_EQ(issued.size(), d.issues ? 1u : 0u);
    // A command that was issued but not handed back, or executed twice, fails here.
    ASSERT_EQ(executed.size(), issued.size());
    const Rect now = GetGlobalContentRect(window);
    if (!d.issues) {
      EXPECT_TRUE(SameRect(now, content)) << "nothing changed";
      continue;
    }
    EXPECT_EQ(issued[0].service, 10) << "pair form";
    EXPECT_EQ(issued[0].selector, Selector(11));
    EXPECT_EQ(issued[0].subCode, 0);
    EXPECT_EQ(issued[0].a, d.width);
    EXPECT_EQ(issued[0].b, d.height);
    // The grow itself changed nothing: the command came back to the old layout,
    // and its execution sized the window, which the handler laid out again.
    EXPECT_TRUE(SameRect(executed[0].plotAtEntry, R(0, 0, 585, 405)));
    EXPECT_EQ(now.right - now.left, d.width);
    EXPECT_EQ(now.bottom - now.top, d.height);
    EXPECT_TRUE(SameRect((*local)->plotRect, R(0, 0, d.width - 15, d.height - 15)));
  }
}

// Sends the zoom message directly, without a click. The plot is noted beforehand and compared with
// the one recorded when the command arrives, which shows that the resize belongs to the command's
// execution.
TEST_F(LayoutTest, ZoomIssuesTheZoomCommand) {
  // The order matters: the checks after the loop look at the size left by the pass with 0.
  for (uint8_t zoomIn : {1, 0}) {
    ClearIssued();
    ClearSent();
    const Rect plot = (*local)->plotRect;
    sdk::Block13 block{reinterpret_cast<Handle>(local), window, zoomIn};
    Send(sdk::kMsgZoom, &block);
    const std::vector<IssuedCommand> issued = Issued();
    ASSERT_EQ(issued.size(), 1u);
    EXPECT_EQ(issued[0].service, 16) << "flag form";
    EXPECT_EQ(issued[0].selector, Selector(12));
    EXPECT_EQ(issued[0].subCode, 0);
    EXPECT_EQ(issued[0].a, zoomIn);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u) << "message 13, then the command handed back";
    EXPECT_EQ(sent[1].message, sdk::kMsgExecuteCommand);
    EXPECT_TRUE(SameRect(sent[1].plotAtEntry, plot)) << "not zoomed by the zoom message itself";
  }
  // Zooming out went to the standard state, and the layout followed.
  Rect port;
  GetWindowPortBounds(window, &port);
  EXPECT_GT(port.right, 600);
  EXPECT_TRUE(SameRect((*local)->plotRect, R(0, 0, port.right - 15, port.bottom - 15)));
}

// ---- which windows are ours ----

TEST_F(LayoutTest, OwnsWindow) {
  // The title is a Pascal string, so the leading \x05 is the length of "Other".
  WindowRef other = NewCWindow(nullptr, &kOtherRect, reinterpret_cast<ConstStr255Param>("\x05Other"), true,
                               documentProc, kFirstWindowOfClass, false, 0);
  ASSERT_TRUE(other);
  WindowRef dialogWindow = GetDialogWindow((*local)->settingsDialog);
  ASSERT_FALSE(IsWindowVisible(dialogWindow)) << "the dialog is hidden";
  // A record and window to ask about, and the answer expected as the message's result.
  struct Case {
    Handle local;
    WindowRef window;
    int32_t owns;
  };
  // The settings dialog counts as ours even while hidden. A null window or a null record gives 0.
  const Case cases[] = {
      {reinterpret_cast<Handle>(local), window, 1},
      {reinterpret_cast<Handle>(local), dialogWindow, 1},
      {reinterpret_cast<Handle>(local), other, 0},
      {reinterpret_cast<Handle>(local), nullptr, 0},
      {nullptr, window, 0},
  };
  for (const Case& c : cases) {
    sdk::BlockWindow block{c.local, c.window};
    EXPECT_EQ(Send(sdk::kMsgOwnsWindow, &block), c.owns);
  }
  DisposeWindow(other);
}

// ---- menu preparation ----

TEST_F(LayoutTest, PrepareMenusForAnotherWindow) {
  // Created behind our window so that ours stays in front, which the first half of the test relies
  // on.
  WindowRef other = NewCWindow(nullptr, &kOtherRect, reinterpret_cast<ConstStr255Param>("\x05Other"), true,
                               documentProc, window, false, 0);  // behind ours
  ASSERT_TRUE(other);
  ASSERT_EQ(FrontNonFloatingWindow(), window);
  // Kept as a reference, so the mark is read again after each message.
  const kymo::MenuCommandEntry& entry = host().Component<kymo::MenuCommands>().Entries().at(0);

  sdk::MenuItemRecord record;
  // Filled with a pattern that makes a stray write visible, byte by byte.
  std::memset(&record, 0xAB, sizeof record);
  sdk::Block19 block{reinterpret_cast<Handle>(local), other, 0, &record};
  Send(sdk::kMsgPrepareMenus, &block);
  sdk::MenuItemRecord untouched;
  std::memset(&untouched, 0xAB, sizeof untouched);
  EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0) << "the record is not ours to fill";
  EXPECT_TRUE(entry.front) << "but the front mark is updated";

  // The two roles are swapped: the message now names our window while the other one is in front,
  // so the record is filled but the front mark goes off.
  SelectWindow(other);
  block.window = window;
  Send(sdk::kMsgPrepareMenus, &block);
  EXPECT_FALSE(entry.front);
  EXPECT_EQ(record.enabled1, 0) << "data not read yet";
  EXPECT_EQ(record.enabled2, 0);
  EXPECT_EQ(Str(record.text1), "Copy Axis Picture\xE2\x80\xA6");
  EXPECT_EQ(Str(record.text2), "Make Axis Snapshot");
  EXPECT_EQ(record.host0[0], 0xAB) << "nothing else of the record is touched";
  EXPECT_EQ(record.host1[1], 0xAB);

  (*local)->dataStatus = kDataValid;
  // Same block and record as before; just the data status changed, and that alone turns both items
  // on.
  Send(sdk::kMsgPrepareMenus, &block);
  EXPECT_EQ(record.enabled1, 1);
  EXPECT_EQ(record.enabled2, 1);
  DisposeWindow(other);
}

// ---- activation ----

TEST_F(LayoutTest, ActivationShowsTheWindowOnceAndTellsTheHost) {
  // One activation message and the number of commands it should issue.
  struct Step {
    uint8_t activating;
    size_t issued;  // command 0 with true
  };
  // Deactivation clears windowActive, so the next activation asks again.
  const Step steps[] = {{1, 1}, {1, 0}, {0, 0}, {1, 1}};
  // Grows by one on every step, repeats and deactivation included: the host is told each time,
  // while the command depends on windowActive.
  size_t notes = 0;
  for (const Step& s : steps) {
    ClearIssued();
    SetPortWindowPort(window);
    sdk::Block16 block{reinterpret_cast<Handle>(local), window, s.activating};
    Send(sdk::kMsgActivate, &block);
    const auto issued = Issued();
    ASSERT_EQ(issued.size(), s.issued);
    if (s.issued) {
      EXPECT_EQ(issued[0].service, 16);
      EXPECT_EQ(issued[0].selector, Selector(0));
      EXPECT_EQ(issued[0].a, 1);
    }
    EXPECT_EQ((*local)->windowActive, s.activating);
    const auto& activations = host().Component<kymo::WindowRegistry>().Activations();
    ASSERT_EQ(activations.size(), ++notes);
    EXPECT_EQ(activations.back().window, window);
    EXPECT_EQ(activations.back().active, s.activating != 0);
  }
}

class QuietActivationTest : public LayoutTest {
 protected:
  // Set in the constructor because SetUp, which attaches and opens the window, runs after it.
  QuietActivationTest() { options.showOnFirstActivate = 0; }
};

// Leaving out the command does not leave out the activation: windowActive is still set.
TEST_F(QuietActivationTest, NoShowCommandWhenTheHostDoesNotAsk) {
  SetPortWindowPort(window);
  sdk::Block16 block{reinterpret_cast<Handle>(local), window, 1};
  Send(sdk::kMsgActivate, &block);
  EXPECT_TRUE(Issued().empty());
  EXPECT_TRUE((*local)->windowActive);
}

// The dialog passes the ownership test above, yet activating it must not touch the analysis
// window's state.
TEST_F(LayoutTest, ActivationOfAnotherWindowDoesNothing) {
  WindowRef dialogWindow = GetDialogWindow((*local)->settingsDialog);
  host().ResetCallCounts();
  sdk::Block16 block{reinterpret_cast<Handle>(local), dialogWindow, 1};
  Send(sdk::kMsgActivate, &block);
  EXPECT_TRUE(Issued().empty());
  EXPECT_FALSE((*local)->windowActive);
  EXPECT_EQ(host().CallCount(37), 0u) << "no icon drawn";
  EXPECT_EQ(host().CallCount(263), 0u) << "nothing noted";
}

}  // namespace
}  // namespace wintest
