// Window Manager stand-in: windows on one virtual desktop (global coordinates, front to
// back), each a content port (QuickDraw) inside a structure drawn in a plain classic
// look: a 20-pixel title bar with the title, close box and zoom box, a 1-pixel frame
// with a drop shadow, and the grow box in the content's bottom-right corner.
//
// A window's content port has its global origin at the content's top-left. Its visible
// region is the content minus the structures of the visible windows in front, and empty
// while the window is hidden; the window manager recomputes it on every show, hide, move,
// size and reordering, and adds what newly became visible to the window's update region.
#pragma once
#include <toolbox/MacTypes.h>
#include <toolbox/CarbonEvents.h>
#include <toolbox/Quickdraw.h>

typedef uint16_t WindowRegionCode;

// FindWindow part codes.
enum : WindowPartCode {
  inDesk = 0,
  inNoWindow = 0,
  inMenuBar = 1,
  inSysWindow = 2,
  inContent = 3,
  inDrag = 4,
  inGrow = 5,
  inGoAway = 6,
  inZoomIn = 7,   // the window is in its standard state: zooming returns to the user state
  inZoomOut = 8,  // the window is in its user state: zooming goes to the standard state
  inCollapseBox = 11,
  inProxyIcon = 12,
};

// Window definition IDs of the classic 'WIND' resource (others are drawn as documentProc).
enum : int16_t {
  documentProc = 0,
  dBoxProc = 1,
  plainDBox = 2,
  altDBoxProc = 3,
  noGrowDocProc = 4,
  movableDBoxProc = 5,
  zoomDocProc = 8,
  zoomNoGrow = 12,
  rDocProc = 16,
};

// Window kinds (GetWindowKind).
enum : int16_t {
  kDialogWindowKind = 2,
  kApplicationWindowKind = 8,
  dialogKind = 2,
  userKind = 8,
};

enum : WindowRegionCode {
  kWindowTitleBarRgn = 0,
  kWindowTitleTextRgn = 1,
  kWindowCloseBoxRgn = 2,
  kWindowZoomBoxRgn = 3,
  kWindowDragRgn = 5,
  kWindowGrowRgn = 6,
  kWindowStructureRgn = 32,
  kWindowContentRgn = 33,
  kWindowUpdateRgn = 34,
  kWindowGlobalPortRgn = 40,
};

enum : OSStatus {
  errInvalidWindowRef = -5600,
  errWindowRegionCodeInvalid = -5604,
  errWindowDoesNotHaveProxy = -5610,
};

// The `behind` argument: in front of every window.
#define kFirstWindowOfClass ((WindowRef)(-1))

// Creation. wStorage must be NULL (the stand-in allocates every record itself).
// GetNewCWindow reads 'WIND' windowID from the current resource chain: NULL when it is
// missing or malformed (TBLastToolboxError in TBDesktop.h then says why).
TB_API WindowRef GetNewCWindow(int16_t windowID, void* wStorage, WindowRef behind);
TB_API WindowRef GetNewWindow(int16_t windowID, void* wStorage, WindowRef behind);
TB_API WindowRef NewCWindow(void* wStorage, const Rect* boundsRect, ConstStr255Param title, Boolean visible,
                            int16_t procID, WindowRef behind, Boolean goAwayFlag, int32_t refCon);
TB_API WindowRef NewWindow(void* wStorage, const Rect* boundsRect, ConstStr255Param title, Boolean visible,
                           int16_t procID, WindowRef behind, Boolean goAwayFlag, int32_t refCon);
// Also disposes of the window's controls and the event handlers installed on it.
TB_API void DisposeWindow(WindowRef window);

// Order and visibility. FrontWindow is the frontmost visible window; there are no
// floating windows, so FrontNonFloatingWindow gives the same.
TB_API WindowRef FrontWindow(void);
TB_API WindowRef FrontNonFloatingWindow(void);
// The window behind `window` in the window list (visible or not), NULL after the last.
TB_API WindowRef GetNextWindow(WindowRef window);
TB_API WindowRef GetWindowList(void);
TB_API void ShowHide(WindowRef window, Boolean showFlag);
TB_API void ShowWindow(WindowRef window);
TB_API void HideWindow(WindowRef window);
TB_API void SelectWindow(WindowRef window);
TB_API void BringToFront(WindowRef window);
TB_API void SendBehind(WindowRef window, WindowRef behindWindow);
TB_API Boolean IsWindowVisible(WindowRef window);
// The active window: the front visible one.
TB_API Boolean IsWindowHilited(WindowRef window);

