// Applying a command the host handed back (message 8). Every change of the
// settings, the playback state or the window's placement runs through here,
// whatever issued it. The local record is read again after every host or
// toolbox call: those may move it.
#include <toolbox/Dialogs.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/Windows.h>

#include "analysis/playback.h"
#include "analysis/playback_step.h"
#include "commands/commands.h"
#include "data/extract.h"
#include "frame/host_services.h"
#include "frame/verimo_extension.h"
#include "window/sync_controls.h"
#include "window/window.h"

namespace {

constexpr int16_t kZoomInPart = 7;   // inZoomIn
constexpr int16_t kZoomOutPart = 8;  // inZoomOut

void AssignLeadChannel(const CommandRecord* command, LocalDataType** local) {
  const int32_t lead = command->subCode;
  if (lead < 1 || lead > kLeadCount) return;
  const int16_t channel =
      static_cast<int16_t>(ClampHighFirst(sdk::PayloadValue(command), 1, (*local)->channelCount));
  LocalDataType& d = **local;  // no host call until the invalidation below
  if (lead != d.primaryLead) {
    // The older of the two selected leads gives its channel up; choosing the
    // secondary lead only swaps the two.
    if (lead != d.secondaryLead && d.secondaryLead >= 1 && d.secondaryLead <= kLeadCount)
      d.leadChannel[d.secondaryLead - 1] = 0;
    d.secondaryLead = d.primaryLead;
    d.primaryLead = static_cast<int16_t>(lead);
  }
  if (d.leadChannel[lead - 1] != channel) {
    d.leadChannel[lead - 1] = channel;
    InvalidateLeadData(true, true, local);
  }
}

void SetDisplayOption(const CommandRecord* command, LocalDataType** local) {
  const Boolean on = sdk::PayloadFlag(command) != 0;
  LocalDataType& d = **local;
  switch (command->subCode) {
    case kItemSpareOption:
      d.spareOption = on;
      break;
    case kItemShowTraces:
      d.showTraces = on;
      break;
    case kItemShowVectorLine:
      d.showVectorLine = on;
      break;
    case kItemRemoveOffset:
      d.removeOffset = on;
      InvalidateLeadData(true, true, local);  // the offset is taken out as the data are read
      return;
    case kItemShowMeanVector:
      d.showMeanVector = on;
      break;
    case kItemLoopPlayback:
      d.loopPlayback = on;
      SyncControls(local);  // nothing on the window shows it
      return;
    case kItemShowTraceValues:
      d.showTraceValues = on;
      break;
    case kItemShowLoopArrows:
      d.showLoopArrows = on;
      break;
    case kItemShowTraceScale:
      d.showTraceScale = on;
      break;
    default:
      return;
  }
  InvalidateLeadData(false, false, local);  // only a redraw
}

void SetPlaybackSpeed(const CommandRecord* command, LocalDataType** local) {
  if (command->subCode != kSpeedSubCode) return;
  (*local)->playbackSpeed = sdk::PayloadValue(command);
  // Takes effect at the next step when playback runs.
  double step = 0.0;
  ComputePlaybackStep((*local)->playbackSpeed, (*local)->blockInfo.sampleInterval, step);
  (*local)->playbackStep = step;
  SyncControls(local);
  if (DialogRef dialog = (*local)->settingsDialog) DrawPlayingTime(dialog, kItemPlayingTime, local);
}

void SetLoopStyle(CommandRecord* command, LocalDataType** local) {
  const int16_t style = static_cast<int16_t>(ClampHighFirst(sdk::PayloadValue(command), kMinLoopStyle, kMaxLoopStyle));
  sdk::SetPayloadValue(command, style);  // the host keeps the style that was applied
  if (style != (*local)->loopStyle && (*local)->dataStatus == kDataValid) {
    if (WindowRef window = (*local)->window) {
      const Rect dial = (*local)->dialRect;
      InvalWindowRect(window, &dial);
    }
  }
  (*local)->loopStyle = style;
}

void SetZoom(CommandRecord* command, LocalDataType** local) {
  const int16_t zoom = static_cast<int16_t>(ClampHighFirst(sdk::PayloadValue(command), kMinZoom, kMaxZoom));
  sdk::SetPayloadValue(command, zoom);
  if (zoom != (*local)->zoom) InvalidateWholeWindow((*local)->window);
  (*local)->zoom = zoom;
}

void ShowHideWindow(const CommandRecord* command, LocalDataType** local) {
  if (sdk::PayloadFlag(command) != 0) {
    (*local)->windowActive = true;
    if (WindowRef window = (*local)->window) HostSelectWindow(window);
  } else {
    if (WindowRef window = (*local)->window) HostHideWindow(window);
    if (DialogRef dialog = (*local)->settingsDialog) HostHideWindow(GetDialogWindow(dialog));
  }
}

void MoveExtensionWindow(const CommandRecord* command, LocalDataType** local) {
  // While the user's own move is being recorded the window is already there.
  if (!(*local)->applyMoves) return;
  if (WindowRef window = (*local)->window)
    HostMoveWindow(window, sdk::PayloadPairA(command), sdk::PayloadPairB(command), false);
}

void ResizeExtensionWindow(const CommandRecord* command, LocalDataType** local) {
  WindowRef window = (*local)->window;
  if (!window) return;
  const int32_t width = ClampHighFirst(sdk::PayloadPairA(command), kMinContentWidth, kMaxContentSize);
  const int32_t height = ClampHighFirst(sdk::PayloadPairB(command), kMinContentHeight, kMaxContentSize);
  SetPortWindowPort(window);
  // The layout follows through the bounds-changed handler.
  HostSizeWindow(window, width, height, false);
}

void ZoomExtensionWindow(const CommandRecord* command, LocalDataType** local) {
  WindowRef window = (*local)->window;
  if (!window) return;
  const int16_t part = sdk::PayloadFlag(command) != 0 ? kZoomInPart : kZoomOutPart;
  // Hidden while it changes, so it appears once, in its new place.
  ShowHide(window, false);
  HostZoomWindow(window, part, 0, 1);
  ShowHide(window, true);
  SetPortWindowPort(window);
  ClipToPortBounds(window);
  LayoutWindow(local);
}

}  // namespace

