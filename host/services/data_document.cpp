// Attaching a recording and setting its selections: the host side of the data
// services' document.
#include "services/data_document.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <toolbox/MacMemory.h>

#include <sdk/blocks.h>
#include <sdk/messages.h>

#include "services/data_state.h"

namespace kymo {
namespace services {

// Unlike DropSamples, this reports no locks: it only frees the handles the cache still owns.
DataState::~DataState() {
  for (auto& [key, entry] : samples)
    if (entry.handle) DisposeHandle(entry.handle);
}

// Empties the whole cache: a handle still locked is reported and then disposed of like the others,
// so a pointer the extension kept from it is dead after this call.
void DataState::DropSamples(Host& host, const char* why) {
  for (auto& [key, entry] : samples) {
    if (entry.locks > 0)
      host.ReportProblem(std::string("sample handle of channel ") + std::to_string(key.first) + ", block " +
                         std::to_string(key.second) + " still locked when " + why);
    // An entry can have a null handle, because the lock service counts a lock even when the
    // samples could not be read or allocated.
    if (entry.handle) DisposeHandle(entry.handle);
  }
  samples.clear();
}

// The null test matters, since entries whose build failed hold a null handle and would otherwise
// match.
bool DataState::HoldsSampleHandle(Handle h) const {
  return h && std::any_of(samples.begin(), samples.end(), [h](const auto& e) { return e.second.handle == h; });
}

DataState& Data(Host& host) { return host.Component<DataState>(); }

// With no recording the record still carries the magic and its kind, but byte 5 stays 0, so
// RecordValid rejects it.
void FillSelectionRecord(const doc::Recording* recording, doc::SelectionKind kind, SelectionRecord* out) {
  std::memset(out, 0, sizeof *out);
  std::memcpy(out->host0, kSelectionMagic, 4);
  out->host0[4] = kind == doc::SelectionKind::kPrimary ? kSelectionPrimary : kSelectionSecondary;
  if (!recording) return;
  const doc::Selection& s = recording->GetSelection(kind);
  out->host0[5] = s.valid ? 1 : 0;
  // A selection dragged from right to left covers the same samples.
  out->start = std::min(s.start, s.end);
  // Start 6000 and end 1000 come out as 1000 to 6000.
  out->end = std::max(s.start, s.end);
}

}  // namespace services

void AttachRecording(Host& host, std::shared_ptr<doc::Recording> recording) {
  services::DataState& state = services::Data(host);
  // Entries are keyed by channel and block alone, so old ones left here would be served as samples
  // of the new recording.
  state.DropSamples(host, "the recording was replaced");
  state.recording = std::move(recording);
  // The lock service compares this with ChangeCount to tell whether the cached handles are out of
  // date.
  state.builtAt = state.recording ? state.recording->ChangeCount() : 0;
  // The recording is looked up at each query rather than captured, so the count follows later
  // replacements and is 0 once detached.
  host.SetValueSource(sdk::kValueChannelCount, [&host]() -> int32_t {
    const doc::Recording* r = AttachedRecording(host);
    return r ? r->ChannelCount() : 0;
  });
  NotifyDataChanged(host);
}

void DetachRecording(Host& host) { AttachRecording(host, nullptr); }

doc::Recording* AttachedRecording(Host& host) { return services::Data(host).recording.get(); }

void SetSelection(Host& host, doc::SelectionKind kind, int64_t start, int64_t end) {
  doc::Recording* r = AttachedRecording(host);
  if (!r) {
    host.ReportProblem("SetSelection: no recording is attached");
    return;
  }
  r->SetSelection(kind, std::min(start, end), std::max(start, end));
  NotifyDataChanged(host);
}

void ClearSelection(Host& host, doc::SelectionKind kind) {
  doc::Recording* r = AttachedRecording(host);
  if (!r) {
    host.ReportProblem("ClearSelection: no recording is attached");
    return;
  }
  r->ClearSelection(kind);
  NotifyDataChanged(host);
}

void NotifyDataChanged(Host& host, const std::vector<Handle>& locals) {
  if (!host.HasExtension()) return;
  for (Handle local : locals) {
    sdk::Block9 block{};
    block.local = local;
    block.code = sdk::kNoteDataChanged;
    host.Send(sdk::kMsgNotify, &block);
  }
}

void NotifyDataChanged(Host& host) {
  // A copy: the extension may close a window while it is told.
  const std::vector<Handle> locals = host.OpenWindowData();
  NotifyDataChanged(host, locals);
}

// Counts entries, including a locked one whose handle could not be built.
size_t CachedSampleHandleCount(Host& host) { return services::Data(host).samples.size(); }

}  // namespace kymo
