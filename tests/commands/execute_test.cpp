// Executing the extension's commands as the host hands them back: lead
// channels, display options, loop style, zoom, window size and placement,
// showing and hiding, the menu entry, and numbers without a meaning.
#include <array>
#include <cstddef>
#include <vector>
#include <cstring>
#include <string>

#include <sdk/blocks.h>
#include <sdk/messages.h>
#include <toolbox/Dialogs.h>
#include <toolbox/TBDesktop.h>
#include <toolbox/Windows.h>

#include "command_fixture.h"
#include "frame/host_services.h"
#include "window/window.h"
#include "commands/commands.h"
#include "window/sync_controls.h"

namespace cmdtest {
namespace {

using Channels = std::array<int16_t, kLeadCount>;

// Copies the channels out of the record into a comparable array, so one expectation checks the six
// leads together. Index 0 holds lead 1, because leads are numbered from 1 in the commands.
Channels ChannelsOf(LocalDataHandle local) {
  Channels c;
  for (int i = 0; i < kLeadCount; ++i) c[size_t(i)] = (*local)->leadChannel[i];
  return c;
}

class ExecuteTest : public CommandTest {};

// The whole record as bytes, with settingsDirty cleared: what a command that
// only marks the settings changed leaves as it was.
std::vector<uint8_t> Snapshot(LocalDataHandle local) {
  // The handle is dereferenced once and the bytes are copied, so a snapshot taken before a command
  // keeps the old contents while the record itself changes.
  std::vector<uint8_t> bytes(sizeof(LocalDataType));
  std::memcpy(bytes.data(), *local, bytes.size());
  bytes[offsetof(LocalDataType, settingsDirty)] = 0;
  return bytes;
}

// ---- AssignLeadChannel ----

struct LeadCase {
  const char* name;
  int16_t channelCount;  // as the window knows it
  int16_t primary, secondary;
  // Ordered by lead, starting with lead 1. A lead that has given its channel up holds 0.
  Channels before;
  int32_t lead;      // the sub-code
  int16_t channel;   // the payload
  int16_t primaryAfter, secondaryAfter;
  Channels after;
  // False also demands something: the data must then not be stale after the command.
  bool reread;       // the data are marked for a new read
};

// In the first case leads 1 and 2 are primary and secondary, and lead 5 is given channel 3. Lead 5
// becomes primary, lead 1 moves down to secondary, and lead 2 falls out with its channel set to 0.
TEST_F(ExecuteTest, AssignLeadChannelKeepsTwoLeadsAndTheLastChosenIsPrimary) {
  const LeadCase cases[] = {
      {"a third lead: the secondary gives its channel up", 6, 1, 2, {1, 2, 0, 0, 0, 0}, 5, 3, 5, 1,
       {1, 0, 0, 0, 3, 0}, true},
      {"the secondary lead, same channel: the two swap", 6, 1, 2, {1, 2, 0, 0, 0, 0}, 2, 2, 2, 1,
       {1, 2, 0, 0, 0, 0}, false},
      {"the secondary lead, a new channel", 6, 1, 2, {1, 2, 0, 0, 0, 0}, 2, 4, 2, 1, {1, 4, 0, 0, 0, 0}, true},
      {"the primary lead, same channel: nothing", 6, 1, 2, {1, 2, 0, 0, 0, 0}, 1, 1, 1, 2, {1, 2, 0, 0, 0, 0},
       false},
      {"a channel above channelCount stores channelCount", 6, 1, 2, {1, 2, 0, 0, 0, 0}, 3, 99, 3, 1,
       {1, 0, 6, 0, 0, 0}, true},
      {"a channel below 1 stores 1", 6, 3, 1, {1, 0, 4, 0, 0, 0}, 3, -7, 3, 1, {1, 0, 1, 0, 0, 0}, true},
      {"channelCount 0: a channel of 1 or more stores 0", 0, 1, 2, {1, 2, 0, 0, 0, 0}, 1, 5, 1, 2,
       {0, 2, 0, 0, 0, 0}, true},
      {"lead 0: nothing", 6, 1, 2, {1, 2, 0, 0, 0, 0}, 0, 3, 1, 2, {1, 2, 0, 0, 0, 0}, false},
      {"lead 7: nothing", 6, 1, 2, {1, 2, 0, 0, 0, 0}, 7, 3, 1, 2, {1, 2, 0, 0, 0, 0}, false},
  };
  AttachRecording(0.001, 400);
  Select(0, 200);
  for (const LeadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window for each case keeps the lead state and data status of one case out of the
    // next.
    LocalDataHandle w = Open();
    ASSERT_NE(w, nullptr);
    // The read comes before the fields are overwritten. The data are then known to be valid, and a
    // stale status afterwards can only come from the command.
    ReadData(w);
    ASSERT_EQ((*w)->dataStatus, kDataValid);
    (*w)->channelCount = c.channelCount;
    (*w)->primaryLead = c.primary;
    (*w)->secondaryLead = c.secondary;
    for (int i = 0; i < kLeadCount; ++i) (*w)->leadChannel[i] = c.before[size_t(i)];
    (*w)->settingsDirty = false;

    // The lead travels as the sub-code and the channel as the 16-bit payload.
    IssueValue(kCommandAssignLeadChannel, c.lead, c.channel);
    // Expected even in the cases that change nothing else, such as lead 0 and lead 7. The mark was
    // cleared just before the command.
    EXPECT_TRUE((*w)->settingsDirty);
    EXPECT_EQ((*w)->primaryLead, c.primaryAfter);
    EXPECT_EQ((*w)->secondaryLead, c.secondaryAfter);
    EXPECT_EQ(ChannelsOf(w), c.after);
    EXPECT_EQ((*w)->dataStatus == kDataStale, c.reread);
    Close(w);
  }
}

TEST_F(ExecuteTest, ANewChannelIsReadAtTheNextUpdate) {
  AttachRecording(0.001, 400);
  // The end of the selection is exclusive: points 10 to 109 give the 100 samples checked below.
  Select(10, 110);
  LocalDataHandle w = Open();
  ReadData(w);
  IssueValue(kCommandAssignLeadChannel, 1, 4);  // lead I from channel 4, lead II stays on channel 2
  // The command only marks the data stale, so this second read is what fetches channel 4.
  ReadData(w);
  ASSERT_EQ((*w)->dataStatus, kDataValid);
  // Sample i comes from recording point 10 + i. ChannelValue counts channels from 0, so channel 4
  // of the command is its channel 3.
  const std::vector<float> leadI = Lead(w, 1);
  ASSERT_EQ(leadI.size(), 100u);
  // Offset removal is on: the first sample is taken off every sample.
  for (int i : {0, 1, 39, 99})
    EXPECT_FLOAT_EQ(leadI[size_t(i)], ChannelValue(3, 10 + i) - ChannelValue(3, 10)) << i;
}

// ---- SetDisplayOption ----

struct OptionCase {
  int32_t item;
  // A pointer to member lets one loop preset and check a different field of the record for each
  // case.
  Boolean LocalDataType::*field;  // nullptr: no option
  // kRedraw expects a pending update, kReread an update and stale data, and kControlsOnly neither
  // of them. kNothing further demands that the record stay the same byte for byte, apart from
  // settingsDirty.
  enum { kNothing, kRedraw, kReread, kControlsOnly } effect;
};

TEST_F(ExecuteTest, DisplayOptionsByDialogItem) {
  const OptionCase cases[] = {
      {kItemSpareOption, &LocalDataType::spareOption, OptionCase::kRedraw},
      {kItemShowTraces, &LocalDataType::showTraces, OptionCase::kRedraw},
      {kItemShowVectorLine, &LocalDataType::showVectorLine, OptionCase::kRedraw},
      {kItemRemoveOffset, &LocalDataType::removeOffset, OptionCase::kReread},
      {kItemShowMeanVector, &LocalDataType::showMeanVector, OptionCase::kRedraw},
      {kItemLoopPlayback, &LocalDataType::loopPlayback, OptionCase::kControlsOnly},
      {kItemShowTraceValues, &LocalDataType::showTraceValues, OptionCase::kRedraw},
      {kItemShowLoopArrows, &LocalDataType::showLoopArrows, OptionCase::kRedraw},
      {kItemShowTraceScale, &LocalDataType::showTraceScale, OptionCase::kRedraw},
      {0, nullptr, OptionCase::kNothing},
      {10, nullptr, OptionCase::kNothing},
  };
  AttachRecording(0.001, 400);
  Select(0, 100);
  LocalDataHandle w = Open();
  for (const OptionCase& c : cases) {
    for (bool on : {true, false}) {
      SCOPED_TRACE("item " + std::to_string(c.item) + (on ? " on" : " off"));
      // Read again on each pass, because the offset option leaves the data stale and the status
      // check below needs a valid start.
      ReadData(w);
      ASSERT_EQ((*w)->dataStatus, kDataValid);
      // Starting from the opposite value makes the command cause a real change. A command that did
      // nothing would otherwise pass.
      if (c.field) (**w).*c.field = !on;
      const std::vector<uint8_t> before = Snapshot(w);
      // Cleared last before the command, so an update found afterwards belongs to it.
      ClearUpdate(w);
      IssueFlag(kCommandSetDisplayOption, c.item, on);
      if (c.field) {
        EXPECT_EQ((**w).*c.field, on);
      }
      EXPECT_EQ((*w)->dataStatus == kDataStale, c.effect == OptionCase::kReread);
      EXPECT_EQ(HasUpdate(w), c.effect == OptionCase::kRedraw || c.effect == OptionCase::kReread);
      if (c.effect == OptionCase::kNothing) {
        EXPECT_EQ(Snapshot(w), before);
      }
      // Loop playback is also shown by a control in the settings dialog, which has to follow the
      // field even though the window itself is not redrawn.
      if (c.field == &LocalDataType::loopPlayback) {
        EXPECT_EQ(HostGetDialogItemValue((*w)->settingsDialog, kItemLoopPlayback), on ? 1 : 0);
      }
    }
  }
}

// ---- loop style and zoom: clamped, and written back ----

struct ClampCase {
  int16_t payload;
  int16_t stored;
};

TEST_F(ExecuteTest, SetZoomClampsAndLeavesTheAppliedValueInTheRecord) {
  // The order matters, since each case starts from the zoom the previous one left. After 64 is
  // stored as 32, 0 is stored as 1 and redraws, but -5 is stored as 1 again and must not.
  const ClampCase cases[] = {{64, 32}, {0, 1}, {-5, 1}, {4, 4}, {32, 32}, {1, 1}, {33, 32}};
  AttachRecording(0.001, 400);
  Select(0, 100);
  LocalDataHandle w = Open();
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.payload);
    const int16_t old = (*w)->zoom;
    ClearUpdate(w);
    IssueValue(kCommandSetZoom, 0, c.payload);
    EXPECT_EQ((*w)->zoom, c.stored);
    // The logged command must carry the clamped number too: 64 was issued, and 32 is what the log
    // holds.
    EXPECT_EQ(LastCommand().Value(), c.stored);
    EXPECT_EQ(HasUpdate(w), c.stored != old) << "the whole window is redrawn when the zoom changes";
  }
}