// Place and size. MoveWindow puts the content's top-left at (hGlobal, vGlobal);
// SizeWindow sets the content's size (non-positive sizes are ignored). Both send
// kEventWindowBoundsChanged when something changed and record the user state for zooming.
TB_API void MoveWindow(WindowRef window, int16_t hGlobal, int16_t vGlobal, Boolean front);
TB_API void SizeWindow(WindowRef window, int16_t w, int16_t h, Boolean fUpdate);
// inZoomOut: to the standard state (the largest content that fits the desktop, up to the
// maximum resize limit, unless SetWindowStandardState set one); inZoomIn: back to the
// user state (the last place and size set by MoveWindow, SizeWindow or the user).
TB_API void ZoomWindow(WindowRef window, WindowPartCode partCode, Boolean front);
TB_API Boolean GetWindowStandardState(WindowRef window, Rect* rect);
TB_API Boolean SetWindowStandardState(WindowRef window, const Rect* rect);
TB_API Boolean GetWindowUserState(WindowRef window, Rect* rect);
TB_API Boolean SetWindowUserState(WindowRef window, const Rect* rect);

// Modal tracking through the input source (TBDesktop.h). GrowWindow follows the mouse
// with an outline of the new size until the button is released and returns 0 when the
// size did not change, else (height << 16) | width. sizeRect holds the minimum width
// (left) and height (top) and the maximum width (right) and height (bottom) of the
// content; the window's resize limits narrow it further.
TB_API int32_t GrowWindow(WindowRef window, Point startPt, const Rect* sizeRect);
// Drags the window by its title bar; the content's top-left stays within boundsRect
// (global; NULL: the desktop). Selects the window first unless the command key is down.
TB_API void DragWindow(WindowRef window, Point startPt, const Rect* boundsRect);
// Highlight the close or zoom box while the mouse is in it; true when released inside.
TB_API Boolean TrackGoAway(WindowRef window, Point thePt);
TB_API Boolean TrackBox(WindowRef window, Point thePt, WindowPartCode partCode);
// The grow box and the lines that set off the scroll bar areas along the right and
// bottom edges of the content, in the window's port (outline only while inactive).
TB_API void DrawGrowIcon(WindowRef window);

// Geometry, in global coordinates.
TB_API OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds);
// kWindowContentRgn or kWindowStructureRgn: moves and sizes the window to that rectangle.
TB_API OSStatus SetWindowBounds(WindowRef window, WindowRegionCode regionCode, const Rect* globalBounds);
TB_API OSStatus GetWindowRegion(WindowRef window, WindowRegionCode inRegionCode, RgnHandle ioWinRgn);
// Limits of the structure's size for GrowWindow and zooming; NULL leaves one unchanged.
TB_API OSStatus SetWindowResizeLimits(WindowRef window, const HISize* inMinLimits, const HISize* inMaxLimits);
TB_API OSStatus GetWindowResizeLimits(WindowRef window, HISize* outMinLimits, HISize* outMaxLimits);
TB_API Rect* GetWindowPortBounds(WindowRef window, Rect* bounds);
TB_API CGrafPtr GetWindowPort(WindowRef window);
TB_API void SetPortWindowPort(WindowRef window);
TB_API WindowRef GetWindowFromPort(CGrafPtr port);

// The update region, kept in the window's local coordinates.
TB_API OSStatus InvalWindowRect(WindowRef window, const Rect* bounds);
TB_API OSStatus InvalWindowRgn(WindowRef window, RgnHandle region);
TB_API OSStatus ValidWindowRect(WindowRef window, const Rect* bounds);
TB_API OSStatus ValidWindowRgn(WindowRef window, RgnHandle region);
// BeginUpdate limits the visible region to the update region and empties it;
// EndUpdate restores the visible region.
TB_API void BeginUpdate(WindowRef window);
TB_API void EndUpdate(WindowRef window);

// Hit testing on the desktop (global point).
TB_API WindowPartCode FindWindow(Point thePoint, WindowRef* window);

TB_API void SetWTitle(WindowRef window, ConstStr255Param title);
TB_API void GetWTitle(WindowRef window, Str255 title);
TB_API int32_t GetWRefCon(WindowRef window);
TB_API void SetWRefCon(WindowRef window, int32_t data);
TB_API int16_t GetWindowKind(WindowRef window);
TB_API void SetWindowKind(WindowRef window, int16_t kind);
