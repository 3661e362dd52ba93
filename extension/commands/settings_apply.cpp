// Command 3: a settings record, as stored in the document, applied to the
// window. Sub-code 0 applies all of it; any other sub-code only the display
// options, loop style, spare mode, zoom and speed.
#include <cstring>
#include <toolbox/Dialogs.h>

#include "commands/commands.h"
#include "data/extract.h"
#include "frame/host_services.h"
#include "text/strings.h"
#include "window/sync_controls.h"
#include "window/window.h"

namespace {

constexpr int16_t kWrongVersionMessage = 12;  // item of the message strings

Boolean Flag(uint8_t byte) { return byte != 0; }  // any non-zero byte counts as set

int16_t Clamp16(int16_t v, int16_t lo, int16_t hi) { return static_cast<int16_t>(ClampHighFirst(v, lo, hi)); }

}  // namespace

void ApplySettingsRecord(const CommandRecord* command, LocalDataType** local) {
  if (!local || !command) return;
  const int16_t length = sdk::PayloadBlockLength(command);
  if (length <= 0) return;  // the document held no usable settings
  // The record is read only as far as the block goes: a shorter one cannot
  // be applied and is refused like one of another version.
  SettingsRecord record;
  std::memset(&record, 0, sizeof record);
  const size_t available = static_cast<size_t>(length) < sizeof record ? static_cast<size_t>(length) : sizeof record;
  std::memcpy(&record, sdk::PayloadBlockData(command), available);
  if (available < sizeof record || record.version != settings::kVersion) {
    Str255Value message = ListString((*local)->messageStrings, kWrongVersionMessage);
    HostShowAlert(message);
    return;
  }

  const bool everything = command->subCode == 0;
  const int16_t primary = Clamp16(record.primaryLead, 1, kLeadCount);
  const int16_t secondary = Clamp16(record.secondaryLead, 1, kLeadCount);
  // A damaged record may name one lead twice: the axis would then be worked out
  // from one lead alone, so the window keeps its own two leads and channels.
  if (everything && primary != secondary) {
    LocalDataType& d = **local;
    d.primaryLead = primary;
    d.secondaryLead = secondary;
    // Only the two selected leads keep a channel.
    for (int16_t lead = 1; lead <= kLeadCount; ++lead) {
      const bool selected = lead == d.primaryLead || lead == d.secondaryLead;
      d.leadChannel[lead - 1] = selected ? Clamp16(record.leadChannel[lead - 1], 0, d.channelCount) : int16_t(0);
    }
  }

  (*local)->removeOffset = Flag(record.removeOffset);
  (*local)->loopPlayback = Flag(record.loopPlayback);
  // Data already read, or refused with an error, are read again with the new
  // channels and offset (an update reads only data marked stale); data not
  // read yet will be read with them when first needed.
  if ((*local)->dataStatus != kDataStale) InvalidateLeadData(true, true, local);

  LocalDataType& d = **local;
  d.showLoopArrows = Flag(record.showLoopArrows);
  d.spareOption = Flag(record.spareOption);
  d.showVectorLine = Flag(record.showVectorLine);
  d.showMeanVector = Flag(record.showMeanVector);
  d.showTraces = Flag(record.showTraces);
  d.showTraceValues = Flag(record.showTraceValues);
  d.showTraceScale = Flag(record.showTraceScale);
  d.loopStyle = Clamp16(record.loopStyle, kMinLoopStyle, kMaxLoopStyle);
  d.spareMode = Clamp16(record.spareMode, 0, 2);
  d.zoom = Clamp16(record.zoom, kMinZoom, kMaxZoom);
  d.playbackSpeed = record.playbackSpeed;  // only ever one of the menu's codes

  if (!everything) {
    SyncControls(local);  // the dialog's boxes and pop-up show the flags just copied
    return;
  }
  d.pictureScale = record.pictureScale;
  ApplyWindowRect((*local)->window, Flag(record.windowVisible), record.windowRect);
  LayoutWindow(local);  // ends by bringing the controls in line
  if (DialogRef dialog = (*local)->settingsDialog) {
    // Kept where the dialog's whole content still has 16-bit coordinates.
    WindowRef dialogWindow = GetDialogWindow(dialog);
    Rect content;
    GetWindowBounds(dialogWindow, kWindowContentRgn, &content);
    const int16_t left = LastCornerFor(record.dialogLeft, int32_t(content.right) - content.left);
    const int16_t top = LastCornerFor(record.dialogTop, int32_t(content.bottom) - content.top);
    HostMoveWindow(dialogWindow, left, top, false);
  }
}