TEST_F(ExecuteTest, SetLoopStyleClampsAndRedrawsTheLoopOnlyOverValidData) {
  const ClampCase cases[] = {{0, 1}, {5, 3}, {2, 2}, {-1, 1}, {3, 3}};
  AttachRecording(0.001, 400);
  Select(0, 100);
  LocalDataHandle w = Open();
  // The first pass runs before any read and expects no update even when the style changes. The
  // second starts from style 3, so 0 changes it to 1 and a redraw is due.
  for (bool valid : {false, true}) {
    if (valid) ReadData(w);
    for (const ClampCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.payload) + (valid ? " (data valid)" : " (data not read)"));
      const int16_t old = (*w)->loopStyle;
      ClearUpdate(w);
      IssueValue(kCommandSetLoopStyle, 0, c.payload);
      EXPECT_EQ((*w)->loopStyle, c.stored);
      EXPECT_EQ(LastCommand().Value(), c.stored);
      EXPECT_EQ(HasUpdate(w), valid && c.stored != old);
    }
  }
}

// ---- window size, placement, visibility ----

struct SizeCase {
  int16_t width, height;
  int16_t expectedWidth, expectedHeight;
};

TEST_F(ExecuteTest, ResizeExtensionWindowClampsTheContentSize) {
  // Widths and heights are limited separately, widths to 300 through 2000 and heights to 200
  // through 2000. A request of 100 x 5000 thus becomes 300 x 2000, and negative or zero sizes end
  // at the minimum.
  const SizeCase cases[] = {
      {100, 5000, 300, 2000}, {2500, 100, 2000, 200}, {640, 480, 640, 480}, {300, 200, 300, 200}, {-3, 0, 300, 200},
  };
  LocalDataHandle w = Open();
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    IssuePair(kCommandResizeWindow, 0, c.width, c.height);
    const Rect b = PortBounds(w);
    EXPECT_EQ(b.right - b.left, c.expectedWidth);
    EXPECT_EQ(b.bottom - b.top, c.expectedHeight);
    // The layout follows the new size (through the bounds-changed handler).
    EXPECT_EQ((*w)->plotRect.right, b.right - 15);
  }
}

