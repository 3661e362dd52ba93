// Kymo's window loop: what the desktop's events become for the extension.
#include <algorithm>
#include <cstring>
#include <toolbox/Controls.h>
#include <toolbox/Dialogs.h>
#include <toolbox/Windows.h>

#include "services/windows.h"
#include "shell/window_loop.h"
#include "window_fixture.h"

namespace wintest {
namespace {

// The window is opened by the loop and not by WindowTest::Open, so it is missing from the
// fixture's list of open windows and the loop has to close it.
class WindowLoopTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Attach();
    loop = std::make_unique<kymo::WindowLoop>(host());
    handle = loop->OpenWindow();
    ASSERT_TRUE(handle);
    local = reinterpret_cast<LocalDataType**>(handle);
    window = (*local)->window;
    // Global coordinates, the base for Global and TitleBarPoint. They go stale once the window
    // moves.
    GetWindowBounds(window, kWindowContentRgn, &content);
  }
  void TearDown() override {
    // Must come before the base TearDown, because the loop works on the host that is taken down
    // there.
    loop.reset();  // closes the window (message 7)
    WindowTest::TearDown();
  }

  std::vector<SentMessage> SentOf(int16_t message) const {
    std::vector<SentMessage> out;
    for (const SentMessage& m : Sent())
      if (m.message == message) out.push_back(m);
    return out;
  }
  // Reads a logged block back as its struct. A size mismatch is reported, and the smaller of the
  // two sizes bounds the copy so that it stays inside both.
  template <typename Block>
  static Block As(const SentMessage& m) {
    Block b;
    EXPECT_EQ(m.block.size(), sizeof b);
    std::memcpy(&b, m.block.data(), std::min(sizeof b, m.block.size()));
    return b;
  }
  // A point of the window's title bar with that part, global.
  Point TitleBarPoint(WindowPartCode wanted) {
    // Scans each column at 2, 6, 10, 14 and 18 pixels above the content and asks FindWindow for
    // the part. The tests thus need no fixed places for the boxes.
    for (int h = content.left; h < content.right; ++h) {
      for (int dv = 2; dv < 20; dv += 4) {
        WindowRef w = nullptr;
        Point p = P(h, content.top - dv);
        // The window is compared too, since another window lying over the title bar could answer
        // with the same part.
        if (FindWindow(p, &w) == wanted && w == window) return p;
      }
    }
    ADD_FAILURE() << "no point of part " << wanted << " in the title bar";
    return P(0, 0);
  }
  Point Global(int h, int v) { return P(content.left + h, content.top + v); }

  std::unique_ptr<kymo::WindowLoop> loop;
  Handle handle = nullptr;
  LocalDataType** local = nullptr;
  WindowRef window = nullptr;
  Rect content;
};

TEST_F(WindowLoopTest, UpdatesWithThePortCurrentAndEmptiesTheRegion) {
  ClearSent();
  EXPECT_GE(loop->UpdateAll(), 1) << "a new window has everything to draw";
  std::vector<SentMessage> updates = SentOf(sdk::kMsgUpdateWindow);
  ASSERT_EQ(updates.size(), 1u);
  const auto block = As<sdk::BlockWindow>(updates[0]);
  EXPECT_EQ(block.local, handle);
  EXPECT_EQ(block.window, window);
  // The spy notes the current port on entry, so this shows that the loop sets the port before it
  // sends the message.
  EXPECT_EQ(updates[0].port, GetWindowPort(window));
  RgnHandle region = NewRgn();
  // If the region were left filled, the next UpdateAll would send the same message again.
  TBGetUpdateRegion(window, region);
  EXPECT_TRUE(EmptyRgn(region));

  ClearSent();
  loop->UpdateAll();
  EXPECT_TRUE(SentOf(sdk::kMsgUpdateWindow).empty()) << "nothing to draw, no message";

  // A small part is enough to bring a message back, and again exactly one.
  const Rect part = R(10, 10, 50, 40);
  InvalWindowRect(window, &part);
  loop->UpdateAll();
  EXPECT_EQ(SentOf(sdk::kMsgUpdateWindow).size(), 1u);
  TBGetUpdateRegion(window, region);
  EXPECT_TRUE(EmptyRgn(region));
  DisposeRgn(region);
}

TEST_F(WindowLoopTest, DialogsAreDrawnByTheHostAndAskForTheirItems) {
  // Draws the analysis window first. Its pending update would otherwise arrive after ClearSent and
  // look as if the dialog had caused it.
  loop->UpdateAll();
  ShowWindow(GetDialogWindow((*local)->settingsDialog));
  ClearSent();
  loop->UpdateAll();
  EXPECT_TRUE(SentOf(sdk::kMsgUpdateWindow).empty()) << "message 11 is for the analysis window only";
  std::vector<int16_t> items;
  for (const SentMessage& m : SentOf(sdk::kMsgDrawDialogItem)) {
    const auto b = As<sdk::BlockDialogItem>(m);
    // The unary plus hands EXPECT_EQ a temporary value instead of a reference to the block's
    // field.
    EXPECT_EQ(+b.local, handle);
    EXPECT_EQ(+b.dialog, (*local)->settingsDialog);
    items.push_back(b.item);
  }
  // Sorted because the order of drawing is not under test. The comparison still demands that each
  // of the three items asks exactly once.
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<int16_t>{13, 14, 17}));
}

