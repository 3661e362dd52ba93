#include "display/buttons.h"

#include <toolbox/Quickdraw.h>
#include <toolbox/Windows.h>

#include "frame/host_services.h"

namespace {
constexpr int16_t kAddMax = 37;  // each colour component: the larger of destination and pen
}  // namespace

void DrawWindowButtons(WindowRef window, Boolean active, LocalDataType** local, ExtensionObject& extension) {
  if (!local || !window || window != (*local)->window) return;
  if (ControlRef button = (*local)->settingsButton) HostSetControlActive(button, active);
  // Rectangles and states are copied out: the calls below may move the record.
  Rect rect = (*local)->playButtonRect;
  DrawIconButton(rect, kPlayIconBase, (*local)->playing, false, active && (*local)->dataStatus == kDataValid,
                 extension);
  if (ControlRef scrollBar = (*local)->scrollBar) HostSetControlActive(scrollBar, active);
  rect = (*local)->zoomInButtonRect;
  DrawIconButton(rect, kZoomInIconBase, false, false, active && (*local)->zoom <= kMaxZoom - 1, extension);
  rect = (*local)->zoomOutButtonRect;
  DrawIconButton(rect, kZoomOutIconBase, false, false, active && (*local)->zoom > 1, extension);
  rect = (*local)->loopStyleButtonRect;
  DrawIconButton(rect, kLoopStyleIconBase, false, false, active, extension);

  // The size box and its delimiting lines only from the play button rightwards.
  Rect bounds;
  GetWindowPortBounds(window, &bounds);
  Rect clip = bounds;
  clip.left = (*local)->playButtonRect.left;
  ClipRect(&clip);
  DrawGrowIcon(window);
  ClipRect(&bounds);
}

void DrawIconButton(const Rect& rect, int16_t base, Boolean alternate, Boolean pressed, Boolean enabled,
                    ExtensionObject& extension) {
  const Rect r = rect;  // the caller's rectangle may live in a record that moves
  const int16_t icon = static_cast<int16_t>(base + (alternate ? 2 : 0) + (pressed ? 1 : 0));
  extension.BeginExtensionResources();
  HostDrawIcon(icon, r.left, r.top, kIconButtonSize, kIconButtonSize, 0, true, false);
  extension.EndExtensionResources();
  if (!enabled) {
    Rect inner = r;
    InsetRect(&inner, 1, 1);
    DimRect(inner);
  }
}

Boolean TrackIconButton(Point mouse, const Rect& rect, int16_t base, Boolean alternate, ExtensionObject& extension) {
  const Rect r = rect;
  Boolean inside = PtInRect(mouse, &r);
  DrawIconButton(r, base, alternate, inside, true, extension);
  // Each poll waits for the mouse to change while the button is held.
  for (;;) {
    Point where = mouse;
    const Boolean down = HostPollMouse(-1.0, &where) != 0;
    const Boolean now = PtInRect(where, &r);
    if (now != inside) {
      inside = now;
      DrawIconButton(r, base, alternate, inside, true, extension);
    }
    if (!down) break;
  }
  DrawIconButton(r, base, alternate, false, true, extension);
  return inside;
}

void DimRect(const Rect& rect) {
  const Rect r = rect;
  RGBColor saved;
  GetForeColor(&saved);
  HostSetDimColor();
  PenMode(kAddMax);
  PaintRect(&r);
  PenNormal();
  RGBForeColor(&saved);
}
