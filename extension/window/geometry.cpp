// Window geometry: the layout of the window's parts, the handler that runs it
// after every size change, and the small port helpers.
#include <toolbox/Quickdraw.h>
#include <toolbox/Windows.h>

#include <algorithm>
#include <cstdint>

#include "frame/host_services.h"
#include "window/sync_controls.h"
#include "window/window.h"

namespace {

// Layout arithmetic is 16-bit, as QuickDraw's own.
int16_t Add16(int16_t a, int32_t b) { return static_cast<int16_t>(a + b); }

Rect MakeRect(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  Rect r;
  r.left = left;
  r.top = top;
  r.right = right;
  r.bottom = bottom;
  return r;
}

Rect PortBounds(WindowRef window) {
  Rect bounds;
  GetWindowPortBounds(window, &bounds);
  return bounds;
}

}  // namespace

void LayoutWindow(LocalDataType** local) {
  if (!local) return;
  WindowRef window = (*local)->window;
  if (!window) return;
  const Rect b = PortBounds(window);

  (*local)->plotRect = MakeRect(b.left, b.top, Add16(b.right, -kStripSize), Add16(b.bottom, -kStripSize));

  // From the left of the bottom strip: the settings button (keeping its own
  // size), the play button, then the scroll bar up to the grow box.
  int16_t x = b.left;
  if (ControlRef button = (*local)->settingsButton) {
    MoveControl(button, Add16(b.left, -1), (*local)->plotRect.bottom);
    Rect r;
    GetControlBounds(button, &r);
    x = Add16(r.right, 1);
  }
  (*local)->playButtonRect = MakeRect(x, Add16(b.bottom, -kStripSize), Add16(x, 16), Add16(b.bottom, 1));
  if (ControlRef scrollBar = (*local)->scrollBar) {
    // One pixel over the play button's right edge and one into the grow box.
    Rect r = MakeRect(Add16((*local)->playButtonRect.right, -1), Add16(b.bottom, -kStripSize),
                      Add16(b.right, -(kStripSize - 1)), Add16(b.bottom, 1));
    SetControlBounds(scrollBar, &r);
  }

  // The right-hand column above the grow box.
  const int16_t left = Add16(b.right, -kStripSize);
  const int16_t right = Add16(b.right, 1);
  (*local)->zoomInButtonRect = MakeRect(left, Add16(b.top, -1), right, Add16(b.top, 15));
  (*local)->zoomOutButtonRect = MakeRect(left, Add16(b.top, 14), right, Add16(b.top, 30));
  (*local)->loopStyleButtonRect = MakeRect(left, Add16(b.top, 32), right, Add16(b.top, 48));

  SyncControls(local);
}

void EnsureMinimumContentSize(WindowRef window) {
  if (!window) return;
  const Rect b = PortBounds(window);
  const int32_t width = int32_t(b.right) - b.left, height = int32_t(b.bottom) - b.top;
  if (width >= kMinContentWidth && height >= kMinContentHeight) return;
  // Placed where no content of any allowed size would fit in 16-bit coordinates (an
  // inverted rectangle at the far corner): moved back so that it can be sized at all.
  const Rect global = GetGlobalContentRect(window);
  const int16_t left = LastCornerFor(global.left, kMaxContentSize), top = LastCornerFor(global.top, kMaxContentSize);
  if (left != global.left || top != global.top) HostMoveWindow(window, left, top, false);
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPortWindowPort(window);
  HostSizeWindow(window, static_cast<int16_t>(std::max<int32_t>(width, kMinContentWidth)),
                 static_cast<int16_t>(std::max<int32_t>(height, kMinContentHeight)), false);
  SetPort(saved);
}

void SetMinimumContentSize(WindowRef window, float minimumWidth, float minimumHeight) {
  Rect structure;
  Rect content;
  GetWindowBounds(window, kWindowStructureRgn, &structure);
  GetWindowBounds(window, kWindowContentRgn, &content);
  HISize minimum;
  minimum.width = static_cast<float>((structure.right - structure.left) - (content.right - content.left)) + minimumWidth;
  minimum.height =
      static_cast<float>((structure.bottom - structure.top) - (content.bottom - content.top)) + minimumHeight;
  SetWindowResizeLimits(window, &minimum, nullptr);
}

