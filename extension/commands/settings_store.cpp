// The settings record in the host document: written when the host announces
// a save (if anything changed since the window opened), read when it
// announces an opened document and then issued as command 3, so that
// applying stored settings is recorded like any other change. The host has
// the document's resource file current for both.
#include <cstring>
#include <toolbox/Dialogs.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/Windows.h>

#include "commands/commands.h"
#include "frame/host_services.h"
#include "text/strings.h"
#include "window/window.h"

namespace {

constexpr const char* kSettingsName = "Axis Settings";

// The record of the window as it is now, in machine order.
SettingsRecord CurrentRecord(LocalDataType** local) {
  SettingsRecord r;
  std::memset(&r, 0, sizeof r);
  const LocalDataType& d = **local;
  r.version = settings::kVersion;
  for (int i = 0; i < kLeadCount; ++i) r.leadChannel[i] = d.leadChannel[i];
  r.primaryLead = d.primaryLead;
  r.secondaryLead = d.secondaryLead;
  r.removeOffset = d.removeOffset ? 1 : 0;
  r.loopPlayback = d.loopPlayback ? 1 : 0;
  r.showLoopArrows = d.showLoopArrows ? 1 : 0;
  r.spareOption = d.spareOption ? 1 : 0;
  r.showVectorLine = d.showVectorLine ? 1 : 0;
  r.showMeanVector = d.showMeanVector ? 1 : 0;
  r.showTraces = d.showTraces ? 1 : 0;
  r.showTraceValues = d.showTraceValues ? 1 : 0;
  r.showTraceScale = d.showTraceScale ? 1 : 0;
  r.loopStyle = d.loopStyle;
  r.spareMode = d.spareMode;
  r.zoom = d.zoom;
  r.playbackSpeed = d.playbackSpeed;
  r.pictureScale = d.pictureScale;
  // The toolbox calls below do not move memory, but the record is not read after them anyway.
  WindowRef window = d.window;
  DialogRef dialog = d.settingsDialog;
  if (window) {
    r.windowVisible = IsWindowVisible(window) ? 1 : 0;
    r.windowRect = GetGlobalContentRect(window);
  }
  if (dialog) {
    const Rect dialogRect = GetGlobalContentRect(GetDialogWindow(dialog));
    r.dialogTop = dialogRect.top;
    r.dialogLeft = dialogRect.left;
  }
  return r;
}

}  // namespace

void StoreSettings(LocalDataType** local, ExtensionObject& extension) {
  if (!local || !(*local)->settingsDirty) return;  // the document keeps the record it has
  const SettingsRecord record = CurrentRecord(local);
  Handle h = HostNewHandle(static_cast<int32_t>(sizeof record));
  // Without memory the document's record is left as it is rather than removed.
  if (!h) return;
  std::memcpy(*h, &record, sizeof record);
  extension.PutNamedSettings(PascalString(kSettingsName), h);  // resource errors are not reported
  HostDisposeHandle(h);
}

void LoadSettings(LocalDataType** local, ExtensionObject& extension) {
  if (!local) return;
  Handle stored = extension.GetNamedSettings(PascalString(kSettingsName));
  if (!stored || HostGetHandleSize(stored) != static_cast<int32_t>(settings::kRecordSize)) {
    // Nothing usable: an empty block, so the current settings are written at the next save.
    IssueCommandBlock(extension, kCommandApplySettingsRecord, 0, 0, nullptr);
    return;
  }
  HostLockHandle(stored);
  IssueCommandBlock(extension, kCommandApplySettingsRecord, 0, static_cast<int16_t>(settings::kRecordSize), *stored);
  // The resource stays loaded: its data go back to the file's order, so that
  // the next read (a revert) converts them once again instead of undoing it.
  extension.SettingsFlipper(*stored, settings::kRecordSize, true);
  HostUnlockHandle(stored);
}
