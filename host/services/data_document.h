// The host document as the data services (selections, blocks, channels, units)
// answer from it: one recording attached to the Host, its two selections, and
// the notification that tells open windows the data changed.
//
//   auto rec = std::make_shared<kymo::doc::Recording>(...);
//   kymo::AttachRecording(host, rec);
//   kymo::SetSelection(host, kymo::doc::SelectionKind::kPrimary, 1000, 6000);
//   (open windows are told through notification 0 at each change)
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <toolbox/MacTypes.h>

#include "core/host.h"
#include "kymo/doc/recording.h"

namespace kymo {

// What HostGetDataAccessRef(1) hands out; every block and channel service checks it.
constexpr uint32_t kDataAccessRef = 0x4B444154;  // 'KDAT'

// Makes the recording the host's document: the data services answer from it and
// HostGetValue(1539) gives its channel count. Replacing or detaching a recording
// disposes of the sample handles built from the old one; a handle the extension
// still holds locked is reported as a host problem.
void AttachRecording(Host& host, std::shared_ptr<doc::Recording> recording);
void DetachRecording(Host& host);
// The attached recording, or nullptr.
doc::Recording* AttachedRecording(Host& host);

// The document's selections, in sample positions (end is one past the last
// sample). The ends are put in order and clamped to the recording; without a
// recording attached these report a host problem and change nothing.
// While a secondary selection is set it, not the primary, is the range the
// extension analyses (HostUsePrimarySelection answers false).
void SetSelection(Host& host, doc::SelectionKind kind, int64_t start, int64_t end);
void ClearSelection(Host& host, doc::SelectionKind kind);
// Attaching or detaching a recording and changing a selection end with
// NotifyDataChanged(host); a caller that edits samples in place
// (Block::MutableData) calls Recording::NoteChanged and then NotifyDataChanged.

// Notification 0 (data changed), message 9 with code 0, to the local data of
// every open window (Host::OpenWindowData).
void NotifyDataChanged(Host& host);
// The same to the given local-data handles.
void NotifyDataChanged(Host& host, const std::vector<Handle>& locals);

// Sample handles currently built from the recording (for tests and leak checks).
size_t CachedSampleHandleCount(Host& host);

}  // namespace kymo
