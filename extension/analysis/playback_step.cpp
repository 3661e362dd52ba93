#include "analysis/playback_step.h"

void ComputePlaybackStep(int16_t speed, double sampleInterval, double& step) {
  // 1 / (t * 60) samples per tick is real time.
  if (speed >= 0)
    step = speed / (sampleInterval * 60.0);
  else
    step = 1.0 / (sampleInterval * -static_cast<double>(speed) * 60.0);
}
