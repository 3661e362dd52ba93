// Idle time for the extension's windows: while a window is open the host
// sends message 18 on every tick of its clock (TickCount: the real clock, or
// the toolbox's virtual one that tests and headless runs advance by hand).
//
//   kymo::IdleDriver idle(host);
//   idle.Advance(30);   // virtual clock: 30 ticks, one idle each
#pragma once
#include <cstdint>

#include "core/host.h"

namespace kymo {

class IdleDriver {
 public:
  explicit IdleDriver(Host& host);

  // Message 18 to every open window (oldest first); the number of windows told.
  int SendIdle();
  // One idle for each tick by which the clock moved since the last idle this
  // driver sent (at most one per tick, none when it has not moved); with the
  // real clock, or a clock set back, only the current tick is answered.
  int Poll();
  // Lets `ticks` ticks pass, one idle on each. The virtual clock is moved a
  // tick at a time (each idle sees its own tick); the real one is waited for.
  void Advance(uint32_t ticks);

 private:
  Host& host_;
  uint32_t lastTick_;
};

}  // namespace kymo
