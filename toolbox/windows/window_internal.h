// The window record and the desktop, shared by the window, control, menu and dialog
// modules and the event queue.
#pragma once
#include <toolbox/CarbonEvents.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/TBDesktop.h>
#include <toolbox/Windows.h>

#include <string>
#include <vector>

// How a window's structure looks and which boxes it has.
struct WindowStyle {
  enum Frame : uint8_t { kTitled, kModal, kPlain, kShadowed };
  Frame frame = kTitled;
  bool closeBox = false;
  bool zoomBox = false;
  bool growBox = false;
};

struct OpaqueWindowPtr {
  static constexpr uint32_t kMagic = 0x57494E44;  // 'WIND'
  uint32_t magic = kMagic;
  GrafPtr port = nullptr;  // the content port; global origin = content's top-left
  Rect content{0, 0, 0, 0};  // global
  int16_t procID = 0;
  WindowStyle style;
  bool visible = false;
  std::string title;  // Mac OS Roman
  int32_t refCon = 0;
  int16_t kind = kApplicationWindowKind;

  // Zooming.
  Rect userState{0, 0, 0, 0};  // global content
  Rect stdState{0, 0, 0, 0};
  bool stdStateSet = false;
  bool zoomed = false;  // in the standard state

  // Structure size limits (SetWindowResizeLimits).
  HISize minLimit{0, 0};
  HISize maxLimit{32767, 32767};

  RgnHandle updateRgn = nullptr;  // local
  RgnHandle savedVisRgn = nullptr;  // between BeginUpdate and EndUpdate
  EventTargetRef target = nullptr;

  // Controls, in creation order (drawn in it; hit-tested from the last).
  std::vector<ControlRef> controls;
  ControlRef root = nullptr;
  DialogRef dialog = nullptr;

  // A box being pressed (TrackGoAway, TrackBox): drawn highlighted.
  WindowPartCode pressedBox = 0;
};

namespace tbwin {

// Title bar height above the content of a titled window (frame line and separator
// included).
constexpr int16_t kTitleBarHeight = 20;

bool Valid(WindowRef w);
// Front to back.
const std::vector<WindowRef>& List();

WindowStyle StyleForProc(int16_t procID, bool goAway);
// Margins of the structure around the content: left, top, right, bottom (the drop
// shadow included).
struct Margins {
  int16_t left, top, right, bottom;
};
Margins StructureMargins(const WindowStyle& s);
Rect StructureRect(WindowRef w);  // global bounding box
// The structure as a region (global): the frame and its drop shadow.
void StructureRegion(WindowRef w, RgnHandle rgn);
// Parts of the structure, global.
Rect TitleBarRect(WindowRef w);
Rect CloseBoxRect(WindowRef w);
Rect ZoomBoxRect(WindowRef w);
// The grow box, global (inside the content's bottom-right corner).
Rect GrowBoxRect(WindowRef w);

// Recomputes every window's visible region and adds what became visible to update
// regions; then, unless `activation` is false (ShowHide), queues activate events if
// the front window is no longer the active one.
void Recompute(bool activation = true);
// Makes w the active window (NULL: none), queuing the deactivate and activate events.
void Activate(WindowRef w);
WindowRef FirstWindowNeedingUpdate();

// Disposes of a window record (its controls, handlers and port); the dialog module
// calls it for a dialog's window.
void DisposeWindowRecord(WindowRef w);

// Moves the content's top-left as a user's drag does (the bounds-changed event says so).
void MoveContentAsUser(WindowRef w, int16_t left, int16_t top);

Rect DesktopBounds();
void SetDesktopBounds(const Rect& r);

// Draws a window's structure into the current port, whose local coordinates are global.
void DrawStructure(WindowRef w);

// Text shortened with an ellipsis to fit `room` pixels in the current port's font
// (empty when not even the ellipsis fits): window and control titles. Returns the
// result's StringWidth.
int16_t FitWithEllipsis(const std::string& text, int32_t room, Str255 out);
// The same for the Pascal string `out` already measured in the current port's font: its
// bytes' widths in `widths` and its StringWidth `width`. Each start of it is measured by
// a running sum, as measuring it again would give.
int16_t CutWithEllipsis(Str255 out, const int32_t* widths, int16_t width, int32_t room);
// `text` (its first 255 bytes) as a Pascal string in `out`, its bytes' widths in the
// current port's font in `widths` (room for 255); returns its StringWidth.
int16_t MeasureTitle(const std::string& text, Str255 out, int32_t* widths);

// Something drawn above every window while modal tracking shows it: a pop-up menu (its
// own port) or the outline of a drag or resize (a rectangle, global).
struct Overlay {
  GrafPtr port = nullptr;  // drawn at its global origin, with a 1-pixel frame and shadow
  Rect outline{0, 0, 0, 0};
  bool isOutline = false;
};
int AddOverlay(const Overlay& o);
void UpdateOverlay(int id, const Overlay& o);
void RemoveOverlay(int id);

// Colours of the classic look.
constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};
constexpr RGBColor kLightGrey{0xDDDD, 0xDDDD, 0xDDDD};
constexpr RGBColor kMidGrey{0xAAAA, 0xAAAA, 0xAAAA};
constexpr RGBColor kDarkGrey{0x7777, 0x7777, 0x7777};
constexpr RGBColor kDimText{0x8888, 0x8888, 0x8888};

}  // namespace tbwin
