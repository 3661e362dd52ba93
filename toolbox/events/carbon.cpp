// Carbon events: event objects with typed parameters, targets with handler stacks, and
// synchronous dispatch. Handlers may remove themselves (or others) and dispose of their
// own window while running: removals and target disposal wait until dispatch unwinds.
#include "events/events_internal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

// Keeps Carbon events, handlers and targets alive and runs handlers synchronously. Sending an
// event retains it, copies the target's handler list into a snapshot and walks that, newest
// handler first, until one gives a result other than eventNotHandledErr or has passed the event on
// itself. Three registries hold the live objects, and the public calls look a ref up there before
// following it. Removal and disposal just set flags; Collect frees the memory once the target's
// dispatch count is back to zero, so a running handler may remove itself or dispose of its target.
struct OpaqueEventRef {
  static constexpr uint32_t kMagic = 0x45564E54;  // 'EVNT'
  uint32_t magic = kMagic;
  uint32_t eventClass = 0;
  uint32_t kind = 0;
  EventTime when = 0;
  int32_t refs = 1;
  struct Param {
    EventParamName name;
    EventParamType type;
    std::vector<uint8_t> data;
  };
  std::vector<Param> params;
};

struct OpaqueEventHandlerRef {
  OpaqueEventTargetRef* target = nullptr;
  EventHandlerUPP proc = nullptr;
  std::vector<EventTypeSpec> types;
  void* userData = nullptr;
  // Set on removal while the object may stay allocated: snapshots hold bare pointers to it, and
  // Wants reads this flag to skip it.
  bool removed = false;
};

struct OpaqueEventTargetRef {
  // Most recently installed first.
  std::vector<std::unique_ptr<OpaqueEventHandlerRef>> handlers;
  // Depth of running dispatches on this target, counting nested sends and CallNextEventHandler.
  // Nothing is freed while it is above zero.
  int dispatching = 0;
  bool disposed = false;
};

struct OpaqueEventHandlerCallRef {
  OpaqueEventTargetRef* target;
  // Points at a local vector of Dispatch, so a call ref is valid only while its handler is
  // running.
  const std::vector<OpaqueEventHandlerRef*>* handlers;  // the dispatch's snapshot
  size_t next;  // index of the handler after the running one
  bool passedOn;  // the running handler called CallNextEventHandler: the rest has run
};

namespace {

// Refs from callers are checked by address in these sets before they are dereferenced, so a stale
// ref gives an error return instead of a read of freed memory.
std::unordered_set<const OpaqueEventRef*> gEvents;
std::unordered_set<const OpaqueEventHandlerRef*> gHandlers;
std::unordered_set<const OpaqueEventTargetRef*> gTargets;

OpaqueEventTargetRef* ApplicationTarget() {
  // Built on first use and registered like other targets, so that InstallEventHandler and
  // SendEventToEventTarget accept it.
  static OpaqueEventTargetRef* app = [] {
    auto* t = new OpaqueEventTargetRef;
    gTargets.insert(t);
    return t;
  }();
  return app;
}

bool LiveEvent(EventRef e) { return e && gEvents.count(e); }

bool Wants(const OpaqueEventHandlerRef& h, const OpaqueEventRef& e) {
  if (h.removed) return false;
  // Class and kind must both match; a handler installed with an empty type list therefore matches
  // nothing.
  for (const EventTypeSpec& t : h.types)
    if (t.eventClass == e.eventClass && t.eventKind == e.kind) return true;
  return false;
}

// Frees what removal and disposal left for later once no dispatch is running.
void Collect(OpaqueEventTargetRef* t) {
  // An outer RunFrom still holds pointers into this target. Its own Collect, run when the count
  // reaches zero, does the work skipped here.
  if (t->dispatching > 0) return;
  auto& hs = t->handlers;
  hs.erase(std::remove_if(hs.begin(), hs.end(),
                          [](const std::unique_ptr<OpaqueEventHandlerRef>& h) { return h->removed; }),
           hs.end());
  if (t->disposed) {
    gTargets.erase(t);
    // The target is gone after this, so callers must not touch it once Collect returns.
    delete t;
  }
}

// Runs the handlers of a snapshot taken when the event arrived, so that handlers
// installed meanwhile are not called for it and removed ones are skipped.
OSStatus RunFrom(OpaqueEventTargetRef* t, const std::vector<OpaqueEventHandlerRef*>& snap, size_t from,
                 EventRef event) {
  // Must be raised before the first handler runs, or a removal inside it would free handlers the
  // snapshot still names.
  ++t->dispatching;
  OSStatus result = eventNotHandledErr;
  for (size_t i = from; i < snap.size(); ++i) {
    OpaqueEventHandlerRef* h = snap[i];
    // Tested just before each call rather than when the snapshot is taken, so a handler removed by
    // an earlier one is skipped.
    if (!Wants(*h, *event)) continue;
    OpaqueEventHandlerCallRef call{t, &snap, i + 1, false};
    result = h->proc(&call, event, h->userData);
    // With handlers A, B, C, if A calls CallNextEventHandler, B and C run inside A from index 1.
    // Should A then return eventNotHandledErr, going on would run B and C a second time, so
    // passedOn ends the loop too.
    if (result != eventNotHandledErr || call.passedOn) break;
  }
  --t->dispatching;
  // May delete the target, which is why the result sits in a local and t is not used afterwards.
  Collect(t);
  return result;
}

OSStatus Dispatch(OpaqueEventTargetRef* t, EventRef event) {
  std::vector<OpaqueEventHandlerRef*> snap;
  snap.reserve(t->handlers.size());
  // Plain pointers stay valid even if an install shifts the vector, because each handler is its
  // own heap object.
  for (auto& h : t->handlers) snap.push_back(h.get());
  return RunFrom(t, snap, 0, event);
}

}  // namespace

