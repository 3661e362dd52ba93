// The event queue the host reads: posted events and input in arrival order (activate
// events first, as the classic queue gives them priority), then update events made
// from the windows' update regions.
#include "events/events_internal.h"
#include "windows/window_internal.h"

#include <algorithm>
#include <deque>

namespace {

// Holds waiting events in one bounded queue and hands them to the host by mask. A read first
// drains due input into the queue, takes the earliest match, then tries an update event built on
// the spot, and otherwise returns a null event. TBNextEvent repeats this, polling for input until
// its deadline, while EventAvail makes a single pass and removes nothing.
constexpr size_t kQueueLimit = 64;
std::deque<EventRecord> gQueue;

// Each kind owns one mask bit, so kind 6 tests 0x40. Kinds of 16 and up match no mask.
bool InMask(EventMask mask, EventKind what) { return what < 16 && (mask & (1u << what)); }

// A full queue drops its oldest input; activate events, which the classic toolbox
// never keeps in the queue, are not lost to it.
void Push(const EventRecord& e) {
  if (gQueue.size() >= kQueueLimit) {
    auto oldest = std::find_if(gQueue.begin(), gQueue.end(), [](const EventRecord& q) { return q.what != activateEvt; });
    // If the queue holds nothing but activate events, the one at the front goes.
    gQueue.erase(oldest != gQueue.end() ? oldest : gQueue.begin());
  }
  gQueue.push_back(e);
}

EventModifiers ButtonModifiers() {
  const tbev::MouseState& m = tbev::Mouse();
  return m.modifiers | (m.down ? 0 : btnState);
}

void NullEvent(EventRecord* e) {
  e->what = nullEvent;
  e->message = 0;
  e->when = TickCount();
  e->where = tbev::Mouse().where;
  e->modifiers = ButtonModifiers();
}

// An update event for the frontmost visible window that has something to redraw.
bool UpdateEvent(EventRecord* e) {
  WindowRef w = tbwin::FirstWindowNeedingUpdate();
  if (!w) return false;
  e->what = updateEvt;
  e->message = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w));
  e->when = TickCount();
  e->where = tbev::Mouse().where;
  e->modifiers = ButtonModifiers();
  return true;
}

bool Take(EventMask mask, EventRecord* e, bool remove) {
  for (auto it = gQueue.begin(); it != gQueue.end(); ++it) {
    if (InMask(mask, it->what)) {
      *e = *it;
      // Erasing invalidates the iterator, so the loop must end right after it.
      if (remove) gQueue.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace

namespace tbev {

void QueueInputEvent(const EventRecord& e) { Push(e); }

bool HasPendingMouseEvent() {
  for (const EventRecord& e : gQueue)
    if (e.what == mouseDown || e.what == mouseUp) return true;
  return false;
}

bool TakeMouseUp() {
  for (auto it = gQueue.begin(); it != gQueue.end(); ++it) {
    if (it->what == mouseUp) {
      gQueue.erase(it);
      return true;
    }
  }
  return false;
}

void QueueActivate(WindowRef window, bool active) {
  EventRecord e{};
  e.what = activateEvt;
  e.message = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
  e.when = TickCount();
  e.where = Mouse().where;
  e.modifiers = ButtonModifiers() | (active ? activeFlag : 0);
  // Goes behind the activate events already at the front, so a deactivate queued before an
  // activate is read first.
  auto it = gQueue.begin();
  while (it != gQueue.end() && it->what == activateEvt) ++it;
  gQueue.insert(it, e);
  if (gQueue.size() > kQueueLimit) gQueue.pop_back();
}

void PurgeWindowEvents(WindowRef window) {
  // Must be converted exactly as in QueueActivate, or the comparison would find nothing.
  uint32_t ref = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
  for (auto it = gQueue.begin(); it != gQueue.end();) {
    if ((it->what == activateEvt || it->what == updateEvt) && it->message == ref)
      it = gQueue.erase(it);
    else
      ++it;
  }
}

void ResetQueue() { gQueue.clear(); }

}  // namespace tbev

TB_API Boolean TBPostEvent(const EventRecord* event) {
  if (!event) return false;
  Push(*event);
  return true;
}

TB_API Boolean TBNextEvent(EventMask mask, EventRecord* event, uint32_t sleepTicks) {
  EventRecord scratch;
  if (!event) event = &scratch;
  tbev::Drain();
  uint32_t now = TickCount();
  // Caps long sleeps so that the sum neither wraps nor equals kTBNoDeadline. At tick 1000 a sleep
  // of 60 gives 1060.
  uint32_t deadline = sleepTicks >= kTBNoDeadline - now ? kTBNoDeadline - 1 : now + sleepTicks;
  for (;;) {
    if (Take(mask, event, true)) return true;
    if (InMask(mask, updateEvt) && UpdateEvent(event)) return true;
    // A sleep of zero ends here after one look, without polling.
    if (TickCount() >= deadline) break;
    // A true result does not mean a match: a mouse move queues nothing, and a key may be outside
    // the mask. The loop therefore looks again.
    if (!tbev::Poll(deadline, nullptr)) {
      // Without a source nothing will come, and nothing makes the virtual clock move.
      if (!TBGetInputSource() || TickCount() >= deadline) break;
    }
  }
  NullEvent(event);
  return false;
}

TB_API void TBFlushEventQueue(void) { gQueue.clear(); }

TB_API Boolean WaitNextEvent(EventMask mask, EventRecord* theEvent, uint32_t sleep, RgnHandle) {
  return TBNextEvent(mask, theEvent, sleep);
}

TB_API Boolean GetNextEvent(EventMask mask, EventRecord* theEvent) { return TBNextEvent(mask, theEvent, 0); }

TB_API Boolean EventAvail(EventMask mask, EventRecord* theEvent) {
  EventRecord scratch;
  if (!theEvent) theEvent = &scratch;
  tbev::Drain();
  if (Take(mask, theEvent, false)) return true;
  if (InMask(mask, updateEvt) && UpdateEvent(theEvent)) return true;
  NullEvent(theEvent);
  return false;
}

TB_API void FlushEvents(EventMask whichMask, EventMask stopMask) {
  for (auto it = gQueue.begin(); it != gQueue.end();) {
    // Checked before whichMask, so a kind in both masks stops the flush and stays. With a key then
    // a click queued, both in whichMask and the click in stopMask, just the key is removed.
    if (InMask(stopMask, it->what)) break;
    if (InMask(whichMask, it->what))
      it = gQueue.erase(it);
    else
      ++it;
  }
}
