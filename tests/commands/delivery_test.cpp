// Immediate and deferred delivery of commands end in the same state: each
// sequence of user actions and host commands runs once in each mode, on a
// fresh window, and the window's settings, its place and the command log
// must agree.
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sdk/blocks.h>
#include <sdk/messages.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/Windows.h>

#include "command_fixture.h"
#include "commands/commands.h"
#include "shell/idle.h"
#include "window/sync_controls.h"
#include "window/window.h"

namespace cmdtest {
namespace {

// The helpers are public because the steps are lambdas that call them through a DeliveryTest
// reference.
class DeliveryTest : public CommandTest {
 public:
  // The zoom box and activation as the window loop reports them: with the
  // window's port current.
  void ZoomBox(LocalDataHandle w, bool zoomIn) {
    sdk::Block13 block{reinterpret_cast<Handle>(w), (*w)->window, static_cast<uint8_t>(zoomIn ? 1 : 0)};
    SendInPort(w, sdk::kMsgZoom, &block);
  }
  void Activate(LocalDataHandle w, bool on) {
    sdk::Block16 block{reinterpret_cast<Handle>(w), (*w)->window, static_cast<uint8_t>(on ? 1 : 0)};
    SendInPort(w, sdk::kMsgActivate, &block);
  }
  // Makes the window's port current only for the length of the message and then restores the
  // caller's, so one step cannot change the port the next one starts with.
  void SendInPort(LocalDataHandle w, int16_t message, void* block) {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort((*w)->window);
    Send(message, block);
    SetPort(saved);
  }
  void Tick(uint32_t ticks) { kymo::IdleDriver(host()).Advance(ticks); }
  // Takes the first choice the host offers; at(0) throws if there is none. A failed assertion ends
  // this helper but not the sequence, whose remaining steps still run.
  void ChooseMenu() {
    std::string error;
    ASSERT_TRUE(kymo::ChooseMenuCommand(host(), kymo::MenuChoices(host()).at(0).title, &error)) << error;
  }

