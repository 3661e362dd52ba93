// The input layer: scripted sessions and their text form, the virtual clock, the mouse
// calls and the host's event queue.
#include "tb_fixture.h"

namespace tbtest {
namespace {

// Feeds scripted or posted events into the toolbox and checks what its event, mouse and clock
// calls give back. The fixture puts the virtual clock at tick 1000 and installs an empty script as
// the input source, so scripted ticks are measured against that start. A wait in TBNextEvent moves
// the clock to the next due event or through the whole sleep, so a test can check time as well as
// events. Posted events go to a bounded queue, which some tests overfill to see what is dropped.
class InputTest : public DesktopTest {
 protected:
  // Key-downs whose messages count from 0.
  static void PostKeys(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      EventRecord e{};
      e.what = keyDown;
      e.message = i;
      TBPostEvent(&e);
    }
  }
};

TEST_F(InputTest, VirtualClockAdvancesOnlyByHand) {
  EXPECT_EQ(TickCount(), 1000u);
  TBAdvanceTicks(25);
  EXPECT_EQ(TickCount(), 1025u);
  TBSetTicks(7);
  EXPECT_EQ(TickCount(), 7u);
}

TEST_F(InputTest, RealClockContinuesFromTheVirtualOne) {
  TBSetTicks(5000000);
  TBUseVirtualClock(false);
  EXPECT_GE(TickCount(), 5000000u);
  TBAdvanceTicks(100000);  // ignored by the real clock
  // Had the advance counted, the clock would read at least 5100000; staying below that leaves
  // ample room for the real time that passes between the calls.
  EXPECT_LT(TickCount(), 5100000u);
  TBUseVirtualClock(true);
}

struct ScriptCase {
  const char* text;
  const char* error;  // substring of the message, or nullptr when the script is valid
};

class ScriptParseTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptParseTest, ParsesOrNamesTheLine) {
  TBScriptedInput s;
  std::string error;
  bool ok = s.Parse(GetParam().text, &error);
  // A null error means the script must parse; otherwise the message has to contain the given text,
  // so a case can pin the line number or only the wording.
  if (!GetParam().error) {
    EXPECT_TRUE(ok) << error;
  } else {
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    EXPECT_EQ(s.Remaining(), 0u) << "a failed parse adds nothing";
  }
}

// Ticks are absolute or, with a plus, relative to the previous event: 10, +3, +2 means 10, 13, 15.
// The point with 40000 lies outside a signed 16-bit coordinate, which ends at 32767.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptParseTest,
    ::testing::Values(
        ScriptCase{"# only a comment\n\n10 down 5 6\n+3 move 7 8 # comment\n+2 up\n", nullptr},
        ScriptCase{"1 key 'a' cmd shift\n2 key left\n3 autokey 65\n4 keyup pagedown\n", nullptr},
        ScriptCase{"1 capture /tmp/with space.png\n", nullptr},
        ScriptCase{"x down 1 2\n", "line 1: expected a tick number"},
        ScriptCase{"5 down 1 2\n4 up\n", "line 2: tick 4 comes before the previous event's tick 5"},
        ScriptCase{"1 down 1\n", "line 1: down needs a point"},
        ScriptCase{"1 down 1 40000\n", "down needs a point"},
        ScriptCase{"1 move 1 2 3\n", "move takes only a point"},
        ScriptCase{"1 jump 1 2\n", "unknown action 'jump'"},
        ScriptCase{"1 key\n", "key needs a key"},
        ScriptCase{"1 key 300\n", "key needs a key"},
        ScriptCase{"1 key 'ab'\n", "one character"},
        ScriptCase{"1 down 1 2 hyper\n", "unknown modifier 'hyper'"},
        ScriptCase{"1 capture\n", "capture needs a file path"},
        ScriptCase{"2\n", "expected an action"},
        ScriptCase{"+4294967295 up\n", "tick"}));

