/*
 * Runs the extension against the host inside the test process and gives tests one place to open
 * windows, issue commands and look at the result. SetUp has to come first: it attaches Main1 and
 * points gHostTable at the host's table for direct calls into the extension. Windows are opened
 * and closed by messages and remembered in open_, so TearDown can close those a test left open.
 * Commands go out through the extension's issuing functions, and their outcome is read from the
 * log and the window's local data.
 */
#include "command_fixture.h"

#include <algorithm>
#include <cstring>

#include <sdk/blocks.h>
#include <sdk/messages.h>
#include <toolbox/MacMemory.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/TBDesktop.h>
#include <toolbox/Windows.h>

#include "commands/commands.h"
#include "data/extract.h"
#include "display/display.h"
#include "frame/dispatch.h"
#include "frame/host_services.h"
#include "frame/verimo_extension.h"
#include "services/data_document.h"

namespace cmdtest {

// Equals (channel + 1) * (10 + position % 50): channel 2 at position 53 gives 30 + 3 * 3 = 39. The
// ramp restarts every 50 samples, so positions 50 apart cannot be told from each other.
float ChannelValue(int channel, int64_t position) {
  return static_cast<float>((channel + 1) * 10 + (channel + 1) * (position % 50));
}

CommandTest::CommandTest() {
  loadBundle = false;
}

// gHostTable is set by hand because helpers such as ReadData and IssueValue enter the extension
// without a message, and so without a table argument.
void CommandTest::SetUp() {
  TBResetDesktop();
  TBUseVirtualClock(true);
  KymoTestHost::SetUp();
  AttachInProcess(&Main1);
  gHostTable = host().Table();
}

// Deferred mode is switched off before the closing messages are sent. The loop ends because Close
// takes its window out of open_. The recording is detached after the windows are closed and before
// the host is torn down.
void CommandTest::TearDown() {
  gHostTable = host().Table();
  Log().SetDeferred(false);
  while (!open_.empty()) Close(open_.back());
  if (recording_) kymo::DetachRecording(host());
  KymoTestHost::TearDown();
  TBResetDesktop();
}

// Puts all samples in one segment, whose arrays must match the declared channels in number and
// order. samples must not be negative, since it is converted to size_t.
void CommandTest::AttachRecording(double interval, int32_t samples, int channels) {
  auto r = std::make_shared<kymo::doc::Recording>("commands.test", "test recording");
  for (int c = 0; c < channels; ++c) r->AddChannel(kymo::doc::MakeChannel("ch" + std::to_string(c + 1), "mV"));
  kymo::doc::Segment s;
  s.interval = interval;
  s.length = samples;
  s.channels.resize(size_t(channels));
  for (int c = 0; c < channels; ++c) {
    s.channels[size_t(c)].resize(size_t(samples));
    for (int32_t i = 0; i < samples; ++i) s.channels[size_t(c)][size_t(i)] = ChannelValue(c, i);
  }
  r->AppendSegment(std::move(s));
  recording_ = r;
  kymo::AttachRecording(host(), r);
}

void CommandTest::Select(int64_t start, int64_t end) {
  kymo::SetSelection(host(), kymo::doc::SelectionKind::kPrimary, start, end);
}

LocalDataHandle CommandTest::Open() {
  // The 32-bit result of message 6 is the handle itself. It passes through uint32_t so that its
  // top bit counts as part of the address and not as a sign.
  auto* local = reinterpret_cast<LocalDataHandle>(
      static_cast<uintptr_t>(static_cast<uint32_t>(Send(sdk::kMsgOpenWindow, nullptr))));
  // A failed open is not recorded, so TearDown sends no close message for it.
  if (local) open_.push_back(local);
  return local;
}

// local is passed by value, so TearDown may hand in open_.back() although the erase below removes
// that element.
void CommandTest::Close(LocalDataHandle local) {
  sdk::BlockHandle block{reinterpret_cast<Handle>(local)};
  Send(sdk::kMsgCloseWindow, &block);
  open_.erase(std::remove(open_.begin(), open_.end(), local), open_.end());
}

void CommandTest::ReadData(LocalDataHandle local) {
  if ((*local)->dataStatus == kDataStale) ExtractLeadData(local);
  // The layout of the picture, as the drawing that follows lays it out.
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPortWindowPort((*local)->window);
  const Rect frame = PortBounds(local);
  LayoutDisplay(frame, 1, local);
  SetPort(saved);
}

// The command goes to the newest open window, so local must be that one. A failed assertion leaves
// only this helper; the calling test carries on.
void CommandTest::Show(LocalDataHandle local) {
  ASSERT_EQ(host().OpenWindowData().back(), reinterpret_cast<Handle>(local));
  IssueFlag(kCommandShowHideWindow, 0, true);
}

void CommandTest::IssueValue(int16_t number, int32_t subCode, int16_t value) {
  IssueCommandValue(gExtension, number, subCode, value);
}
void CommandTest::IssuePair(int16_t number, int32_t subCode, int16_t a, int16_t b) {
  IssueCommandPair(gExtension, number, subCode, a, b);
}
void CommandTest::IssueFlag(int16_t number, int32_t subCode, bool flag) {
  IssueCommandFlag(gExtension, number, subCode, flag);
}
void CommandTest::IssueBlock(int16_t number, int32_t subCode, int16_t length, const void* data) {
  IssueCommandBlock(gExtension, number, subCode, length, data);
}
void CommandTest::IssuePlain(int16_t number, int32_t subCode) { IssueCommand(gExtension, number, subCode); }

const kymo::LoggedCommand& CommandTest::LastCommand() {
  static const kymo::LoggedCommand kNone;
  const auto& entries = Log().Entries();
  EXPECT_FALSE(entries.empty());
  return entries.empty() ? kNone : entries.back();
}

Rect CommandTest::PortBounds(LocalDataHandle local) {
  Rect r{0, 0, 0, 0};
  GetWindowPortBounds((*local)->window, &r);
  return r;
}

bool CommandTest::HasUpdate(LocalDataHandle local) {
  RgnHandle region = NewRgn();
  TBGetUpdateRegion((*local)->window, region);
  const bool any = !EmptyRgn(region);
  DisposeRgn(region);
  return any;
}

void CommandTest::ClearUpdate(LocalDataHandle local) { TBClearUpdateRegion((*local)->window); }

// lead counts from 1. The samples are copied, so the result stays usable after the window reads
// its data again or is closed.
std::vector<float> CommandTest::Lead(LocalDataHandle local, int lead) {
  Handle h = (*local)->leadSamples[lead - 1];
  if (!h) return {};
  const float* s = reinterpret_cast<const float*>(*h);
  return std::vector<float>(s, s + (*local)->sampleCount);
}

// The memset leaves whatever is not set below at 0: showTraces is off, and leadChannel is 0 from
// entry 2 on.
SettingsRecord DefaultRecord() {
  SettingsRecord r;
  std::memset(&r, 0, sizeof r);
  r.version = settings::kVersion;
  r.leadChannel[0] = 1;
  r.leadChannel[1] = 2;
  r.primaryLead = 1;
  r.secondaryLead = 2;
  r.removeOffset = 1;
  r.showLoopArrows = 1;
  r.showVectorLine = 1;
  r.showMeanVector = 1;
  r.showTraceValues = 1;
  r.showTraceScale = 1;
  r.loopStyle = 2;
  r.zoom = 2;
  r.playbackSpeed = 1;
  r.pictureScale = 1;
  r.windowVisible = 1;
  r.windowRect = R(100, 100, 500, 400);
  r.dialogTop = 120;
  r.dialogLeft = 600;
  return r;
}

}  // namespace cmdtest