TEST_F(ExecuteTest, MoveExtensionWindowOnlyWhileMovesApply) {
  LocalDataHandle w = Open();
  // The pair holds the horizontal position first: 240 becomes the left edge and 130 the top of the
  // content.
  IssuePair(kCommandMoveWindow, 0, 240, 130);
  Rect r = GetGlobalContentRect((*w)->window);
  EXPECT_EQ(r.left, 240);
  EXPECT_EQ(r.top, 130);
  (*w)->applyMoves = false;  // as while the user's own move is recorded
  // The command still arrives, but the window must stay at 240, 130 and the settings must still be
  // marked as changed.
  IssuePair(kCommandMoveWindow, 0, 400, 300);
  r = GetGlobalContentRect((*w)->window);
  EXPECT_EQ(r.left, 240);
  EXPECT_EQ(r.top, 130);
  EXPECT_TRUE((*w)->settingsDirty);
}

TEST_F(ExecuteTest, ZoomExtensionWindowTogglesBetweenTheTwoStates) {
  LocalDataHandle w = Open();
  Show(w);
  const Rect user = PortBounds(w);
  // The flag names the target state, false for the standard and true for the user state.
  IssueFlag(kCommandZoomWindow, 0, false);  // to the standard state
  const Rect standard = PortBounds(w);
  // Only an equal width together with an equal height counts as no zoom, since the standard state
  // may share one of them with the user state.
  EXPECT_FALSE(standard.right - standard.left == user.right - user.left &&
               standard.bottom - standard.top == user.bottom - user.top);
  EXPECT_TRUE(IsWindowVisible((*w)->window));
  EXPECT_EQ((*w)->plotRect.right, standard.right - 15);
  IssueFlag(kCommandZoomWindow, 0, true);  // back to the user state
  const Rect back = PortBounds(w);
  EXPECT_EQ(back.right - back.left, user.right - user.left);
  EXPECT_EQ(back.bottom - back.top, user.bottom - user.top);
}