  // Everything a sequence can change, as text (a mismatch shows the field).
  static std::string State(LocalDataHandle w) {
    const LocalDataType& d = **w;
    std::ostringstream s;
    s << "leads " << d.primaryLead << "/" << d.secondaryLead << " channels";
    for (int16_t c : d.leadChannel) s << " " << c;
    // The casts make the flags print as digits whatever small type they have. The nine option
    // digits run together, so a mismatch has to be read by position: the second digit is
    // showTraces, the ninth showTraceScale.
    s << "\noptions " << int(d.spareOption) << int(d.showTraces) << int(d.showVectorLine) << int(d.removeOffset)
      << int(d.showMeanVector) << int(d.loopPlayback) << int(d.showTraceValues) << int(d.showLoopArrows)
      << int(d.showTraceScale) << "\nloop " << d.loopStyle << " spare " << d.spareMode << " zoom " << d.zoom
      << " speed " << d.playbackSpeed << " picture " << d.pictureScale << "\nplaying " << int(d.playing)
      << " index " << d.currentIndex << " status " << d.dataStatus << " active " << int(d.windowActive)
      << " dirty " << int(d.settingsDirty);
    // The window's place and visibility are asked of the window itself, not taken from the local
    // data, so a setting that was stored but not carried out shows up as a difference.
    const Rect r = GetGlobalContentRect(d.window);
    s << "\nwindow " << r.left << "," << r.top << "," << r.right << "," << r.bottom << " visible "
      << int(IsWindowVisible(d.window));
    return s.str();
  }
  std::string LogText() {
    std::ostringstream s;
    for (const kymo::LoggedCommand& c : Log().Entries()) {
      // The delivery state is part of the text, so a command left waiting in one mode makes the
      // logs differ even when number, sub-code and payload agree.
      s << c.commandNumber << "/" << c.subCode << "/" << kymo::CommandFormName(c.form) << "/" << int(c.state) << ":";
      // Starts behind the 8-byte header: number and sub-code are already printed from their
      // fields, and the first two bytes are the host's own. The value 2 of command 77 begins as "2
      // 0" on a little-endian machine.
      for (size_t i = kCommandHeaderSize; i < c.bytes.size(); ++i) s << " " << int(c.bytes[i]);
      s << "\n";
    }
    return s.str();
  }
};

using Step = std::function<void(DeliveryTest&, LocalDataHandle)>;

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

TEST_F(DeliveryTest, ImmediateAndDeferredDeliveryEndInTheSameState) {
  // Static, so the lambdas below can use it without a capture. It departs from the defaults in
  // several fields at once: entry 0 of leadChannel is cleared, entry 2 gets channel 3, lead 3
  // becomes the primary one, and the window rectangle is 700 by 500.
  static const SettingsRecord kRecord = [] {
    SettingsRecord r = DefaultRecord();
    r.leadChannel[0] = 0;
    r.leadChannel[2] = 3;
    r.primaryLead = 3;
    r.zoom = 100;
    r.loopStyle = 3;
    r.showTraces = 1;
    r.windowRect = R(60, 80, 760, 580);
    return r;
  }();
  // Most steps leave the window argument unnamed: a command they issue is handed to the newest
  // open window, which is the one opened for this run. The steps that send a message or read data
  // need the handle itself.
  const std::vector<Sequence> sequences = {
      {"zoom and loop style, clamped and written back",
       {[](DeliveryTest& t, LocalDataHandle) { t.IssueValue(kCommandSetZoom, 0, 16); },
        [](DeliveryTest& t, LocalDataHandle) { t.IssueValue(kCommandSetZoom, 0, 64); },
        [](DeliveryTest& t, LocalDataHandle) { t.IssueValue(kCommandSetLoopStyle, 0, 0); }}},
      {"three leads chosen in turn",
       {[](DeliveryTest& t, LocalDataHandle) { t.IssueValue(kCommandAssignLeadChannel, 5, 3); },
        [](DeliveryTest& t, LocalDataHandle) { t.IssueValue(kCommandAssignLeadChannel, 2, 4); },
        [](DeliveryTest& t, LocalDataHandle) { t.IssueValue(kCommandAssignLeadChannel, 5, 1); }}},
      {"display options",
       {[](DeliveryTest& t, LocalDataHandle) { t.IssueFlag(kCommandSetDisplayOption, kItemShowTraces, true); },
        [](DeliveryTest& t, LocalDataHandle) { t.IssueFlag(kCommandSetDisplayOption, kItemRemoveOffset, false); },
        [](DeliveryTest& t, LocalDataHandle) { t.IssueFlag(kCommandSetDisplayOption, kItemLoopPlayback, true); }}},
      {"window size, place and the zoom box",
       {[](DeliveryTest& t, LocalDataHandle) { t.IssuePair(kCommandResizeWindow, 0, 700, 5000); },
        [](DeliveryTest& t, LocalDataHandle) { t.IssuePair(kCommandMoveWindow, 0, 50, 60); },
        [](DeliveryTest& t, LocalDataHandle w) { t.ZoomBox(w, false); },
        [](DeliveryTest& t, LocalDataHandle w) { t.ZoomBox(w, true); }}},
      {"hidden, shown from the menu, then activated",
       {[](DeliveryTest& t, LocalDataHandle) { t.IssueFlag(kCommandShowHideWindow, 0, false); },
        [](DeliveryTest& t, LocalDataHandle) { t.ChooseMenu(); },
        [](DeliveryTest& t, LocalDataHandle w) { t.Activate(w, true); },
        [](DeliveryTest& t, LocalDataHandle w) { t.Activate(w, false); }}},
      {"first activation shows the window",
       {[](DeliveryTest& t, LocalDataHandle w) { t.Activate(w, true); }}},
      {"a stored record, then a zoom",
       {[](DeliveryTest& t, LocalDataHandle) {
          // The block form carries its length as an int16, so a record passed this way must stay
          // below 32768 bytes.
          t.IssueBlock(kCommandApplySettingsRecord, 0, static_cast<int16_t>(sizeof kRecord), &kRecord);
        },
        [](DeliveryTest& t, LocalDataHandle) { t.IssueValue(kCommandSetZoom, 0, 4); }}},
      {"playback at a speed, some ticks, stopped",
       {[](DeliveryTest& t, LocalDataHandle w) { t.ReadData(w); },
        [](DeliveryTest& t, LocalDataHandle) { t.IssueValue(kCommandSetPlaybackSpeed, kSpeedSubCode, 5); },
        [](DeliveryTest& t, LocalDataHandle) { t.IssueFlag(kCommandSetPlaying, 0, true); },
        [](DeliveryTest& t, LocalDataHandle) { t.Tick(3); },
        [](DeliveryTest& t, LocalDataHandle) { t.IssueFlag(kCommandSetPlaying, 0, false); }}},
      {"a command without a meaning", {[](DeliveryTest& t, LocalDataHandle) { t.IssueValue(77, 1, 2); }}},
  };
  AttachRecording(1.0 / 500, 3000);
  // 1000 samples at 2 ms, two seconds of the six recorded. Recording and selection are set once,
  // so both modes of every sequence work on the same data.
  Select(100, 1100);
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    std::string states[2];
    std::string logs[2];
    // Pass 0 delivers immediately and pass 1 defers; the number also selects the slot in states
    // and logs.
    for (int deferred = 0; deferred < 2; ++deferred) {
      // The pass before may have left deferred mode on. Opening and the first read have to run
      // alike in both passes, so the mode under test is set only after them.
      Log().SetDeferred(false);
      Log().Clear();
      LocalDataHandle w = Open();
      ASSERT_NE(w, nullptr);
      ReadData(w);
      Log().SetDeferred(deferred != 0);
      for (const Step& step : sequence.steps) step(*this, w);
      // Commands the host issued itself wait for the next message in deferred mode.
      Log().DeliverPending();
      // A command still waiting here would mean that the state read next is not the final one.
      EXPECT_EQ(Log().PendingCount(), 0u);
      // State and log are taken before Close, after which the handle must not be followed.
      states[deferred] = State(w);
      logs[deferred] = LogText();
      Close(w);
    }
    EXPECT_EQ(states[0], states[1]);
    EXPECT_EQ(logs[0], logs[1]);
    // Two empty logs would agree without proving anything, so each sequence must cause at least
    // one command, even the one that consists of a single activation. Checking one log is enough,
    // as the line above compares both.
    EXPECT_FALSE(logs[0].empty());
  }
}

}  // namespace
}  // namespace cmdtest
