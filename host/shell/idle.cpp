#include "shell/idle.h"

#include <time.h>

#include <algorithm>

#include <sdk/blocks.h>
#include <sdk/messages.h>
#include <toolbox/Events.h>
#include <toolbox/TBDesktop.h>

#include <vector>

namespace kymo {

IdleDriver::IdleDriver(Host& host) : host_(host), lastTick_(TickCount()) {}

int IdleDriver::SendIdle() {
  lastTick_ = TickCount();
  if (!host_.HasExtension()) return 0;
  // A copy: an idle may close a window.
  const std::vector<Handle> open = host_.OpenWindowData();
  int told = 0;
  for (Handle local : open) {
    const std::vector<Handle>& now = host_.OpenWindowData();
    if (std::find(now.begin(), now.end(), local) == now.end()) continue;
    sdk::Block18 block{local, 1};  // the flag means nothing to the extension
    host_.Send(sdk::kMsgIdle, &block);
    ++told;
  }
  return told;
}

int IdleDriver::Poll() {
  const uint32_t now = TickCount();
  const uint32_t moved = now - lastTick_;
  if (moved == 0) return 0;
  // A clock set back (which unsigned tick arithmetic reads as a move forward by half its
  // range or more) has no ticks to make up: replaying would count through the whole wrap.
  if (!TBIsVirtualClock() || moved >= 0x80000000u) return SendIdle();
  // The virtual clock moved by hand: the ticks it skipped are replayed one by one.
  const uint32_t target = now;
  TBSetTicks(lastTick_);
  int told = 0;
  while (TickCount() != target) {
    TBAdvanceTicks(1);
    told += SendIdle();
  }
  return told;
}

void IdleDriver::Advance(uint32_t ticks) {
  for (uint32_t i = 0; i < ticks; ++i) {
    if (TBIsVirtualClock()) {
      TBAdvanceTicks(1);
    } else {
      const uint32_t start = TickCount();
      while (TickCount() == start) {
        const timespec pause{0, 2'000'000};  // a tick is 16.7 ms
        nanosleep(&pause, nullptr);
      }
    }
    SendIdle();
  }
}

}  // namespace kymo
