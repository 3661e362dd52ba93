// Mouse and busy services: polling the mouse while the extension tracks a
// press, the note that a sample was picked by pointing, and the busy bracket.
#include "services/mouse.h"

#include <unistd.h>

#include <string>
#include <toolbox/Events.h>

#include "core/services.h"

namespace kymo {

BusyIndicator::BusyIndicator() { terminal_ = isatty(fileno(stderr)) != 0; }

BusyIndicator::~BusyIndicator() { Erase(); }

void BusyIndicator::SetOutput(FILE* out, bool isTerminal) {
  Erase();
  out_ = out ? out : stderr;
  terminal_ = isTerminal;
  if (depth_ > 0) Show();
}

void BusyIndicator::Begin() {
  if (depth_ == 0) {
    ticks_ = 0;
    frame_ = 0;
    ++brackets_;
  }
  ++depth_;
  if (depth_ > deepest_) deepest_ = depth_;
  if (depth_ == 1) Show();
}

bool BusyIndicator::End() {
  if (depth_ == 0) return false;
  --depth_;
  if (depth_ == 0) Erase();
  return true;
}

void BusyIndicator::Tick(int32_t ticks) {
  if (ticks > 0) ticks_ += ticks;
  ++frame_;
  if (depth_ > 0) Show();
}

void BusyIndicator::Show() {
  if (!terminal_) return;
  static const char kSpinner[] = {'|', '/', '-', '\\'};
  std::fprintf(out_, "\rkymo: working %c", kSpinner[frame_ % 4]);
  std::fflush(out_);
  shown_ = true;
}

void BusyIndicator::Erase() {
  if (!shown_) return;
  // Back to the start of the line and clear it, so the next output starts clean.
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace kymo

// A sample was picked by pointing at it. The value is a sample position, or
// -1.0 when the extension does not say which; the host keeps it.
extern "C" void KymoHostAfterPick(double value) {
  kymo::TheHost().Component<kymo::PointerState>().picks.push_back(value);
}

// The mouse in the current port's local coordinates (global without a port),
// after letting the mouse move: a negative timeout waits for the next input
// while the button is down (at once when it is up), otherwise the input of the
// next `timeout` seconds is taken first. Non-zero while the button is down.
extern "C" uint32_t KymoHostPollMouse(double timeout, Point* where) {
  Boolean down;
  if (timeout < 0.0 || timeout != timeout) {
    down = Button();
  } else {
    double ticks = timeout * 60.0;
    if (ticks > 3600.0 * 60.0) ticks = 3600.0 * 60.0;  // an hour at most
    EventRecord e;
    if (ticks >= 1.0) WaitNextEvent(0, &e, static_cast<uint32_t>(ticks), nullptr);
    EventAvail(0, &e);
    down = (e.modifiers & btnState) == 0;
  }
  if (where) GetMouse(where);
  return down ? 1 : 0;
}

extern "C" void KymoHostBusyTick(int32_t ticks) { kymo::TheHost().Component<kymo::BusyIndicator>().Tick(ticks); }

extern "C" void KymoHostBeginBusy() { kymo::TheHost().Component<kymo::BusyIndicator>().Begin(); }

extern "C" void KymoHostEndBusy() {
  if (!kymo::TheHost().Component<kymo::BusyIndicator>().End())
    kymo::TheHost().ReportProblem("HostEndBusy without HostBeginBusy");
}