TB_API EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine) {
  // The UPP is the routine pointer itself; the count just has to balance with
  // DisposeEventHandlerUPP, and null is left out on both sides.
  if (userRoutine) tbev::NoteUPP(+1);
  return userRoutine;
}

TB_API void DisposeEventHandlerUPP(EventHandlerUPP userUPP) {
  if (userUPP) tbev::NoteUPP(-1);
}

TB_API OSStatus InvokeEventHandlerUPP(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void* inUserData,
                                      EventHandlerUPP userUPP) {
  return userUPP ? userUPP(inHandlerCallRef, inEvent, inUserData) : paramErr;
}

TB_API OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                                    const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef) {
  if (outRef) *outRef = nullptr;
  // A disposed target can still be registered while its dispatch unwinds, hence the separate test
  // of the flag. A null type list is accepted when the count is zero.
  if (!inTarget || !gTargets.count(inTarget) || inTarget->disposed || !inHandler || (inNumTypes && !inList))
    return paramErr;
  auto h = std::make_unique<OpaqueEventHandlerRef>();
  h->target = inTarget;
  h->proc = inHandler;
  h->types.assign(inList, inList + inNumTypes);
  h->userData = inUserData;
  OpaqueEventHandlerRef* raw = h.get();
  gHandlers.insert(raw);
  // Inserting at the front makes the newest handler run first.
  inTarget->handlers.insert(inTarget->handlers.begin(), std::move(h));
  if (outRef) *outRef = raw;
  return noErr;
}

TB_API OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef) {
  if (!inHandlerRef || !gHandlers.count(inHandlerRef) || inHandlerRef->removed) return paramErr;
  inHandlerRef->removed = true;
  // Unregistered at once, even if freeing waits, so removing the same ref twice returns paramErr.
  // This has to come before Collect, which may free the handler.
  gHandlers.erase(inHandlerRef);
  Collect(inHandlerRef->target);
  return noErr;
}

TB_API OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent) {
  if (!inCallRef || !LiveEvent(inEvent)) return paramErr;
  // Set before the rest runs, so the caller's RunFrom stops after this handler whatever it
  // returns.
  inCallRef->passedOn = true;
  return RunFrom(inCallRef->target, *inCallRef->handlers, inCallRef->next, inEvent);
}

TB_API EventTargetRef GetApplicationEventTarget(void) { return ApplicationTarget(); }

TB_API OSStatus CreateEvent(CFAllocatorRef, uint32_t inClassID, uint32_t inKind, EventTime inWhen,
                            EventAttributes, EventRef* outEvent) {
  if (!outEvent) return paramErr;
  auto* e = new OpaqueEventRef;
  e->eventClass = inClassID;
  e->kind = inKind;
  // A time of zero means now. The new event starts with one reference, which the caller gives up
  // with ReleaseEvent.
  e->when = inWhen == 0 ? GetCurrentEventTime() : inWhen;
  gEvents.insert(e);
  *outEvent = e;
  return noErr;
}

TB_API EventRef RetainEvent(EventRef inEvent) {
  if (LiveEvent(inEvent)) ++inEvent->refs;
  return inEvent;
}

TB_API void ReleaseEvent(EventRef inEvent) {
  if (!LiveEvent(inEvent)) return;
  if (--inEvent->refs == 0) {
    // Unregistered before the delete, so a later call with this ref fails the LiveEvent test.
    gEvents.erase(inEvent);
    delete inEvent;
  }
}

