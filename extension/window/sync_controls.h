// The scroll bar and the settings dialog's controls hold no state of their
// own: SyncControls sets them from the local data after every change. Also the
// speed pop-up's table and the dialog's playing-time text.
#pragma once
#include <cstdint>
#include <toolbox/MacTypes.h>

#include "window/local_data.h"

// Items of the settings dialog.
constexpr int16_t kItemSpareOption = 1;
constexpr int16_t kItemShowTraces = 2;
constexpr int16_t kItemShowVectorLine = 3;
constexpr int16_t kItemRemoveOffset = 4;
constexpr int16_t kItemShowMeanVector = 5;
constexpr int16_t kItemLoopPlayback = 6;
constexpr int16_t kItemShowTraceValues = 7;
constexpr int16_t kItemShowLoopArrows = 8;
constexpr int16_t kItemShowTraceScale = 9;
constexpr int16_t kItemRuleDisplay = 13;
constexpr int16_t kItemRulePlayback = 14;
constexpr int16_t kItemSpeed = 16;
constexpr int16_t kItemPlayingTime = 17;

// Item 11 of the label strings precedes the playing time.
constexpr int16_t kLabelPlayingTime = 11;

void SyncControls(LocalDataType** local);
// Draws (or, without samples, erases) the playing time of the selection at
// the chosen speed in the dialog's item 17.
void DrawPlayingTime(DialogRef dialog, int16_t item, LocalDataType** local);

// Speed pop-up item <-> playback speed code; outside the table: 1 and item 6.
int16_t SpeedFromMenuItem(int16_t item);
int16_t MenuItemFromSpeed(int16_t speed);
