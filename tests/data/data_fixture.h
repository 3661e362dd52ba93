// Fixture of the data tests: the real host with this test's own copy of the
// extension objects attached in process, synthetic recordings attached to it,
// a local-data record made as the window's open makes it, and a log of the
// host services the extension calls.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sdk/host_table.h>

#include "kymo/doc/recording.h"
#include "kymo_test_host.h"
#include "window/local_data.h"

namespace datatest {

// Sample value of a channel (numbered from 0) at an absolute position.
using SampleFunction = std::function<float(int channel, int64_t position)>;

// A recording made of segments; each segment is split into blocks of at most
// blockSamples and joins the previous one unless told otherwise.
class RecordingBuilder {
 public:
  explicit RecordingBuilder(double interval = 0.001) : interval_(interval) {}
  RecordingBuilder& Channel(const std::string& name, const std::string& unit);
  // Overrides the parsed unit's magnitude (the channel's scale factor).
  RecordingBuilder& ScaleFactor(int channel, double factor);
  // present[c] false: channel c has no data in this segment (all by default).
  RecordingBuilder& Segment(int64_t length, SampleFunction f, std::vector<bool> present = {}, bool joins = true,
                            int32_t blockSamples = 32000, int64_t start = -1);
  std::shared_ptr<kymo::doc::Recording> Build();

 private:
  double interval_;
  std::vector<kymo::doc::Channel> channels_;
  struct Pending {
    int64_t length;
    SampleFunction f;
    std::vector<bool> present;
    bool joins;
    int32_t blockSamples;
    int64_t start;
  };
  std::vector<Pending> segments_;
};

// One call the extension made through the host table.
struct Call {
  int index;
  std::string name;
  std::vector<std::string> args;  // each argument as text (pointers in hex)
};

// Routes the extension's table through a copy whose entries log each call and
// then run the real service.
class ServiceLog {
 public:
  explicit ServiceLog(HostTable* real);
  ~ServiceLog();
  HostTable* Table() { return &table_; }
  const std::vector<Call>& Calls() const { return calls_; }
  void Clear() { calls_.clear(); }
  // The calls of the given service names, in order.
  std::vector<Call> Only(std::initializer_list<const char*> names) const;
  size_t Count(const char* name) const;

  static ServiceLog* current;
  static HostTable* real;
  std::vector<Call> calls_;

 private:
  HostTable table_{};
};

class DataTest : public kymotest::KymoTestHost {
 protected:
  DataTest();
  void SetUp() override;
  void TearDown() override;

  // Attaches the recording and selects [start, end) as the primary selection.
  void Attach(std::shared_ptr<kymo::doc::Recording> recording);
  void Select(int64_t start, int64_t end);

  // A local-data record with the defaults of a freshly opened window, the lead
  // table of the bundle's 'cTab' 128 and its message strings; no window,
  // dialog or menus.
  LocalDataHandle MakeLocal();
  // The extension's table is the host's; these switch the call log on and off.
  void StartLog();
  void StopLog();
  ServiceLog* Log() { return log_.get(); }

  // Samples of a lead array, empty when the lead has none.
  static std::vector<float> Lead(LocalDataHandle local, int lead);
  void Extract(LocalDataHandle local);

  // The entry point attached in process (set in a test's constructor).
  Main1Proc entry_ = nullptr;

  std::shared_ptr<kymo::doc::Recording> recording_;
  std::vector<LocalDataHandle> locals_;
  std::unique_ptr<ServiceLog> log_;
  Handle messageStrings_ = nullptr;
  std::vector<uint8_t> leadTable_;
};

}  // namespace datatest
