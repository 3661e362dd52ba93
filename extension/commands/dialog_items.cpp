// The settings dialog's items: a click (message 17) issues the command for the
// option or speed it stands for, and the host-drawn items (message 21) are
// drawn. The dialog changes no setting itself: its controls show the new state
// once the command has been executed and SyncControls has run.
#include "commands/commands.h"
#include "frame/host_services.h"
#include "frame/verimo_extension.h"
#include "window/sync_controls.h"

namespace {

bool IsSettingsDialog(DialogRef dialog, LocalDataType** local) {
  return local && dialog && (*local)->settingsDialog == dialog;
}

}  // namespace

void VerimoExtension::HandleDialogItem(DialogRef dialog, int16_t item, LocalDataType** local) {
  if (!IsSettingsDialog(dialog, local)) return;
  if (item >= kItemSpareOption && item <= kItemShowTraceScale) {
    // The check box still shows the old state: ask for the opposite.
    const int16_t shown = static_cast<int16_t>(HostGetDialogItemValue(dialog, item));
    IssueCommandFlag(*this, kCommandSetDisplayOption, item, shown == 0);
  } else if (item == kItemSpeed) {
    // The pop-up already holds the chosen menu item.
    const int16_t chosen = static_cast<int16_t>(HostGetDialogItemValue(dialog, item));
    IssueCommandValue(*this, kCommandSetPlaybackSpeed, kSpeedSubCode, SpeedFromMenuItem(chosen));
  }
}

void VerimoExtension::DrawDialogItem(DialogRef dialog, int16_t item, LocalDataType** local) {
  if (!IsSettingsDialog(dialog, local)) return;
  if (item == kItemRuleDisplay || item == kItemRulePlayback)
    HostDrawStandardUserItem(dialog, item);
  else if (item == kItemPlayingTime)
    DrawPlayingTime(dialog, item, local);
}