// Hidden while it zooms, the window is shown once and stays the active one.
TEST_F(ExecuteTest, AZoomLeavesTheWindowActive) {
  LocalDataHandle w = Open();
  Show(w);
  ASSERT_EQ(FrontWindow(), (*w)->window);
  ASSERT_TRUE(IsWindowHilited((*w)->window));
  // Opening and showing the window may have queued activate events. They are thrown away so that
  // those found later come from the zoom alone.
  FlushEvents(everyEvent, 0);
  IssueFlag(kCommandZoomWindow, 0, false);
  EXPECT_EQ(FrontWindow(), (*w)->window);
  EXPECT_TRUE(IsWindowHilited((*w)->window));
  // Each call takes one activate event off the queue, so the loop ends when none is left and
  // reports every one it meets.
  EventRecord e;
  while (GetNextEvent(activMask, &e)) ADD_FAILURE() << "an activate event, for window " << e.message;
}

TEST_F(ExecuteTest, ShowHideWindowShowsTheWindowAndHidesItWithItsDialog) {
  LocalDataHandle w = Open();
  WindowRef dialogWindow = GetDialogWindow((*w)->settingsDialog);
  // The dialog is brought up first. Otherwise its being hidden at the end would prove nothing.
  IssuePlain(kCommandShowSettingsDialog, 0);
  EXPECT_TRUE(IsWindowVisible(dialogWindow));
  IssueFlag(kCommandShowHideWindow, 0, true);
  EXPECT_TRUE(IsWindowVisible((*w)->window));
  EXPECT_TRUE((*w)->windowActive);
  EXPECT_EQ(FrontWindow(), (*w)->window);
  IssueFlag(kCommandShowHideWindow, 0, false);
  EXPECT_FALSE(IsWindowVisible((*w)->window));
  EXPECT_FALSE(IsWindowVisible(dialogWindow));
}