OSStatus BoundsChangedHandler(EventHandlerCallRef /*callRef*/, EventRef event, void* userData) {
  if (GetEventKind(event) != kEventWindowBoundsChanged) return eventNotHandledErr;
  WindowRef window = nullptr;
  if (GetEventParameter(event, kEventParamDirectObject, typeWindowRef, nullptr, sizeof window, nullptr, &window) !=
      noErr)
    return eventNotHandledErr;
  UInt32 attributes = 0;
  if (GetEventParameter(event, kEventParamAttributes, typeUInt32, nullptr, sizeof attributes, nullptr,
                        &attributes) != noErr)
    return eventNotHandledErr;
  auto* local = static_cast<LocalDataType**>(userData);
  if (local && (attributes & kWindowBoundsChangeSizeChanged)) {
    InvalidateWholeWindow((*local)->window);
    LayoutWindow(local);
  }
  // Always passed on, so that the standard handling of the event goes on.
  return eventNotHandledErr;
}

Rect GetGlobalContentRect(WindowRef window) {
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPortWindowPort(window);
  const Rect bounds = PortBounds(window);
  Point topLeft{bounds.top, bounds.left};
  Point bottomRight{bounds.bottom, bounds.right};
  LocalToGlobal(&topLeft);
  LocalToGlobal(&bottomRight);
  SetPort(saved);
  return MakeRect(topLeft.h, topLeft.v, bottomRight.h, bottomRight.v);
}

void ReapplyWindowPosition(WindowRef window) {
  const Rect r = GetGlobalContentRect(window);
  HostMoveWindow(window, r.left, r.top, false);
}

int16_t LastCornerFor(int16_t corner, int32_t extent) {
  return static_cast<int16_t>(std::min<int32_t>(corner, INT16_MAX - std::max<int32_t>(extent, 0)));
}

void ApplyWindowRect(WindowRef window, Boolean visible, Rect target) {
  if (!window) return;
  if (!visible) HostHideWindow(window);
  // A stored rectangle comes from a document, which may be damaged: the size is
  // kept within the limits a resize has, the corner where every such size still fits
  // (so that the window can be resized there later).
  const int16_t width = static_cast<int16_t>(
      std::clamp<int32_t>(int32_t(target.right) - target.left, kMinContentWidth, kMaxContentSize));
  const int16_t height = static_cast<int16_t>(
      std::clamp<int32_t>(int32_t(target.bottom) - target.top, kMinContentHeight, kMaxContentSize));
  target.left = LastCornerFor(target.left, kMaxContentSize);
  target.top = LastCornerFor(target.top, kMaxContentSize);
  const Rect current = GetGlobalContentRect(window);
  const int32_t currentWidth = int32_t(current.right) - current.left;
  const int32_t currentHeight = int32_t(current.bottom) - current.top;
  const bool resize = width != currentWidth || height != currentHeight;
  auto size = [&] {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(window);
    HostSizeWindow(window, width, height, false);
    InvalidateWholeWindow(window);
    SetPort(saved);
  };
  if (LastCornerFor(target.left, currentWidth) == target.left && LastCornerFor(target.top, currentHeight) == target.top) {
    if (current.left != target.left || current.top != target.top)
      HostMoveWindow(window, target.left, target.top, false);
    if (resize) size();
  } else {
    // Near the far corner the window at its present size does not fit where it is
    // going: it is sized on the way, at a corner where both sizes fit.
    HostMoveWindow(window, std::min(target.left, current.left), std::min(target.top, current.top), false);
    size();
    HostMoveWindow(window, target.left, target.top, false);
  }
  ReapplyWindowPosition(window);
  if (visible) HostShowWindow(window);
}

Boolean IsPortVisible(WindowRef window) {
  RgnHandle region = NewRgn();
  if (!region) return true;  // cannot tell: draw
  GetPortVisibleRegion(GetWindowPort(window), region);
  const Boolean visible = !EmptyRgn(region);
  DisposeRgn(region);
  return visible;
}

void InvalidateWholeWindow(WindowRef window) {
  if (!window) return;
  const Rect bounds = PortBounds(window);
  InvalWindowRect(window, &bounds);
}

void ClipToPortBounds(WindowRef window) {
  const Rect bounds = PortBounds(window);
  ClipRect(&bounds);
}

void ErasePortBounds(WindowRef window) {
  const Rect bounds = PortBounds(window);
  EraseRect(&bounds);
}

void DisposeActionProc(ControlActionUPP* actionProc) {
  if (!actionProc) return;
  DisposeControlActionUPP(*actionProc);
  *actionProc = nullptr;
}