TEST_F(WindowLoopTest, ActivationFollowsTheFrontWindow) {
  ClearSent();
  // The first call reports the window that SetUp opened, which no activation message has announced
  // so far.
  loop->TrackActivation();
  auto activations = SentOf(sdk::kMsgActivate);
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(+As<sdk::Block16>(activations[0]).activating, 1);
  EXPECT_EQ(activations[0].port, GetWindowPort(window));
  EXPECT_EQ(loop->ActiveWindow(), window);

  const Rect r = R(700, 600, 900, 700);
  // Created by the test itself and placed in front, so the loop has no extension handle for it.
  WindowRef other = NewCWindow(nullptr, &r, reinterpret_cast<ConstStr255Param>("\x05Other"), true, documentProc,
                               kFirstWindowOfClass, false, 0);
  ClearSent();
  loop->TrackActivation();
  activations = SentOf(sdk::kMsgActivate);
  // The one message is the deactivation of our window. A message for the new front window would
  // make it two.
  ASSERT_EQ(activations.size(), 1u) << "the other window is nobody's";
  EXPECT_EQ(+As<sdk::Block16>(activations[0]).activating, 0);
  EXPECT_EQ(+As<sdk::Block16>(activations[0]).window, window);

  ClearSent();
  SelectWindow(window);
  loop->TrackActivation();
  activations = SentOf(sdk::kMsgActivate);
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(+As<sdk::Block16>(activations[0]).activating, 1);
  ClearSent();
  loop->TrackActivation();
  EXPECT_TRUE(SentOf(sdk::kMsgActivate).empty()) << "no change, no message";
  DisposeWindow(other);
}

TEST_F(WindowLoopTest, ContentClicksCarryTheControlAndPart) {
  // Works off the first update and activation, so that the rounds below start from a settled
  // window.
  loop->Run();
  struct Click {
    int h, v;  // local
    ControlRef control;
    int16_t part;
  };
  const Click clicks[] = {
      {30, 413, (*local)->settingsButton, kControlButtonPart},
      {200, 200, nullptr, kControlNoPart},
  };
  for (const Click& c : clicks) {
    ClearSent();
    // The virtual clock has moved on in the round before, so the input is timed from the present
    // tick. The release comes two ticks after the press.
    const uint32_t tick = TickCount();
    input.Press(tick + 2, Global(c.h, c.v));
    input.Release(tick + 4, Global(c.h, c.v));
    loop->Run();
    auto sent = SentOf(sdk::kMsgContentClick);
    // A press and its release together make one click message.
    ASSERT_EQ(sent.size(), 1u);
    const auto b = As<sdk::Block14>(sent[0]);
    EXPECT_EQ(+b.local, handle);
    EXPECT_EQ(+b.window, window);
    EXPECT_EQ(+b.control, c.control);
    EXPECT_EQ(+b.part, c.part);
    // The input was given in global coordinates and the block must hold local ones: a press at
    // content.left + 200 arrives as 200.
    EXPECT_EQ(+b.where.h, c.h);
    EXPECT_EQ(+b.where.v, c.v);
    EXPECT_EQ(sent[0].port, GetWindowPort(window));
  }
}

TEST_F(WindowLoopTest, AClickInAWindowBehindBringsItForward) {
  const Rect r = R(100, 100, 400, 300);
  WindowRef other = NewCWindow(nullptr, &r, reinterpret_cast<ConstStr255Param>("\x05Other"), true, documentProc,
                               kFirstWindowOfClass, false, 0);
  // Lets the loop notice the other window first, so that ours is inactive when the click comes.
  loop->Run();
  ClearSent();
  const uint32_t tick = TickCount();
  // Global turns this into a point relative to our content, to the right of the other window's
  // edge as long as content.left + 500 is beyond 400.
  input.Press(tick + 2, Global(500, 300));  // ours, outside the other window
  input.Release(tick + 4);
  loop->Run();
  // The click is used up by bringing the window forward; the extension sees the activation and no
  // click.
  EXPECT_TRUE(SentOf(sdk::kMsgContentClick).empty());
  EXPECT_EQ(FrontWindow(), window);
  EXPECT_EQ(SentOf(sdk::kMsgActivate).size(), 1u);
  DisposeWindow(other);
}

