#include "analysis/playback.h"

#include <cmath>
#include <toolbox/Events.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/Windows.h>

#include "analysis/leads.h"
#include "analysis/playback_step.h"
#include "display/buttons.h"
#include "display/display.h"
#include "frame/verimo_extension.h"

namespace {

// The play button as the state now is, drawn into the window whatever port
// the caller had current.
void DrawPlayButton(LocalDataType** local, ExtensionObject& extension, Boolean enabled) {
  WindowRef window = (*local)->window;
  if (!window) return;
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPortWindowPort(window);
  const Rect button = (*local)->playButtonRect;
  const Boolean playing = (*local)->playing;
  DrawIconButton(button, kPlayIconBase, playing, false, enabled, extension);
  SetPort(saved);
}

}  // namespace

bool IsPlayableStep(double sampleInterval, double step) {
  return sampleInterval > 0.0 && std::isfinite(sampleInterval) && std::isfinite(step) && step >= 0.0;
}

void StartStopPlayback(Boolean start, LocalDataType** local, ExtensionObject& extension) {
  if (!local) return;
  Boolean playable = (*local)->dataStatus == kDataValid;
  if (playable && start) {
    const double interval = (*local)->blockInfo.sampleInterval;
    double step = 0.0;
    ComputePlaybackStep((*local)->playbackSpeed, interval, step);
    if (IsPlayableStep(interval, step) && (*local)->sampleCount > 0) {
      LocalDataType& d = **local;
      d.playing = true;
      d.playPosition = d.currentIndex > 0 ? static_cast<double>(d.currentIndex) : 0.0;
      d.playbackStep = step;
      d.nextPlaybackTick = TickCount() + 1;
    } else {
      // Nothing to say to the user: the button shows that it cannot play.
      (*local)->playing = false;
      playable = false;
    }
  } else {
    (*local)->playing = false;
  }
  DrawPlayButton(local, extension, playable);
}

void AdvancePlayback(LocalDataType** local, ExtensionObject& extension) {
  if (!local) return;
  const uint32_t now = TickCount();
  if (now < (*local)->nextPlaybackTick) return;  // at most one step per tick
  const double elapsed = static_cast<double>(static_cast<uint32_t>(now - (*local)->nextPlaybackTick + 1));
  const double step = (*local)->playbackStep;
  const int32_t count = (*local)->sampleCount;
  double position = (*local)->playPosition + elapsed * step;
  (*local)->nextPlaybackTick = now + 1;
  if (!IsPlayableStep((*local)->blockInfo.sampleInterval, step) || !std::isfinite(position) || count <= 0) {
    // A speed or interval that cannot be played (or a position past any
    // range): playback ends where it is.
    (*local)->playing = false;
    DrawPlayButton(local, extension, false);
    return;
  }
  if (position >= count) {
    if ((*local)->loopPlayback) {
      // The same as taking the length off until the position is inside, at
      // any overshoot: fmod is exact.
      position = std::fmod(position, static_cast<double>(count));
      (*local)->playPosition = position;
    } else {
      position = 0.0;
      (*local)->playPosition = 0.0;
      StartStopPlayback(false, local, extension);
    }
  } else {
    (*local)->playPosition = position;
  }

  long k = std::lround(position);
  if (k > count - 1) k = count - 1;
  if (k < 0) k = 0;
  if (k == (*local)->currentIndex) return;
  WindowRef window = (*local)->window;
  if (!window) {
    // Nothing to draw on: the state follows all the same.
    (*local)->currentIndex = static_cast<int32_t>(k);
    UpdateCurrentAxis(local, static_cast<int32_t>(k));
    return;
  }
  SetPortWindowPort(window);
  Rect frame;
  GetWindowPortBounds(window, &frame);
  SetCurrentSample(frame, static_cast<int16_t>(k), 1, true, true, local);
}

void VerimoExtension::Idle(Boolean /*flag*/, LocalDataType** local) {
  if (!local) return;
  WindowRef window = (*local)->window;
  if (!window || !IsWindowVisible(window) || !(*local)->playing) return;
  AdvancePlayback(local, *this);
}
