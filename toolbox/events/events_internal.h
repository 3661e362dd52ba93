// Internal interface of the input layer, the clock, Carbon event targets and error
// reporting, shared by the window, control, menu and dialog modules. The input layer
// and the clock know nothing of windows: modal tracking in those modules calls down
// into them. The event queue (queue.cpp) sits above the window list.
#pragma once
#include <toolbox/CarbonEvents.h>
#include <toolbox/Events.h>
#include <toolbox/TBDesktop.h>

#include <string>

namespace tbev {

// ---- Input ----------------------------------------------------------------------

struct MouseState {
  Point where{0, 0};  // global
  bool down = false;
  EventModifiers modifiers = 0;  // key modifiers of the last input
};
const MouseState& Mouse();

// Waits for at most one input event by `deadline` (kTBNoDeadline: as long as it takes;
// no wait at all when the source is exhausted and the button is up). Updates the mouse,
// queues button and key events for the event queue and writes captures (which are not
// returned). An exhausted source with the button down yields a release where the mouse
// is (only when the poll would wait). true with *out when an event came.
bool Poll(uint32_t deadline, TBInputEvent* out);
// Takes every event already due without waiting.
void Drain();

// ---- Event queue (queue.cpp) ------------------------------------------------------

// Appends an event that arrived from the input source.
void QueueInputEvent(const EventRecord& e);
bool HasPendingMouseEvent();
// Takes the first waiting mouse-up out of the queue; true when there was one.
bool TakeMouseUp();
// Activate and deactivate events for window changes (queued like posted events).
void QueueActivate(WindowRef window, bool active);
// Forgets queued events that name a window being disposed of.
void PurgeWindowEvents(WindowRef window);
void ResetQueue();

// ---- Carbon event targets (carbon.cpp) -------------------------------------------

EventTargetRef NewTarget();
// Removes the target's handlers; deferred while one of them is running.
void DisposeTarget(EventTargetRef target);
// kEventWindowBoundsChanged with the direct object, attributes and the three bounds.
OSStatus SendBoundsChanged(EventTargetRef target, WindowRef window, uint32_t attributes, const Rect& original,
                           const Rect& previous, const Rect& current);

// ---- Procedure pointers -------------------------------------------------------------

void NoteUPP(int delta);

// ---- Errors -------------------------------------------------------------------------

// Records and reports a problem with outside input (a malformed resource, a file).
void ReportError(const std::string& message);
// Records a problem the call also returns as an error, for TBLastToolboxError, without
// reporting it: its caller says it (reported too, it was printed twice).
void NoteError(const std::string& message);

}  // namespace tbev