TEST_F(WindowLoopTest, TheWindowsBoxesAndTitleBar) {
  loop->Run();
  struct Case {
    const char* label;
    WindowPartCode part;
    // How far the mouse moves between press and release. Zero for the boxes, so the release falls
    // on the box that was pressed.
    int dh, dv;  // drag
    int16_t message;
    int16_t code;  // notifications
  };
  const Case cases[] = {
      {"grow box", inGrow, 0, 0, sdk::kMsgGrow, 0},
      {"zoom box", inZoomOut, 0, 0, sdk::kMsgZoom, 0},
      {"title bar drag", inDrag, 30, 20, sdk::kMsgNotify, sdk::kNoteWindowMoved},
      {"straight down", inDrag, 0, 25, sdk::kMsgNotify, sdk::kNoteWindowMoved},  // only the top changes
      // Last: the executed close hides the window, which then has no boxes to press.
      {"close box", inGoAway, 0, 0, sdk::kMsgNotify, sdk::kNoteWindowClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Read afresh for each case, because the drags move the window and the points are computed
    // from these bounds.
    GetWindowBounds(window, kWindowContentRgn, &content);
    // Five pixels in from the bottom right corner: a content 600 wide gives h = 595.
    const Point start = c.part == inGrow ? Global(content.right - content.left - 5, content.bottom - content.top - 5)
                                         : TitleBarPoint(c.part);
    ClearSent();
    const uint32_t tick = TickCount();
    input.Press(tick + 2, start);
    // The move comes between press and release, so the loop sees it while the button is still
    // down.
    input.MoveTo(tick + 4, P(start.h + c.dh, start.v + c.dv));
    input.Release(tick + 6);
    loop->Run();
    auto sent = SentOf(c.message);
    ASSERT_EQ(sent.size(), 1u);
    switch (c.message) {
      case sdk::kMsgGrow: {
        const auto b = As<sdk::Block12>(sent[0]);
        EXPECT_EQ(+b.window, window);
        EXPECT_EQ(+b.start.h, start.h) << "global";
        EXPECT_EQ(+b.start.v, start.v);
        break;
      }
      case sdk::kMsgZoom:
        EXPECT_EQ(+As<sdk::Block13>(sent[0]).zoomIn, 0) << "the window is in its user state";
        break;
      default: {
        const auto b = As<sdk::Block9>(sent[0]);
        EXPECT_EQ(+b.code, c.code);
        // The notification's value is 32 bits wide, so the window's address is cut to the same
        // width before the comparison.
        EXPECT_EQ(+b.value, static_cast<int32_t>(reinterpret_cast<uintptr_t>(window)));
      }
    }
    // Holds for the close box as well: the extension is told and the window object lives on until
    // message 7.
    EXPECT_TRUE(kymo::IsLiveWindow(window)) << "the host does not dispose of it";
  }
}

TEST_F(WindowLoopTest, CursorKeysAndIdle) {
  loop->Run();
  ClearSent();
  uint32_t tick = TickCount();
  // Each event gets a tick two later than the one before, which fixes their order: move, plain
  // key, command key.
  input.MoveTo(tick += 2, Global(120, 90));
  input.Key(tick += 2, 'a');
  input.Key(tick += 2, 0x1C, cmdKey);  // left arrow with the command key
  loop->Run();
  auto cursor = SentOf(sdk::kMsgAdjustCursor);
  ASSERT_FALSE(cursor.empty());
  // Several cursor messages may come on the way; the last one has the final position.
  const auto c = As<sdk::Block15>(cursor.back());
  EXPECT_EQ(+c.where.h, 120);
  EXPECT_EQ(+c.where.v, 90);
  EXPECT_EQ(loop->Cursor(), 0) << "what the extension answered";

  auto keys = SentOf(sdk::kMsgKey);
  ASSERT_EQ(keys.size(), 2u);
  const auto k1 = As<sdk::Block20>(keys[0]);
  EXPECT_EQ(+k1.charCode, 'a');
  EXPECT_EQ(+k1.commandKey, 0);
  EXPECT_EQ(+k1.eventKind, 3);
  const auto k2 = As<sdk::Block20>(keys[1]);
  EXPECT_EQ(+k2.charCode, 0x1C);
  EXPECT_EQ(+k2.commandKey, 1);

  ClearSent();
  // No input is left at this point, so a single step has to give exactly one idle message.
  EXPECT_FALSE(loop->Step(1));
  auto idle = SentOf(sdk::kMsgIdle);
  ASSERT_EQ(idle.size(), 1u);
  EXPECT_EQ(+As<sdk::Block18>(idle[0]).local, handle);
}

TEST_F(WindowLoopTest, PrepareMenusAndClose) {
  loop->Run();
  (*local)->dataStatus = kDataValid;
  // No recording is attached in this test, so the data status was set by hand before asking for
  // the menu items.
  const sdk::MenuItemRecord record = loop->PrepareMenus(nullptr);
  EXPECT_EQ(record.enabled1, 1);
  EXPECT_EQ(Str(record.text2), "Make Axis Snapshot");

  ClearSent();
  loop->CloseWindow(handle);
  auto closes = SentOf(sdk::kMsgCloseWindow);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(+As<sdk::BlockHandle>(closes[0]).local, handle);
  // The close has to reach all three places that know the window: the window itself, the loop's
  // list of handles and the host's registry.
  EXPECT_FALSE(kymo::IsLiveWindow(window));
  EXPECT_TRUE(loop->OpenHandles().empty());
  EXPECT_TRUE(host().Component<kymo::WindowRegistry>().Entries().empty());
  ClearSent();
  loop->Step(1);
  EXPECT_TRUE(SentOf(sdk::kMsgIdle).empty()) << "no window, no idle messages";
}

}  // namespace
}  // namespace wintest
