// Samples to advance per clock tick (1/60 s) for a playback speed code.
#pragma once
#include <cstdint>

// speed n >= 0 plays at n times real time, -n at 1/n of real time; sampleInterval is in
// seconds per sample. Pure: a zero interval gives an infinite or NaN step, which the
// playback start refuses.
void ComputePlaybackStep(int16_t speed, double sampleInterval, double& step);
