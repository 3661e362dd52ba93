// Carbon Event Manager stand-in: event objects with typed parameters, event targets
// (windows and the application) and handlers installed on them. Events are delivered
// synchronously: SendEventToEventTarget calls the target's handlers, most recently
// installed first, until one returns something other than eventNotHandledErr.
//
// The window manager sends kEventWindowBoundsChanged to a window's target after every
// move or size change (MoveWindow, SizeWindow, ZoomWindow, DragWindow, SetWindowBounds).
#pragma once
#include <toolbox/MacTypes.h>

typedef uint32_t EventParamName;
typedef uint32_t EventParamType;
typedef uint32_t ItemCount;
typedef uint32_t ByteCount;
typedef uint32_t EventAttributes;
typedef double EventTime;  // seconds
typedef const void* CFAllocatorRef;

struct EventTypeSpec {
  uint32_t eventClass;
  uint32_t eventKind;
};

typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void* inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;

enum : OSStatus {
  eventAlreadyPostedErr = -9860,
  eventTargetBusyErr = -9861,
  eventClassInvalidErr = -9862,
  eventClassIncorrectErr = -9864,
  eventHandlerAlreadyInstalledErr = -9866,
  eventInternalErr = -9868,
  eventKindIncorrectErr = -9869,
  eventParameterNotFoundErr = -9870,
  eventNotHandledErr = -9874,
  eventLoopTimedOutErr = -9875,
  errAECoercionFail = -1700,
};

enum : uint32_t {
  kEventClassMouse = 'mous',
  kEventClassKeyboard = 'keyb',
  kEventClassApplication = 'appl',
  kEventClassCommand = 'cmds',
  kEventClassWindow = 'wind',
  kEventClassControl = 'cntl',
};

enum : uint32_t {
  kEventWindowBoundsChanging = 26,
  kEventWindowBoundsChanged = 27,
};

// Attributes of a bounds change (kEventParamAttributes, typeUInt32).
enum : uint32_t {
  kWindowBoundsChangeUserDrag = 1 << 0,
  kWindowBoundsChangeUserResize = 1 << 1,
  kWindowBoundsChangeSizeChanged = 1 << 2,
  kWindowBoundsChangeOriginChanged = 1 << 3,
  kWindowBoundsChangeZoom = 1 << 4,
};

enum : EventParamName {
  kEventParamDirectObject = '----',
  kEventParamAttributes = 'attr',
  kEventParamOriginalBounds = 'obnd',
  kEventParamPreviousBounds = 'prbn',
  kEventParamCurrentBounds = 'crct',
};

enum : EventParamType {
  typeWildCard = '****',
  typeWindowRef = 'wind',
  typeControlRef = 'ctrl',
  typeUInt32 = 'magn',
  typeSInt32 = 'long',
  typeSInt16 = 'shor',
  typeBoolean = 'bool',
  typeQDRectangle = 'qdrt',
  typeQDPoint = 'QDpt',
};

TB_API EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine);
TB_API void DisposeEventHandlerUPP(EventHandlerUPP userUPP);
TB_API OSStatus InvokeEventHandlerUPP(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void* inUserData,
                                      EventHandlerUPP userUPP);

// paramErr for a NULL target or procedure, or a type list that is NULL while
// inNumTypes is not 0. *outRef (optional) identifies the handler for RemoveEventHandler.
TB_API OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                                    const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef);
// paramErr for a handler that is not installed (removed already, or its target is gone).
TB_API OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef);
// Passes the event to the handlers installed before the one running.
TB_API OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent);

TB_API EventTargetRef GetApplicationEventTarget(void);
TB_API EventTargetRef GetWindowEventTarget(WindowRef inWindow);

TB_API OSStatus CreateEvent(CFAllocatorRef inAllocator, uint32_t inClassID, uint32_t inKind, EventTime inWhen,
                            EventAttributes inAttributes, EventRef* outEvent);
TB_API EventRef RetainEvent(EventRef inEvent);
TB_API void ReleaseEvent(EventRef inEvent);
TB_API uint32_t GetEventClass(EventRef inEvent);
TB_API uint32_t GetEventKind(EventRef inEvent);
TB_API EventTime GetEventTime(EventRef inEvent);
TB_API EventTime GetCurrentEventTime(void);
TB_API OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType, ByteCount inSize,
                                  const void* inDataPtr);
// The parameter's bytes into outData (which may be NULL to ask for the size only).
// eventParameterNotFoundErr when the event has no such parameter; errAECoercionFail when
// inDesiredType is neither the stored type nor typeWildCard (no coercions are made);
// paramErr when inBufferSize is smaller than the data (nothing is copied then).
TB_API OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                                  EventParamType* outActualType, ByteCount inBufferSize, ByteCount* outActualSize,
                                  void* outData);
TB_API OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget);
