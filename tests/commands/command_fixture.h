// The command and playback tests' fixture: the real host with this test's own
// copy of the extension (verimo_obj) attached in process, the virtual clock,
// a fresh desktop and a recording of six channels whose values tell them
// apart. Commands are issued as the extension issues them (its selector from
// the host, then the form's service) and come back through the host's log.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sdk/records.h>
#include <toolbox/MacTypes.h>

#include "core/command_log.h"
#include "kymo/doc/recording.h"
#include "kymo_test_host.h"
#include "window/local_data.h"

namespace cmdtest {

// Channel c (0-based) of the fixture's recordings at absolute position i: a
// different ramp per channel, so a lead shows which channel it was read from.
float ChannelValue(int channel, int64_t position);

class CommandTest : public kymotest::KymoTestHost {
 protected:
  CommandTest();
  void SetUp() override;
  void TearDown() override;

 public:  // tables of steps call these

  // A recording of `channels` channels named ch1.. in mV, `samples` long at
  // the interval, as the host's document; then [start, end) is selected.
  void AttachRecording(double interval, int32_t samples, int channels = 6);
  void Select(int64_t start, int64_t end);

  // Message 6 and 7 through Main1.
  LocalDataHandle Open();
  void Close(LocalDataHandle local);
  // What the window's update does before it draws: the lead data are read
  // while they are stale, and the picture is laid out in the port.
  void ReadData(LocalDataHandle local);
  // The window shown, as the host's menu entry shows it (command 0).
  void Show(LocalDataHandle local);

  // Issued as the extension issues them, from outside any message: the host
  // hands them back to the newest open window.
  void IssueValue(int16_t number, int32_t subCode, int16_t value);
  void IssuePair(int16_t number, int32_t subCode, int16_t a, int16_t b);
  void IssueFlag(int16_t number, int32_t subCode, bool flag);
  void IssueBlock(int16_t number, int32_t subCode, int16_t length, const void* data);
  void IssuePlain(int16_t number, int32_t subCode);

  kymo::CommandLog& Log() { return host().Component<kymo::CommandLog>(); }
  // The last entry the log holds.
  const kymo::LoggedCommand& LastCommand();

  // The window's port bounds and whether anything of it waits to be redrawn.
  static Rect PortBounds(LocalDataHandle local);
  static bool HasUpdate(LocalDataHandle local);
  static void ClearUpdate(LocalDataHandle local);
  // Samples of a lead array, empty when the lead has none.
  static std::vector<float> Lead(LocalDataHandle local, int lead);

  std::shared_ptr<kymo::doc::Recording> recording_;
  std::vector<LocalDataHandle> open_;
};

// A settings record as the document would hold it after conversion to the
// machine's order: version 4097 and the defaults of a fresh window.
SettingsRecord DefaultRecord();

inline Rect R(int left, int top, int right, int bottom) {
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}

}  // namespace cmdtest
