// Reading the two input leads of the selection into the local data, and marking
// them stale.
#pragma once
#include <cstdint>
#include <toolbox/MacTypes.h>

struct LocalDataType;

// Reads the selection into leadSamples and sets dataStatus, sampleCount, leadUnits,
// blockInfo, the lead means and meanAxis. Called by the update while dataStatus is 9.
void ExtractLeadData(LocalDataType** local);

// invalidate: drop the lead arrays so that the next update reads them again, and bring
// the channel menu's enabled items up to date; resetPlayback: stop playback and go back
// to the first sample. Either way the window is invalidated and the controls synchronised.
void InvalidateLeadData(Boolean invalidate, Boolean resetPlayback, LocalDataType** local);
