// Basic classic toolbox types, as the plug-in and host code name them.
// The project builds for i386, so pointers, handles and references are 32 bits
// wide, as the packed parameter blocks of the host contract require.
#pragma once
#include <cstdint>
#include <cstddef>

#ifdef __cplusplus
#define TB_EXTERN_C extern "C"
#else
#define TB_EXTERN_C
#endif
#define TB_API TB_EXTERN_C __attribute__((visibility("default")))

static_assert(sizeof(void*) == 4, "the toolbox stand-in and the host contract are 32-bit (build with -m32)");

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;

typedef unsigned char Boolean;
typedef char* Ptr;
typedef Ptr* Handle;
typedef int32_t Size;
typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef uint32_t OSType;
typedef uint32_t ResType;
typedef uint32_t FourCharCode;
typedef int16_t ResID;
typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char Str31[32];
typedef unsigned char Str15[16];
typedef unsigned char* StringPtr;
typedef const unsigned char* ConstStringPtr;
typedef const unsigned char* ConstStr255Param;
typedef int16_t ShortFixed;
typedef int32_t Fixed;
typedef uint8_t Style;
typedef int16_t CharParameter;

#ifndef NULL
#define NULL 0
#endif

enum : OSErr {
  noErr = 0,
  paramErr = -50,
  eofErr = -39,
  ioErr = -36,
  fnfErr = -43,
  permErr = -54,  // the file cannot be opened with the permission asked for
  memFullErr = -108,
  nilHandleErr = -109,
  memWZErr = -111,
  memPurErr = -112,  // a locked block cannot be emptied or reallocated
  memLockedErr = -117,
  resNotFound = -192,
  resFNotFound = -193,
  addResFailed = -194,
  rmvResFailed = -196,
  mapReadErr = -199,
  resAttrErr = -198,
  resourceInMemory = -188,
  writingPastEnd = -189,
  badExtResource = -185,
  CantDecompress = -186,
};

struct Point {
  int16_t v;
  int16_t h;
};
static_assert(sizeof(Point) == 4);

struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};
static_assert(sizeof(Rect) == 8);

struct RGBColor {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};

struct FloatPoint {
  float y;
  float x;
};

struct HISize {
  float width;
  float height;
};

// Four-character codes written as 'WIND' in the sources.
constexpr FourCharCode FOUR_CC(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

// Opaque references shared across modules (each module defines its own record).
struct GrafPort;
typedef GrafPort* GrafPtr;
typedef GrafPtr CGrafPtr;
typedef GrafPtr WindowPort;
struct OpaqueWindowPtr;
typedef OpaqueWindowPtr* WindowRef;
typedef WindowRef WindowPtr;
struct OpaqueControlRef;
typedef OpaqueControlRef* ControlRef;
typedef ControlRef ControlHandle;
struct OpaqueDialogPtr;
typedef OpaqueDialogPtr* DialogRef;
typedef DialogRef DialogPtr;
struct OpaqueMenuRef;
typedef OpaqueMenuRef* MenuRef;
typedef MenuRef MenuHandle;
struct OpaqueRgnHandle;
typedef OpaqueRgnHandle* RgnHandle;
// A picture is a real relocatable handle: its bytes are a PICT stream.
struct Picture {
  int16_t picSize;
  Rect picFrame;
};
typedef Picture* PicPtr;
typedef PicPtr* PicHandle;
struct OpaqueEventRef;
typedef OpaqueEventRef* EventRef;
struct OpaqueEventHandlerCallRef;
typedef OpaqueEventHandlerCallRef* EventHandlerCallRef;
struct OpaqueEventTargetRef;
typedef OpaqueEventTargetRef* EventTargetRef;
struct OpaqueEventHandlerRef;
typedef OpaqueEventHandlerRef* EventHandlerRef;
struct OpaqueThemeDrawingState;
typedef OpaqueThemeDrawingState* ThemeDrawingState;
struct OpaqueScrapRef;
typedef OpaqueScrapRef* ScrapRef;
typedef int16_t WindowPartCode;
typedef int16_t ControlPartCode;
typedef int16_t DialogItemIndex;
typedef int16_t MenuID;
typedef uint16_t MenuItemIndex;
