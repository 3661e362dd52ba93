#include "window/sync_controls.h"

#include <toolbox/Controls.h>
#include <toolbox/Dialogs.h>
#include <toolbox/Quickdraw.h>

#include "frame/host_services.h"
#include "text/strings.h"

namespace {

struct SpeedItem {
  int16_t item;
  int16_t speed;
};

// A negative code -n plays at 1/n of real time, a positive n at n times.
constexpr SpeedItem kSpeedItems[] = {
    {1, -1000}, {2, -100}, {3, -10}, {4, -5}, {5, -2}, {6, 1}, {7, 2}, {8, 5}, {9, 10}, {10, 100}, {11, 1000},
};
constexpr int16_t kDefaultSpeed = 1;
constexpr int16_t kDefaultSpeedItem = 6;

}  // namespace

int16_t SpeedFromMenuItem(int16_t item) {
  for (const SpeedItem& s : kSpeedItems)
    if (s.item == item) return s.speed;
  return kDefaultSpeed;
}

int16_t MenuItemFromSpeed(int16_t speed) {
  for (const SpeedItem& s : kSpeedItems)
    if (s.speed == speed) return s.item;
  return kDefaultSpeedItem;
}

void SyncControls(LocalDataType** local) {
  if (!local) return;
  if (ControlRef scrollBar = (*local)->scrollBar) {
    if ((*local)->sampleCount > 1) {
      SetControlMaximum(scrollBar, static_cast<int16_t>((*local)->sampleCount - 1));
      SetControlValue(scrollBar, static_cast<int16_t>((*local)->currentIndex));
    } else {
      SetControlMaximum(scrollBar, 0);
      SetControlValue(scrollBar, 0);
    }
  }
  DialogRef dialog = (*local)->settingsDialog;
  if (!dialog) return;
  // Each host call may move the record: it is read again for every item.
  HostSetDialogItemFlag(dialog, kItemSpareOption, (*local)->spareOption);
  HostSetDialogItemFlag(dialog, kItemShowTraces, (*local)->showTraces);
  HostSetDialogItemFlag(dialog, kItemShowVectorLine, (*local)->showVectorLine);
  HostSetDialogItemFlag(dialog, kItemRemoveOffset, (*local)->removeOffset);
  HostSetDialogItemFlag(dialog, kItemShowMeanVector, (*local)->showMeanVector);
  HostSetDialogItemFlag(dialog, kItemLoopPlayback, (*local)->loopPlayback);
  HostSetDialogItemFlag(dialog, kItemShowTraceValues, (*local)->showTraceValues);
  HostSetDialogItemActive(dialog, kItemShowTraceValues, (*local)->showTraces);
  HostSetDialogItemFlag(dialog, kItemShowLoopArrows, (*local)->showLoopArrows);
  HostSetDialogItemFlag(dialog, kItemShowTraceScale, (*local)->showTraceScale);
  HostSetDialogItemActive(dialog, kItemShowTraceScale, (*local)->showTraces);
  HostSetDialogItemValue(dialog, kItemSpeed, MenuItemFromSpeed((*local)->playbackSpeed));
}

void DrawPlayingTime(DialogRef dialog, int16_t /*item*/, LocalDataType** local) {
  if (!local || !dialog) return;
  // Drawn in the dialog whatever port is current (a speed command draws it
  // while the analysis window's port is).
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPort(GetDialogPort(dialog));

  Rect box;
  HostGetDialogItemRect(dialog, kItemPlayingTime, &box);
  const int32_t samples = (*local)->sampleCount;
  if (samples <= 0) {
    EraseRect(&box);
    SetPort(saved);
    return;
  }
  const int16_t speed = (*local)->playbackSpeed;
  // Counted in sample intervals, in double precision (1000x of 1500 samples is 1.5).
  const double playingTime = speed < 0 ? samples * static_cast<double>(-static_cast<int32_t>(speed))
                                       : samples / static_cast<double>(speed);
  // A copy: the host gets a pointer it can keep even if the record moves.
  const BlockInfoRecord block = (*local)->blockInfo;
  Str255Value time = PascalString("");
  HostFormatSampleTime(playingTime, &block, 1, 1, time);
  Str255Value text = ListString((*local)->labelStrings, kLabelPlayingTime);
  HostAppendString(text, time);
  TextFont(1);
  TextSize(9);
  HostDrawTextBox(text, &box, 0);
  TextFont(0);
  TextSize(0);
  SetPort(saved);
}