TEST_F(InputTest, ScriptedEventsArriveInOrderAndAdvanceTheClock) {
  std::string error;
  ASSERT_TRUE(script.Parse("1010 down 100 200\n+5 move 110 205\n+5 key 'x' cmd\n+10 up\n", &error)) << error;
  EventRecord e;
  EXPECT_FALSE(TBNextEvent(everyEvent, &e, 0)) << "nothing is due at tick 1000 without waiting";
  // The sleep of 20 could last until tick 1020, but the wait ends at the mouse-down due at 1010.
  ASSERT_TRUE(TBNextEvent(everyEvent, &e, 20));
  EXPECT_EQ(e.what, mouseDown);
  EXPECT_EQ(e.when, 1010u);
  EXPECT_EQ(TickCount(), 1010u);
  EXPECT_EQ(e.where.h, 100);
  EXPECT_EQ(e.where.v, 200);
  EXPECT_EQ(e.modifiers & btnState, 0) << "the button is down";
  // The move at 1015 only updates the mouse position; the call goes on to the key at 1020.
  ASSERT_TRUE(TBNextEvent(everyEvent, &e, 60));
  EXPECT_EQ(e.what, keyDown);
  EXPECT_EQ(e.message & charCodeMask, uint32_t('x'));
  EXPECT_TRUE(e.modifiers & cmdKey);
  EXPECT_EQ(e.where.h, 110) << "the move before the key took the mouse along";
  EXPECT_EQ(TickCount(), 1020u);
  ASSERT_TRUE(TBNextEvent(everyEvent, &e, 60));
  EXPECT_EQ(e.what, mouseUp);
  EXPECT_EQ(e.where.h, 110) << "a release without a point happens where the mouse is";
  // The release came at 1020 + 10 = 1030 and the script is now empty, so the sleep of 30 ends at
  // 1060.
  EXPECT_FALSE(TBNextEvent(everyEvent, &e, 30));
  EXPECT_EQ(e.what, nullEvent);
  EXPECT_EQ(TickCount(), 1060u) << "waiting for nothing lets the sleep pass";
}

TEST_F(InputTest, WithoutASourceNothingWaits) {
  TBSetInputSource(nullptr);
  EventRecord e;
  EXPECT_FALSE(TBNextEvent(everyEvent, &e, 600));
  EXPECT_EQ(e.what, nullEvent);
  TBSetMouse(P(5, 5), true);
  EXPECT_FALSE(StillDown()) << "the mouse is let go of";
  EXPECT_FALSE(Button());
}

TEST_F(InputTest, MaskedEventsStayQueued) {
  script.Press(1000, P(1, 1));
  script.Key(1000, 'k');
  EventRecord e;
  ASSERT_TRUE(TBNextEvent(keyDownMask, &e, 0));
  EXPECT_EQ(e.what, keyDown);
  ASSERT_TRUE(TBNextEvent(mDownMask, &e, 0));
  EXPECT_EQ(e.what, mouseDown);
}

TEST_F(InputTest, PostedEventsComeFirstInOrder) {
  EventRecord a{}, b{};
  a.what = keyDown;
  a.message = 'a';
  b.what = keyDown;
  b.message = 'b';
  TBPostEvent(&a);
  TBPostEvent(&b);
  EventRecord e;
  ASSERT_TRUE(EventAvail(everyEvent, &e));
  EXPECT_EQ(e.message, uint32_t('a')) << "EventAvail does not take it";
  ASSERT_TRUE(TBNextEvent(everyEvent, &e, 0));
  EXPECT_EQ(e.message, uint32_t('a'));
  ASSERT_TRUE(TBNextEvent(everyEvent, &e, 0));
  EXPECT_EQ(e.message, uint32_t('b'));
}

TEST_F(InputTest, QueueKeepsTheNewest64) {
  PostKeys(70);
  EventRecord e;
  ASSERT_TRUE(TBNextEvent(everyEvent, &e, 0));
  EXPECT_EQ(e.message, 6u);
  // Starts at 1 for the event already taken. Of 70 posted, 64 are kept, so messages 0 to 5 are
  // gone and 6 comes first.
  int n = 1;
  while (TBNextEvent(everyEvent, &e, 0)) ++n;
  EXPECT_EQ(n, 64);
}