TEST_F(ExecuteTest, TheHostMenuEntryShowsTheWindowThroughASecondRecordedCommand) {
  LocalDataHandle w = Open();
  // Hidden first, so that the visible window at the end is the work of the menu entry.
  IssueFlag(kCommandShowHideWindow, 0, false);
  ASSERT_FALSE(IsWindowVisible((*w)->window));
  const auto choices = kymo::MenuChoices(host());
  ASSERT_EQ(choices.size(), 1u);
  // With the log empty, entries 0 and 1 are exactly what the menu choice records.
  Log().Clear();
  std::string error;
  ASSERT_TRUE(kymo::ChooseMenuCommand(host(), choices[0].title, &error)) << error;
  const auto& entries = Log().Entries();
  ASSERT_EQ(entries.size(), 2u);
  // The entry's own command comes first. Executing it issues the show command with flag 1, which
  // is logged second and does the showing.
  EXPECT_EQ(entries[0].commandNumber, 16385);
  EXPECT_EQ(entries[1].commandNumber, kCommandShowHideWindow);
  EXPECT_EQ(entries[1].Flag(), 1);
  EXPECT_TRUE(IsWindowVisible((*w)->window));
  EXPECT_TRUE((*w)->windowActive);

  // Its mark follows the front window as the extension reports it when the menus are prepared.
  sdk::MenuItemRecord items{};
  sdk::Block19 block{reinterpret_cast<Handle>(w), (*w)->window, 0, &items};
  // The mark is refreshed by this message, so it is sent again after the window is hidden, before
  // the mark is read a second time.
  Send(sdk::kMsgPrepareMenus, &block);
  EXPECT_TRUE(kymo::MenuChoices(host())[0].front);
  IssueFlag(kCommandShowHideWindow, 0, false);
  Send(sdk::kMsgPrepareMenus, &block);
  EXPECT_FALSE(kymo::MenuChoices(host())[0].front);
}

// ---- numbers without a meaning ----

TEST_F(ExecuteTest, ACommandNumberOutsideTheTableOnlyMarksTheSettingsChanged) {
  AttachRecording(0.001, 400);
  Select(0, 100);
  LocalDataHandle w = Open();
  ReadData(w);
  for (int16_t number : {1, 2, 13, 99, 16384, 16387, -1}) {
    SCOPED_TRACE(number);
    ClearUpdate(w);
    const std::vector<uint8_t> before = Snapshot(w);
    // Sub-code 4 and value 7 would pass as a lead and a channel, so a number sent to the wrong
    // command would be likely to show in the record.
    IssueValue(number, 4, 7);
    EXPECT_TRUE((*w)->settingsDirty);
    EXPECT_EQ(Snapshot(w), before);
    EXPECT_FALSE(HasUpdate(w));
    // A number without a meaning still counts as handed back.
    EXPECT_EQ(LastCommand().state, kymo::LoggedCommand::State::kDelivered);
  }
  EXPECT_TRUE(host().Alerts().empty());
}

}  // namespace
}  // namespace cmdtest
