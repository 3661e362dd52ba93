// Playback: the current sample moves through the selection in real time (or
// faster or slower by the speed code), one step per clock tick at most, each
// step sized by the ticks that really passed. Started and stopped by command
// 9; advanced by the idle message.
#pragma once
#include <toolbox/MacTypes.h>

#include "frame/extension_base.h"
#include "window/local_data.h"

// A step that can be played: a positive, finite sample interval and a finite,
// non-negative step. Anything else would never reach the end of the
// selection, or would make wrapping round it endless.
bool IsPlayableStep(double sampleInterval, double step);

// start with valid data: playback runs from the current sample. Otherwise (or
// when the step cannot be played) it stops. Either way the play button is
// redrawn for the new state.
void StartStopPlayback(Boolean start, LocalDataType** local, ExtensionObject& extension);

// One step, if the clock has moved on since the last one: the position
// advances by the elapsed ticks times the step, wraps or stops at the end of
// the selection, and the current sample follows it on screen.
void AdvancePlayback(LocalDataType** local, ExtensionObject& extension);