TB_API uint32_t GetEventClass(EventRef inEvent) { return LiveEvent(inEvent) ? inEvent->eventClass : 0; }
TB_API uint32_t GetEventKind(EventRef inEvent) { return LiveEvent(inEvent) ? inEvent->kind : 0; }
TB_API EventTime GetEventTime(EventRef inEvent) { return LiveEvent(inEvent) ? inEvent->when : 0; }
// Ticks run at 60 a second and event times are in seconds: tick 90 gives 1.5.
TB_API EventTime GetCurrentEventTime(void) { return TickCount() / 60.0; }

TB_API OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType, ByteCount inSize,
                                  const void* inDataPtr) {
  if (!LiveEvent(inEvent) || (inSize && !inDataPtr)) return paramErr;
  const uint8_t* p = static_cast<const uint8_t*>(inDataPtr);
  // The event keeps its own copy, so the caller's buffer may go away after the call.
  std::vector<uint8_t> bytes(p, p + inSize);
  for (auto& param : inEvent->params) {
    // Matches on the name alone: a second set replaces both type and bytes, which keeps names
    // unique within an event.
    if (param.name == inName) {
      param.type = inType;
      param.data = std::move(bytes);
      return noErr;
    }
  }
  inEvent->params.push_back({inName, inType, std::move(bytes)});
  return noErr;
}

TB_API OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                                  EventParamType* outActualType, ByteCount inBufferSize, ByteCount* outActualSize,
                                  void* outData) {
  if (!LiveEvent(inEvent)) return paramErr;
  for (const auto& param : inEvent->params) {
    if (param.name != inName) continue;
    // No conversion is attempted: the type must be equal or the wildcard. The error returns here
    // and below leave the outputs unwritten.
    if (inDesiredType != typeWildCard && inDesiredType != param.type) return errAECoercionFail;
    ByteCount size = static_cast<ByteCount>(param.data.size());
    // Passing a null outData skips this test, so a caller can ask for the size first and fetch the
    // bytes in a second call.
    if (outData && inBufferSize < size) return paramErr;
    if (outActualType) *outActualType = param.type;
    if (outActualSize) *outActualSize = size;
    if (outData && size) std::memcpy(outData, param.data.data(), size);
    return noErr;
  }
  return eventParameterNotFoundErr;
}

TB_API OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget) {
  if (!LiveEvent(inEvent) || !inTarget || !gTargets.count(inTarget) || inTarget->disposed) return paramErr;
  // Holds the event through the dispatch: a handler may release it while RunFrom still needs it to
  // test the remaining handlers.
  RetainEvent(inEvent);
  OSStatus result = Dispatch(inTarget, inEvent);
  ReleaseEvent(inEvent);
  return result;
}

namespace tbev {

EventTargetRef NewTarget() {
  auto* t = new OpaqueEventTargetRef;
  gTargets.insert(t);
  return t;
}

void DisposeTarget(EventTargetRef target) {
  if (!target || !gTargets.count(target) || target->disposed) return;
  for (auto& h : target->handlers) {
    if (!h->removed) {
      // Marks handlers instead of erasing them, since this can run inside one of them; their refs
      // stop being valid immediately.
      h->removed = true;
      gHandlers.erase(h.get());
    }
  }
  // Has to be set before Collect, which deletes the target only when it sees this flag.
  target->disposed = true;
  Collect(target);
}

OSStatus SendBoundsChanged(EventTargetRef target, WindowRef window, uint32_t attributes, const Rect& original,
                           const Rect& previous, const Rect& current) {
  EventRef e = nullptr;
  if (CreateEvent(nullptr, kEventClassWindow, kEventWindowBoundsChanged, 0, 0, &e) != noErr) return eventInternalErr;
  // The parameter's data is the window ref itself, hence the address of the local variable.
  SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof(WindowRef), &window);
  SetEventParameter(e, kEventParamAttributes, typeUInt32, sizeof(uint32_t), &attributes);
  SetEventParameter(e, kEventParamOriginalBounds, typeQDRectangle, sizeof(Rect), &original);
  SetEventParameter(e, kEventParamPreviousBounds, typeQDRectangle, sizeof(Rect), &previous);
  SetEventParameter(e, kEventParamCurrentBounds, typeQDRectangle, sizeof(Rect), &current);
  OSStatus result = SendEventToEventTarget(e, target);
  // Drops the creation reference; the event survives this only if a handler retained it.
  ReleaseEvent(e);
  return result;
}

}  // namespace tbev
