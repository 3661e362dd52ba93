// The settings dialog's items: a click on a check box or a new speed issues
// the command for it (message 17), the host-drawn items are drawn (message
// 21), and messages for another dialog or without local data do nothing.
// Last, the same through Kymo's window loop, from a mouse click on the desktop.
#include <memory>
#include <string>
#include <vector>

#include <sdk/blocks.h>
#include <sdk/messages.h>
#include <toolbox/Controls.h>
#include <toolbox/Dialogs.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/TBDesktop.h>
#include <toolbox/Windows.h>

#include "command_fixture.h"
#include "data/extract.h"
#include "commands/commands.h"
#include "frame/host_services.h"
#include "services/data_format.h"
#include "services/drawing.h"
#include "shell/window_loop.h"
#include "window/sync_controls.h"

namespace cmdtest {
namespace {

using Form = kymo::CommandForm;

class DialogItemsTest : public CommandTest {
 protected:
  // The input source is installed after the base SetUp, which resets the desktop.
  void SetUp() override {
    CommandTest::SetUp();
    // The desktop keeps a pointer to this member, so TearDown has to take it back before the
    // fixture is destroyed.
    TBSetInputSource(&input);
    AttachRecording(0.001, 2000);
    Select(0, 1200);
  }
  // The loop goes first because its destructor sends message 7 through a reference to the host,
  // which the base TearDown then takes down. Windows opened by the loop are not in open_, so the
  // base would not close them.
  void TearDown() override {
    loop.reset();  // closes the windows it opened
    TBSetInputSource(nullptr);
    CommandTest::TearDown();
  }

  // Serves both message 17 and message 21, which share one block layout.
  int32_t SendItem(int16_t message, LocalDataHandle local, DialogRef dialog, int16_t item) {
    sdk::BlockDialogItem block{reinterpret_cast<Handle>(local), dialog, item};
    return Send(message, &block);
  }
  // A missing item is reported as a failure with its number, and the caller then gets a null
  // control.
  static ControlRef Item(LocalDataHandle local, int16_t item) {
    ControlRef c = nullptr;
    EXPECT_EQ(GetDialogItemAsControl((*local)->settingsDialog, item, &c), noErr) << "item " << item;
    return c;
  }
  // The box is in the dialog's local coordinates. A point for a mouse event must first be moved by
  // the content's global origin.
  static Rect ItemBox(DialogRef dialog, int16_t item) {
    DialogItemType type;
    Handle h;
    Rect box;
    GetDialogItem(dialog, item, &type, &h, &box);
    return box;
  }
  // The record of drawn texts keeps growing during a test, so tests compare the count before and
  // after an action.
  size_t TextCount() { return host().Component<kymo::DrawingRecord>().Texts().size(); }