void VerimoExtension::ExecuteCommand(CommandRecord* command, LocalDataType** local) {
  if (!local) return;
  // Whatever the command and whether or not it changes anything.
  (*local)->settingsDirty = true;
  if (!command) return;
  switch (command->commandNumber) {
    case kCommandShowHideWindow:
      ShowHideWindow(command, local);
      break;
    case kCommandApplySettingsRecord:
      ApplySettingsRecord(command, local);
      break;
    case kCommandAssignLeadChannel:
      AssignLeadChannel(command, local);
      break;
    case kCommandSetDisplayOption:
      SetDisplayOption(command, local);
      break;
    case kCommandSetPlaybackSpeed:
      SetPlaybackSpeed(command, local);
      break;
    case kCommandSetLoopStyle:
      SetLoopStyle(command, local);
      break;
    case kCommandSetZoom:
      SetZoom(command, local);
      break;
    case kCommandSetPlaying:
      StartStopPlayback(sdk::PayloadFlag(command) != 0, local, *this);
      break;
    case kCommandMoveWindow:
      MoveExtensionWindow(command, local);
      break;
    case kCommandResizeWindow:
      ResizeExtensionWindow(command, local);
      break;
    case kCommandZoomWindow:
      ZoomExtensionWindow(command, local);
      break;
    case static_cast<uint16_t>(kCommandMenuShowWindow):
      // Shown by a second, recorded command.
      IssueCommandFlag(*this, kCommandShowHideWindow, 0, true);
      break;
    case static_cast<uint16_t>(kCommandShowSettingsDialog):
      if (DialogRef dialog = (*local)->settingsDialog) HostSelectWindow(GetDialogWindow(dialog));
      break;
    default:
      break;  // no meaning: only settingsDirty
  }
}
