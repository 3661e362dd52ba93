// Event Manager stand-in: the tick clock, the mouse and the classic event record.
// The mouse, the keyboard and the clock all come from one input source (scripted in
// tests and headless runs, the interactive shell's window otherwise): see TBDesktop.h.
#pragma once
#include <toolbox/MacTypes.h>

typedef uint16_t EventKind;
typedef uint16_t EventMask;
typedef uint16_t EventModifiers;

enum : EventKind {
  nullEvent = 0,
  mouseDown = 1,
  mouseUp = 2,
  keyDown = 3,
  keyUp = 4,
  autoKey = 5,
  updateEvt = 6,
  diskEvt = 7,
  activateEvt = 8,
  osEvt = 15,
};

enum : EventMask {
  mDownMask = 1 << mouseDown,
  mUpMask = 1 << mouseUp,
  keyDownMask = 1 << keyDown,
  keyUpMask = 1 << keyUp,
  autoKeyMask = 1 << autoKey,
  updateMask = 1 << updateEvt,
  activMask = 1 << activateEvt,
  everyEvent = 0xFFFF,
};

// Modifier bits. btnState is set while the mouse button is UP, as in the classic record.
enum : EventModifiers {
  activeFlag = 0x0001,
  btnState = 0x0080,
  cmdKey = 0x0100,
  shiftKey = 0x0200,
  alphaLock = 0x0400,
  optionKey = 0x0800,
  controlKey = 0x1000,
};

// keyDown / keyUp / autoKey message: character code in the low byte, key code above it.
enum : uint32_t {
  charCodeMask = 0x000000FF,
  keyCodeMask = 0x0000FF00,
};

// updateEvt and activateEvt carry the WindowRef in `message`.
struct EventRecord {
  EventKind what;
  uint32_t message;
  uint32_t when;
  Point where;  // global coordinates
  EventModifiers modifiers;
};

// Ticks of 1/60 second, from the real monotonic clock or the virtual one.
TB_API uint32_t TickCount(void);
// The double-click interval in ticks.
TB_API uint32_t GetDblTime(void);
// The button's current state. While it is down each call waits for the next input
// (so that a polling loop advances a scripted session instead of spinning).
TB_API Boolean Button(void);
// True while the button is down and no mouse-down or mouse-up is waiting in the event
// queue. Waits for the next input, so a loop on it always ends.
TB_API Boolean StillDown(void);
// As StillDown, and takes a waiting mouse-up out of the queue when it returns false.
TB_API Boolean WaitMouseUp(void);
// The mouse in the local coordinates of the current port (global without a port).
TB_API void GetMouse(Point* mouseLoc);
TB_API void GetGlobalMouse(Point* globalMouse);
TB_API EventModifiers GetCurrentKeyModifiers(void);

// The event queue: events the host posted and input that arrived, then update events of
// windows with something to redraw. WaitNextEvent waits at most `sleep` ticks for one;
// GetNextEvent does not wait. false and a null event when nothing matched `mask`.
TB_API Boolean WaitNextEvent(EventMask mask, EventRecord* theEvent, uint32_t sleep, RgnHandle mouseRgn);
TB_API Boolean GetNextEvent(EventMask mask, EventRecord* theEvent);
// The next event without taking it out of the queue.
TB_API Boolean EventAvail(EventMask mask, EventRecord* theEvent);
// Drops queued events of the kinds in whichMask up to the first of a kind in stopMask.
TB_API void FlushEvents(EventMask whichMask, EventMask stopMask);
