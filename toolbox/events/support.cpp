// The tick clock, the count of live procedure pointers and error reporting.
#include "events/events_internal.h"

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

struct TickClock {
  Clock::time_point start = Clock::now();
  // The real clock reads realOffset + elapsed ticks; switching back from the virtual clock
  // moves realOffset so that time never runs backwards across the switch.
  int64_t realOffset = 0;
  // While this is set, readings come from virtualTicks alone and the steady clock is ignored.
  bool virtualOn = false;
  uint32_t virtualTicks = 0;

  uint32_t Real() const {
    // Microseconds are multiplied by 60 before the division, so fractions of a second survive:
    // 500000 us gives 30 ticks, where dividing first would give 0.
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    return static_cast<uint32_t>(realOffset + elapsed * 60 / 1000000);
  }
};

TickClock& TheClock() {
  static TickClock c;
  return c;
}

int32_t gLiveUPPs = 0;
std::string gLastError;

void DefaultReporter(const char* message) { std::fprintf(stderr, "toolbox: %s\n", message); }
void (*gReporter)(const char*) = DefaultReporter;

}  // namespace

TB_API uint32_t TickCount(void) {
  TickClock& c = TheClock();
  return c.virtualOn ? c.virtualTicks : c.Real();
}

TB_API uint32_t GetDblTime(void) { return 30; }

TB_API void TBUseVirtualClock(Boolean useVirtual) {
  TickClock& c = TheClock();
  if (useVirtual && !c.virtualOn) {
    // The virtual clock starts from the current real reading, so the switch itself causes no jump.
    c.virtualTicks = c.Real();
  } else if (!useVirtual && c.virtualOn) {
    // Real() already includes the old offset, so the difference is added to it. With virtual at
    // 1000 and real at 400, the offset grows by 600 and Real() carries on from 1000.
    c.realOffset += static_cast<int64_t>(c.virtualTicks) - static_cast<int64_t>(c.Real());
  }
  // Set last, because both branches above test the previous mode to detect an actual switch.
  c.virtualOn = useVirtual != 0;
}

TB_API Boolean TBIsVirtualClock(void) { return TheClock().virtualOn; }

TB_API void TBAdvanceTicks(uint32_t ticks) {
  TickClock& c = TheClock();
  if (c.virtualOn) c.virtualTicks += ticks;
}

TB_API void TBSetTicks(uint32_t ticks) {
  TickClock& c = TheClock();
  if (c.virtualOn) c.virtualTicks = ticks;
}

TB_API int32_t TBLiveUPPCount(void) { return gLiveUPPs; }

// The pointer refers to gLastError's own buffer, so the next recorded or cleared error can
// invalidate it; copy the text to keep it.
TB_API const char* TBLastToolboxError(void) { return gLastError.c_str(); }
TB_API void TBClearToolboxError(void) { gLastError.clear(); }
// NULL turns reporting off, as ReportError tests for it; messages are still recorded.
TB_API void TBSetToolboxErrorReporter(void (*reporter)(const char* message)) { gReporter = reporter; }

namespace tbev {

void NoteUPP(int delta) { gLiveUPPs += delta; }

void ReportError(const std::string& message) {
  // Stored before the reporter runs, so a reporter that calls TBLastToolboxError sees this
  // message.
  gLastError = message;
  if (gReporter) gReporter(message.c_str());
}

void NoteError(const std::string& message) { gLastError = message; }

}  // namespace tbev