// Activate events are never what a full queue drops.
TEST_F(InputTest, AFullQueueKeepsItsActivateEvents) {
  WindowRef a = MakeWindow(R(100, 100, 200, 200));
  WindowRef b = MakeWindow(R(300, 100, 400, 200));
  // Clears whatever creating the windows has queued, so the activates below come from SelectWindow
  // alone.
  TBFlushEventQueue();
  SelectWindow(a);  // b deactivated, a activated
  // Two activates and 70 keys make 72 events, 8 over the limit; keys 0 to 7 are dropped and 8 is
  // the oldest left.
  PostKeys(70);
  EventRecord e;
  ASSERT_TRUE(TBNextEvent(activMask, &e, 0));
  EXPECT_EQ(reinterpret_cast<WindowRef>(e.message), b);
  ASSERT_TRUE(TBNextEvent(activMask, &e, 0));
  EXPECT_EQ(reinterpret_cast<WindowRef>(e.message), a);
  ASSERT_TRUE(TBNextEvent(keyDownMask, &e, 0));
  EXPECT_EQ(e.message, 8u) << "the oldest input went";
}

TEST_F(InputTest, StillDownLoopEndsWhenTheScriptRunsOut) {
  script.Press(1000, P(10, 10));
  script.MoveTo(1003, P(11, 10));
  script.MoveTo(1009, P(12, 10));
  TakeMouseDown();
  int loops = 0;
  while (StillDown()) ++loops;
  EXPECT_EQ(loops, 2) << "two moves, then the exhausted script releases the mouse";
  EXPECT_FALSE(Button());
  EXPECT_EQ(TickCount(), 1009u);
  EXPECT_FALSE(WaitMouseUp());
  EventRecord e;
  EXPECT_FALSE(TBNextEvent(mUpMask, &e, 0)) << "WaitMouseUp took the mouse-up";
}

TEST_F(InputTest, GetMouseIsLocalToTheCurrentPort) {
  WindowRef w = MakeWindow(R(100, 100, 300, 300));
  script.MoveTo(1000, P(150, 130));
  SetPortWindowPort(w);
  Point p;
  // No event call has run yet, so GetMouse itself has to see the due move. The window's content
  // starts at (100, 100), which turns (150, 130) into (50, 30).
  GetMouse(&p);
  EXPECT_EQ(p.h, 50);
  EXPECT_EQ(p.v, 30);
  GetGlobalMouse(&p);
  EXPECT_EQ(p.h, 150);
  EXPECT_EQ(p.v, 130);
}

TEST_F(InputTest, CaptureStepWritesTheDesktop) {
  std::string path = ::testing::TempDir() + "tb_capture.png";
  // Removes a picture left by an earlier run, which could otherwise hide a capture that wrote
  // nothing.
  std::remove(path.c_str());
  script.Capture(1001, path);
  script.Key(1002, 'q');
  EventRecord e;
  ASSERT_TRUE(TBNextEvent(everyEvent, &e, 10));
  EXPECT_EQ(e.what, keyDown) << "the capture is not an event";
  GrafPtr png = nullptr;
  ASSERT_EQ(TBReadPNG(path.c_str(), &png), noErr) << TBLastPNGError();
  Rect b;
  GetPortBounds(png, &b);
  EXPECT_EQ(b.right, 1600);
  EXPECT_EQ(b.bottom, 1200);
  TBDisposeOffscreenPort(png);
}

TEST_F(InputTest, ScriptFileErrorsNameTheFile) {
  TBScriptedInput s;
  std::string error;
  EXPECT_FALSE(s.Load("/nonexistent/session.txt", &error));
  EXPECT_NE(error.find("/nonexistent/session.txt"), std::string::npos);
}

}  // namespace
}  // namespace tbtest
