/*
 * Supplies the data tests with synthetic recordings, a log of host calls and the records the
 * extension works on. A builder gathers channels and segments, and Build turns them into a
 * recording that Attach hands to the host. The extension's calls go through gHostTable: it points
 * at the host's own table, or, between StartLog and StopLog, at a copy whose listed entries note
 * each call and then forward it. SetUp must run before MakeLocal, which needs the strings and lead
 * table read there; TearDown frees the records made.
 */
#include "data_fixture.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include <toolbox/MacMemory.h>
#include <toolbox/Resources.h>

#include "frame/dispatch.h"
#include "frame/host_services.h"
#include "services/data_document.h"
#include "data/extract.h"
#include "window/window.h"

namespace datatest {

// ---- recordings ----

RecordingBuilder& RecordingBuilder::Channel(const std::string& name, const std::string& unit) {
  channels_.push_back(kymo::doc::MakeChannel(name, unit));
  return *this;
}

// Channels count from 0 here, and the channel must already have been added: at() throws for one
// that has not.
RecordingBuilder& RecordingBuilder::ScaleFactor(int channel, double factor) {
  channels_.at(size_t(channel)).unit.magnitude = factor;
  return *this;
}

RecordingBuilder& RecordingBuilder::Segment(int64_t length, SampleFunction f, std::vector<bool> present, bool joins,
                                            int32_t blockSamples, int64_t start) {
  segments_.push_back({length, std::move(f), std::move(present), joins, blockSamples, start});
  return *this;
}

std::shared_ptr<kymo::doc::Recording> RecordingBuilder::Build() {
  auto r = std::make_shared<kymo::doc::Recording>("synthetic.test", "test recording");
  for (const auto& c : channels_) r->AddChannel(c);
  for (const Pending& p : segments_) {
    kymo::doc::Segment s;
    s.interval = interval_;
    s.length = p.length;
    s.joinsPrevious = p.joins;
    s.start = p.start;
    // A negative start means right behind what is already appended. After two segments of 1000 the
    // default gives 2000, while an explicit 2500 leaves a gap of 500. The sample function receives
    // these absolute positions.
    const int64_t first = p.start >= 0 ? p.start : r->EndPosition();
    s.channels.resize(channels_.size());
    for (size_t c = 0; c < channels_.size(); ++c) {
      // An absent channel keeps an empty vector. An empty list means all channels are present;
      // otherwise it needs one entry per channel.
      if (!p.present.empty() && !p.present[c]) continue;
      s.channels[c].resize(size_t(p.length));
      for (int64_t i = 0; i < p.length; ++i) s.channels[c][size_t(i)] = p.f(int(c), first + i);
    }
    r->AppendSegment(std::move(s), p.blockSamples);
  }
  return r;
}

// ---- the service log ----

ServiceLog* ServiceLog::current = nullptr;
HostTable* ServiceLog::real = nullptr;

namespace {

// Seventeen significant digits keep a double exact in text.
template <typename T>
std::string ArgText(T v) {
  char buffer[48];
  if constexpr (std::is_pointer_v<T>)
    std::snprintf(buffer, sizeof buffer, "%p", reinterpret_cast<const void*>(v));
  else if constexpr (std::is_floating_point_v<T>)
    std::snprintf(buffer, sizeof buffer, "%.17g", double(v));
  else if constexpr (std::is_signed_v<T>)
    std::snprintf(buffer, sizeof buffer, "%lld", (long long)v);
  else
    std::snprintf(buffer, sizeof buffer, "%llu", (unsigned long long)v);
  return buffer;
}

struct Recorder {
  int index;
  const char* name;
  template <typename... A>
  void With(A... args) {
    // Runs before the real service, so the text shows the arguments as passed in. Without a
    // current log the call is still forwarded.
    if (ServiceLog::current) ServiceLog::current->calls_.push_back({index, name, {ArgText(args)...}});
  }
};

// The args parameter carries its own parentheses, so it serves both With and the forwarded call.
// The real entry is looked up at each call, so one replaced in the host's table is reached too.
#define HOST_SERVICE(index, name, result, params, args)                               \
  result Spy##name params {                                                           \
    Recorder{index, #name}.With args;                                                 \
    return reinterpret_cast<result(*) params>(ServiceLog::real->entry[index]) args; \
  }
#include <sdk/services.def>
#undef HOST_SERVICE

}  // namespace

// Copying first keeps the entries that the list does not name. The spies are plain functions
// without an object, hence the static pointers and one current log at a time.
ServiceLog::ServiceLog(HostTable* realTable) {
  real = realTable;
  table_ = *realTable;
#define HOST_SERVICE(index, name, result, params, args) table_.entry[index] = reinterpret_cast<HostService>(&Spy##name);
#include <sdk/services.def>
#undef HOST_SERVICE
  current = this;
}

// When StartLog replaces a log, the new one is constructed before the old one is destroyed; the
// test keeps the new one current.
ServiceLog::~ServiceLog() {
  if (current == this) current = nullptr;
}

std::vector<Call> ServiceLog::Only(std::initializer_list<const char*> names) const {
  std::vector<Call> out;
  for (const Call& c : calls_)
    for (const char* n : names)
      if (c.name == n) out.push_back(c);
  return out;
}

size_t ServiceLog::Count(const char* name) const {
  size_t n = 0;
  for (const Call& c : calls_) n += c.name == name;
  return n;
}

// ---- the fixture ----

DataTest::DataTest() {
  loadBundle = false;
  // Every unlocked handle moves after every service call: a pointer kept across
  // one reads freed memory, which ASan reports and the values give away.
  options.scramble = true;
}

void DataTest::SetUp() {
  KymoTestHost::SetUp();
  AttachInProcess(entry_ ? entry_ : &Main1);
  gHostTable = host().Table();

  // Get1Resource searches only the current resource file, so the extension's file is made current
  // and the former one put back afterwards.
  const int16_t saved = CurResFile();
  UseResFile(host().ExtensionResourceFile());
  Handle strings = Get1Resource(FOUR_CC('S', 'T', 'R', '#'), 2901);
  ASSERT_NE(strings, nullptr) << "the bundle's resource file has no 'STR#' 2901";
  // Detached, the handle no longer belongs to the Resource Manager, and TearDown may dispose of
  // it.
  DetachResource(strings);
  messageStrings_ = strings;
  Handle table = Get1Resource(FOUR_CC('c', 'T', 'a', 'b'), 128);
  ASSERT_NE(table, nullptr) << "the bundle's resource file has no 'cTab' 128";
  leadTable_.assign(reinterpret_cast<const uint8_t*>(*table),
                    reinterpret_cast<const uint8_t*>(*table) + GetHandleSize(table));
  UseResFile(saved);
}

void DataTest::TearDown() {
  // Must precede the reset, as gHostTable may still point into the log's table.
  gHostTable = host().Table();
  log_.reset();
  for (LocalDataHandle local : locals_) {
    for (Handle& h : (*local)->leadSamples)
      if (h) DisposeHandle(h), h = nullptr;
    if ((*local)->messageStrings) DisposeHandle((*local)->messageStrings);
    DisposeHandle(reinterpret_cast<Handle>(local));
  }
  locals_.clear();
  if (messageStrings_) DisposeHandle(messageStrings_);
  messageStrings_ = nullptr;
  kymo::DetachRecording(host());
  KymoTestHost::TearDown();
}

void DataTest::Attach(std::shared_ptr<kymo::doc::Recording> recording) {
  recording_ = recording;
  kymo::AttachRecording(host(), std::move(recording));
}

void DataTest::Select(int64_t start, int64_t end) {
  kymo::SetSelection(host(), kymo::doc::SelectionKind::kPrimary, start, end);
}

LocalDataHandle DataTest::MakeLocal() {
  Handle h = NewHandleClear(sizeof(LocalDataType));
  EXPECT_NE(h, nullptr);
  auto local = reinterpret_cast<LocalDataHandle>(h);
  // Host services move unlocked handles: ask before taking the record's address.
  const int16_t channels = int16_t(HostGetValue(sdk::kValueChannelCount));
  // HandToHand puts a copy into strings, so each record owns its strings. It allocates, so it too
  // comes before the record's address is taken.
  Handle strings = messageStrings_;
  HandToHand(&strings);
  LocalDataType& d = **local;
  d.messageStrings = strings;
  d.channelCount = channels;
  // A table shorter than the field leaves the rest zero, from NewHandleClear.
  std::memcpy(d.leadCoefficients, leadTable_.data(), std::min(leadTable_.size(), sizeof d.leadCoefficients));
  // A window's defaults, without the window.
  ApplyWindowDefaults(d);
  locals_.push_back(local);
  return local;
}

void DataTest::StartLog() {
  log_ = std::make_unique<ServiceLog>(host().Table());
  gHostTable = log_->Table();
}

// The log itself is kept, so its calls can be examined afterwards.
void DataTest::StopLog() { gHostTable = host().Table(); }

// Leads count from 1. The result is a copy, which stays good when the handle moves.
std::vector<float> DataTest::Lead(LocalDataHandle local, int lead) {
  Handle h = (*local)->leadSamples[lead - 1];
  if (!h) return {};
  const float* s = reinterpret_cast<const float*>(*h);
  return std::vector<float>(s, s + (*local)->sampleCount);
}

void DataTest::Extract(LocalDataHandle local) { ExtractLeadData(local); }

}  // namespace datatest