  TBScriptedInput input;
  std::unique_ptr<kymo::WindowLoop> loop;
};

// Each check box asks for the opposite of what it shows; the box itself is
// set only by the executed command.
TEST_F(DialogItemsTest, ACheckBoxIssuesTheOppositeOfWhatItShows) {
  LocalDataHandle local = Open();
  ASSERT_NE(local, nullptr);
  DialogRef dialog = (*local)->settingsDialog;
  // Relies on the check boxes having consecutive item numbers between these two constants.
  for (int16_t item = kItemSpareOption; item <= kItemShowTraceScale; ++item) {
    // The pass that shows 1 comes last, so each option ends switched off. Once kItemShowTraces is
    // off, the trace value and scale boxes are dimmed when their turn comes, yet a message sent
    // directly must still issue their command.
    for (int16_t shown : {int16_t(0), int16_t(1)}) {
      SCOPED_TRACE(testing::Message() << "item " << item << " showing " << shown);
      // Only the control is changed, not the setting behind it. The flag expected below is worked
      // out from the control alone: 0 gives 1, and 1 gives 0.
      SetControlValue(Item(local, item), shown);
      const size_t before = Log().Entries().size();
      SendItem(sdk::kMsgDialogItem, local, dialog, item);
      // Asserted rather than expected, because the checks that follow read the last entry and
      // would otherwise look at an older command.
      ASSERT_EQ(Log().Entries().size(), before + 1);
      const kymo::LoggedCommand& c = Log().Entries().back();
      EXPECT_EQ(c.commandNumber, kCommandSetDisplayOption);
      EXPECT_EQ(c.form, Form::kFlag);
      EXPECT_EQ(c.subCode, item);
      EXPECT_EQ(c.Flag(), shown == 0 ? 1 : 0);
      EXPECT_EQ(c.state, kymo::LoggedCommand::State::kDelivered);
      // Executed: the box shows the new state.
      EXPECT_EQ(GetControlValue(Item(local, item)), shown == 0 ? 1 : 0);
    }
  }
}

TEST_F(DialogItemsTest, ClearingShowTracesDimsItems7And9ButKeepsTheirValues) {
  LocalDataHandle local = Open();
  ASSERT_NE(local, nullptr);
  DialogRef dialog = (*local)->settingsDialog;
  (*local)->showTraces = true;
  (*local)->showTraceValues = true;
  (*local)->showTraceScale = false;
  // The fields above were written directly, without a command, so the controls have to be brought
  // in line by hand. One dependent box is on and the other off, so that dimming which also set or
  // cleared them would be noticed.
  SyncControls(local);
  ASSERT_EQ(GetControlValue(Item(local, kItemShowTraces)), 1) << "check box 2 shows a check mark";
  ASSERT_TRUE(IsControlActive(Item(local, kItemShowTraceValues)));
  ASSERT_TRUE(IsControlActive(Item(local, kItemShowTraceScale)));

  SendItem(sdk::kMsgDialogItem, local, dialog, kItemShowTraces);
  const kymo::LoggedCommand& c = LastCommand();
  EXPECT_EQ(c.commandNumber, kCommandSetDisplayOption);
  EXPECT_EQ(c.subCode, kItemShowTraces);
  EXPECT_EQ(c.Flag(), 0);
  EXPECT_FALSE((*local)->showTraces);
  EXPECT_EQ(GetControlValue(Item(local, kItemShowTraces)), 0);
  // Dimming affects only whether the two boxes are active. The checks below make sure that neither
  // the control values nor the stored settings changed with it.
  EXPECT_FALSE(IsControlActive(Item(local, kItemShowTraceValues)));
  EXPECT_FALSE(IsControlActive(Item(local, kItemShowTraceScale)));
  EXPECT_EQ(GetControlValue(Item(local, kItemShowTraceValues)), 1);
  EXPECT_EQ(GetControlValue(Item(local, kItemShowTraceScale)), 0);
  EXPECT_TRUE((*local)->showTraceValues);
  EXPECT_FALSE((*local)->showTraceScale);

  // And back: both active again.
  SendItem(sdk::kMsgDialogItem, local, dialog, kItemShowTraces);
  EXPECT_EQ(LastCommand().Flag(), 1);
  EXPECT_TRUE((*local)->showTraces);
  EXPECT_TRUE(IsControlActive(Item(local, kItemShowTraceValues)));
  EXPECT_TRUE(IsControlActive(Item(local, kItemShowTraceScale)));
}

TEST_F(DialogItemsTest, TheSpeedPopUpIssuesTheCodeOfItsItem) {
  LocalDataHandle local = Open();
  ASSERT_NE(local, nullptr);
  DialogRef dialog = (*local)->settingsDialog;
  // Pairs a pop-up item, counted from 1, with the speed code it stands for. Item 6 is real time,
  // code 1; a negative code is a fraction of it, so item 3 gives -10, a tenth, and item 9 gives
  // 10, ten times as fast.
  struct Case {
    int16_t menuItem, speed;
  };
  for (Case k : {Case{3, -10}, {1, -1000}, {6, 1}, {9, 10}, {11, 1000}}) {
    SCOPED_TRACE(testing::Message() << "menu item " << k.menuItem);
    SetControlValue(Item(local, kItemSpeed), k.menuItem);
    const size_t before = Log().Entries().size();
    SendItem(sdk::kMsgDialogItem, local, dialog, kItemSpeed);
    ASSERT_EQ(Log().Entries().size(), before + 1);
    const kymo::LoggedCommand& c = Log().Entries().back();
    EXPECT_EQ(c.commandNumber, kCommandSetPlaybackSpeed);
    EXPECT_EQ(c.form, Form::kValue);
    EXPECT_EQ(c.subCode, kSpeedSubCode);
    EXPECT_EQ(c.Value(), k.speed);
    EXPECT_EQ((*local)->playbackSpeed, k.speed);
    // Checks the way back as well: the speed that was just stored must map to the menu item it
    // came from.
    EXPECT_EQ(GetControlValue(Item(local, kItemSpeed)), k.menuItem);
  }
}

TEST_F(DialogItemsTest, OtherItemsIssueNothing) {
  LocalDataHandle local = Open();
  ASSERT_NE(local, nullptr);
  DialogRef dialog = (*local)->settingsDialog;
  // One count for the whole list is enough, since no item in it may issue anything. kItemSpeed is
  // left out because it does issue a command; 0 and -1 lie outside the numbering, which starts at
  // 1.
  const size_t before = Log().Entries().size();
  for (int16_t item : {int16_t(0), int16_t(10), int16_t(11), int16_t(12), kItemRuleDisplay, kItemRulePlayback,
                       int16_t(15), kItemPlayingTime, int16_t(18), int16_t(-1)})
    SendItem(sdk::kMsgDialogItem, local, dialog, item);
  EXPECT_EQ(Log().Entries().size(), before);
}

TEST_F(DialogItemsTest, AnotherDialogOrNoLocalDataDoesNothing) {
  LocalDataHandle local = Open();
  LocalDataHandle other = Open();
  ASSERT_NE(local, nullptr);
  ASSERT_NE(other, nullptr);
  // If both windows shared one dialog, the foreign dialog used below would be the right one and
  // the test would prove nothing.
  ASSERT_NE((*local)->settingsDialog, (*other)->settingsDialog);
  (*local)->sampleCount = 1200;
  DialogRef foreign = (*other)->settingsDialog;
  SetControlValue(Item(local, kItemShowTraces), 1);
  // Both counts are taken after the preparations and compared once, after all twelve messages: two
  // items for each message, each with a foreign dialog, no local data and no dialog.
  const size_t commands = Log().Entries().size(), texts = TextCount();
  for (int16_t item : {kItemShowTraces, kItemSpeed}) {
    SendItem(sdk::kMsgDialogItem, local, foreign, item);
    SendItem(sdk::kMsgDialogItem, nullptr, (*local)->settingsDialog, item);
    SendItem(sdk::kMsgDialogItem, local, nullptr, item);
  }
  for (int16_t item : {kItemRuleDisplay, kItemPlayingTime}) {
    SendItem(sdk::kMsgDrawDialogItem, local, foreign, item);
    SendItem(sdk::kMsgDrawDialogItem, nullptr, (*local)->settingsDialog, item);
    SendItem(sdk::kMsgDrawDialogItem, local, nullptr, item);
  }
  EXPECT_EQ(Log().Entries().size(), commands);
  EXPECT_EQ(TextCount(), texts);
}

TEST_F(DialogItemsTest, Item17DrawsThePlayingTime) {
  LocalDataHandle local = Open();
  ASSERT_NE(local, nullptr);
  DialogRef dialog = (*local)->settingsDialog;
  // Reads the selection's 1200 samples without a window update. The playing time is worked out
  // from these data, so they must be valid before message 21 is sent.
  ReadData(local);
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  (*local)->playbackSpeed = -10;
  const size_t before = TextCount();
  SendItem(sdk::kMsgDrawDialogItem, local, dialog, kItemPlayingTime);
  const auto& texts = host().Component<kymo::DrawingRecord>().Texts();
  ASSERT_EQ(texts.size(), before + 1);
  const kymo::DrawnText& t = texts.back();
  EXPECT_EQ(t.port, GetDialogPort(dialog));
  // The cast binds the returned rectangle to a const reference so that its address can be taken;
  // the temporary lives until the comparison is done.
  EXPECT_TRUE(EqualRect(&t.box, &(const Rect&)ItemBox(dialog, kItemPlayingTime)));
  // 1200 samples at a tenth of real time: 12000 intervals of 1 ms.
  kymo::services::TimeStyle style;
  style.longForm = true;
  style.infinite = "forever";
  // The expected text comes from the host's own formatter, so this checks the sample count and the
  // style, not the formatting. 12000 samples at 1 ms are 12 seconds.
  EXPECT_EQ(t.text, "Playing time: " + kymo::services::FormatSamples(12000.0, &(*local)->blockInfo, style));
  // Items without a drawing of their own draw nothing.
  for (int16_t item : {kItemShowTraces, kItemSpeed, int16_t(15)})
    SendItem(sdk::kMsgDrawDialogItem, local, dialog, item);
  EXPECT_EQ(TextCount(), before + 1);
}

TEST_F(DialogItemsTest, Items13And14AreTheHostsStandardItem) {
  LocalDataHandle local = Open();
  ASSERT_NE(local, nullptr);
  DialogRef dialog = (*local)->settingsDialog;
  ShowWindow(GetDialogWindow(dialog));  // a hidden window's pixels cannot be drawn
  GrafPtr port = GetDialogPort(dialog);
  for (int16_t item : {kItemRuleDisplay, kItemRulePlayback}) {
    SCOPED_TRACE(item);
    const Rect box = ItemBox(dialog, item);
    ASSERT_FALSE(EmptyRect(&box));
    GrafPtr saved;
    GetPort(&saved);
    SetPort(port);
    // Erasing first makes the probed pixel white, so the grey found later can only come from the
    // message.
    EraseRect(&box);
    SetPort(saved);
    // The host's standard item is a grey rule across the middle of the box.
    const bool wide = box.right - box.left >= box.bottom - box.top;
    // Probes a point that a centred rule two pixels thick must cover. In a wide box 200 by 12 at
    // the origin, h is 100 and v is (12 - 2) / 2 = 5. In a tall box the two calculations change
    // places.
    const int16_t h = wide ? int16_t((box.left + box.right) / 2) : int16_t(box.left + (box.right - box.left - 2) / 2);
    const int16_t v = wide ? int16_t(box.top + (box.bottom - box.top - 2) / 2) : int16_t((box.top + box.bottom) / 2);
    ASSERT_EQ(TBGetPixel(port, h, v), 0xFFFFFFu);
    SendItem(sdk::kMsgDrawDialogItem, local, dialog, item);
    EXPECT_EQ(TBGetPixel(port, h, v), 0x888888u) << "the rule is drawn";
  }
}

// From the desktop: the window loop hands the click on check box 2 and the
// choice in the pop-up to the extension as message 17, and draws the dialog's
// playing time through message 21.
TEST_F(DialogItemsTest, ThroughTheWindowLoop) {
  loop = std::make_unique<kymo::WindowLoop>(host());
  // Opened by the loop and not by Open, so it is the loop that owns the window and closes it.
  auto* local = reinterpret_cast<LocalDataHandle>(loop->OpenWindow());
  ASSERT_NE(local, nullptr);
  // The window shown (it reads its data as it is drawn), then the dialog in front of it.
  Show(local);
  // No input has been scripted yet, so this run only catches up on drawing, which is also when the
  // window reads its data.
  loop->Run();
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  IssuePlain(kCommandShowSettingsDialog, 0);
  DialogRef dialog = (*local)->settingsDialog;
  WindowRef dialogWindow = GetDialogWindow(dialog);
  ASSERT_TRUE(IsWindowVisible(dialogWindow));
  ASSERT_EQ(FrontWindow(), dialogWindow);
  (*local)->showTraces = true;
  SyncControls(local);
  loop->Run();
  Rect content;
  GetWindowBounds(dialogWindow, kWindowContentRgn, &content);
  // Turns a point in the dialog into a desktop point by adding the content's origin. Point takes v
  // first: with the content at top 120 and left 600, h 20 and v 10 become {130, 620}.
  const auto global = [&](int16_t h, int16_t v) { return Point{int16_t(content.top + v), int16_t(content.left + h)}; };

  const Rect box2 = ItemBox(dialog, kItemShowTraces);
  // Six pixels from the left edge, so the press lands on the box at the start of the item, halfway
  // down its height.
  const Point inBox2 = global(int16_t(box2.left + 6), int16_t((box2.top + box2.bottom) / 2));
  uint32_t tick = TickCount();
  // The events are set a few ticks ahead of the virtual clock, which moves on while the loop waits
  // for them. Press and release share one point, so the mouse is still inside the check box when
  // it is let go.
  input.Press(tick + 2, inBox2);
  input.Release(tick + 4, inBox2);
  loop->Run();
  EXPECT_EQ(LastCommand().commandNumber, kCommandSetDisplayOption);
  EXPECT_EQ(LastCommand().subCode, kItemShowTraces);
  EXPECT_EQ(LastCommand().Flag(), 0);
  EXPECT_FALSE((*local)->showTraces);
  EXPECT_EQ(GetControlValue(Item(local, kItemShowTraces)), 0);
  EXPECT_FALSE(IsControlActive(Item(local, kItemShowTraceValues)));

  // The pop-up opens with the current item (6, real time) over the box; item 3
  // lies three items of 16 pixels above.
  ASSERT_EQ(GetControlValue(Item(local, kItemSpeed)), 6);
  const Rect box16 = ItemBox(dialog, kItemSpeed);
  const Point inPopUp = global(int16_t(box16.right - 20), int16_t((box16.top + box16.bottom) / 2));
  // The clock moved on during the last run, so the new events need a fresh starting tick.
  tick = TickCount();
  input.Press(tick + 2, inPopUp);
  // The move has to come between press and release, because the pop-up follows the mouse while the
  // button is down. 3 * 16 = 48 pixels are subtracted from v, as smaller values lie higher on the
  // desktop.
  input.MoveTo(tick + 4, Point{int16_t(inPopUp.v - 48), inPopUp.h});
  input.Release(tick + 6);
  loop->Run();
  EXPECT_EQ(LastCommand().commandNumber, kCommandSetPlaybackSpeed);
  EXPECT_EQ(LastCommand().Value(), -10);
  EXPECT_EQ((*local)->playbackSpeed, -10);
  EXPECT_EQ(GetControlValue(Item(local, kItemSpeed)), 3);

  // A new read of the data (at the window's next update) invalidates item 17;
  // the loop redraws it.
  const size_t before = TextCount();
  InvalidateLeadData(true, false, local);
  // Confirms that invalidating did not read the data at once, so the valid status after the run is
  // the work of the window's update.
  ASSERT_EQ((*local)->dataStatus, kDataStale);
  loop->Run();
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  ASSERT_GT(TextCount(), before);
  bool drawn = false;
  const auto& texts = host().Component<kymo::DrawingRecord>().Texts();
  // Searches every text added since the invalidation instead of just the last one, because the
  // same run can draw other texts too. The port tells the dialog from the window, and rfind with
  // position 0 tests for the prefix.
  for (size_t i = before; i < texts.size(); ++i)
    drawn = drawn || (texts[i].port == GetDialogPort(dialog) && texts[i].text.rfind("Playing time: ", 0) == 0);
  EXPECT_TRUE(drawn) << "the playing time is drawn in the dialog";
}

}  // namespace
}  // namespace cmdtest
