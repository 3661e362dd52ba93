// Modal tracking of the window structure (grow, drag, close and zoom boxes) through the
// input source, and the grow icon.
#include "windows/window_internal.h"

#include "events/events_internal.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns a float size limit into an integer from 0 to 32767. The negated test also sends NaN to 0,
// and large or infinite values are capped before std::lround, whose result is unspecified when the
// value does not fit.
int32_t Limit(float v) {
  if (!(v >= 0)) return 0;
  return v > 32767 ? 32767 : static_cast<int32_t>(std::lround(v));
}

// The structure outline of a content rectangle, for drag and resize feedback.
Rect OutlineFor(WindowRef w, int32_t left, int32_t top, int32_t width, int32_t height) {
  tbwin::Margins m = tbwin::StructureMargins(w->style);
  // The structure margins include the drop shadow at the right and bottom, so it is taken off to
  // make the outline follow the frame itself. For a titled window with content from 50 to 150, the
  // right edge is 150 + 2 - 1 = 151.
  int shadow = w->style.frame == WindowStyle::kTitled ? 1 : w->style.frame == WindowStyle::kShadowed ? 2 : 0;
  auto c = [](int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); };
  return Rect{c(top - m.top), c(left - m.left), c(top + height + m.bottom - shadow),
              c(left + width + m.right - shadow)};
}

// Follows the mouse until the button is released; f(mouse) after each move.
template <class F>
void Follow(F&& f) {
  // Returns without calling f if the button is already up, so callers must set their starting
  // values first. A failed poll is retried while an input source exists; without one the loop must
  // end, because nothing could ever release the button.
  TBInputEvent e;
  while (tbev::Mouse().down) {
    if (!tbev::Poll(kTBNoDeadline, &e)) {
      if (!TBGetInputSource()) break;
      continue;
    }
    f(tbev::Mouse().where);
  }
}

}  // namespace

// Tracks an outline only and leaves the window's size alone; the caller applies the result.
// Returns 0 for an invalid window or an unchanged size, otherwise the height in the high word and
// the width in the low word.
TB_API int32_t GrowWindow(WindowRef window, Point startPt, const Rect* sizeRect) {
  if (!tbwin::Valid(window)) return 0;
  tbwin::Margins m = tbwin::StructureMargins(window->style);
  // The window's own limits measure the whole structure while sizeRect measures content, so the
  // margins are subtracted from the former before the two are combined.
  int32_t hm = m.left + m.right, vm = m.top + m.bottom;
  int32_t minW = 1, minH = 1, maxW = 32767, maxH = 32767;
  if (sizeRect) {
    minW = sizeRect->left;
    minH = sizeRect->top;
    maxW = sizeRect->right;
    maxH = sizeRect->bottom;
  }
  minW = std::max({minW, Limit(window->minLimit.width) - hm, 1});
  minH = std::max({minH, Limit(window->minLimit.height) - vm, 1});
  maxW = std::min(maxW, Limit(window->maxLimit.width) - hm);
  maxH = std::min(maxH, Limit(window->maxLimit.height) - vm);
  // A maximum below the minimum is raised to it, because std::clamp requires ordered limits. With
  // a minimum of 200 and a maximum of 150, the width is fixed at 200.
  maxW = std::max(maxW, minW);
  maxH = std::max(maxH, minH);

  const Rect c = window->content;
  int32_t startW = c.right - c.left, startH = c.bottom - c.top;
  int32_t newW = startW, newH = startH;
  tbwin::Overlay o;
  o.isOutline = true;
  o.outline = OutlineFor(window, c.left, c.top, startW, startH);
  int id = tbwin::AddOverlay(o);
  Follow([&](Point p) {
    // Measured from the starting size and point on each move, so distance lost to a limit is
    // regained when the mouse comes back.
    newW = std::clamp<int32_t>(startW + (p.h - startPt.h), minW, maxW);
    newH = std::clamp<int32_t>(startH + (p.v - startPt.v), minH, maxH);
    o.outline = OutlineFor(window, c.left, c.top, newW, newH);
    tbwin::UpdateOverlay(id, o);
  });
  tbwin::RemoveOverlay(id);
  if (newW == startW && newH == startH) return 0;
  return static_cast<int32_t>((uint32_t(newH) << 16) | uint32_t(newW));
}

TB_API void DragWindow(WindowRef window, Point startPt, const Rect* boundsRect) {
  if (!tbwin::Valid(window)) return;
  // Holding Command drags the window without changing its place in the order.
  if (!(tbev::Mouse().modifiers & cmdKey)) SelectWindow(window);
  Rect limit;
  if (boundsRect) {
    limit = *boundsRect;
  } else {
    // Keep the title bar on the desktop.
    Rect d = tbwin::DesktopBounds();
    // These limits apply to the content's top-left corner, not to the whole window. On a desktop
    // 1600 wide starting at 0, the right limit is 1592 and the largest left position is 1591.
    limit = Rect{static_cast<int16_t>(d.top + tbwin::kTitleBarHeight), d.left, static_cast<int16_t>(d.bottom - 8),
                 static_cast<int16_t>(d.right - 8)};
  }
  const Rect c = window->content;
  int32_t w = c.right - c.left, h = c.bottom - c.top;
  int32_t left = c.left, top = c.top;
  tbwin::Overlay o;
  o.isOutline = true;
  o.outline = OutlineFor(window, left, top, w, h);
  int id = tbwin::AddOverlay(o);
  Follow([&](Point p) {
    // The right and bottom limits are exclusive, hence the - 1. The inner max keeps the range
    // ordered when the bounds are empty or inverted.
    left = std::clamp<int32_t>(c.left + (p.h - startPt.h), limit.left, std::max<int32_t>(limit.left, limit.right - 1));
    top = std::clamp<int32_t>(c.top + (p.v - startPt.v), limit.top, std::max<int32_t>(limit.top, limit.bottom - 1));
    o.outline = OutlineFor(window, left, top, w, h);
    tbwin::UpdateOverlay(id, o);
  });
  tbwin::RemoveOverlay(id);
  if (left == c.left && top == c.top) return;
  // Reported as a user drag, which MoveWindow does not say.
  tbwin::MoveContentAsUser(window, static_cast<int16_t>(left), static_cast<int16_t>(top));
}

namespace {

// Keeps pressedBox equal to part while the mouse is inside the box and 0 outside it. The result is
// the last position seen, so sliding off before release cancels. A window lacking the box passes
// an empty rectangle and gets false at once.
bool TrackPart(WindowRef w, Point start, WindowPartCode part, const Rect& box) {
  if (!tbwin::Valid(w) || EmptyRect(&box)) return false;
  bool inside = PtInRect(start, &box);
  w->pressedBox = inside ? part : 0;
  Follow([&](Point p) {
    inside = PtInRect(p, &box);
    w->pressedBox = inside ? part : 0;
  });
  if (tbwin::Valid(w)) w->pressedBox = 0;
  return inside;
}

}  // namespace

TB_API Boolean TrackGoAway(WindowRef window, Point thePt) {
  if (!tbwin::Valid(window)) return false;
  return TrackPart(window, thePt, inGoAway, tbwin::CloseBoxRect(window));
}

TB_API Boolean TrackBox(WindowRef window, Point thePt, WindowPartCode partCode) {
  if (!tbwin::Valid(window)) return false;
  // The zoom box is tracked whatever partCode says; the code only becomes the pressedBox value.
  return TrackPart(window, thePt, partCode, tbwin::ZoomBoxRect(window));
}

TB_API void DrawGrowIcon(WindowRef window) {
  if (!tbwin::Valid(window) || !window->style.growBox) return;
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPort(window->port);
  PenState pen;
  GetPenState(&pen);
  RGBColor fore, back;
  GetForeColor(&fore);
  GetBackColor(&back);
  PenNormal();

  Rect p;
  GetPortBounds(window->port, &p);
  RGBForeColor(&tbwin::kBlack);
  // The lines that set off the scroll bar areas, and the box where they meet.
  MoveTo(static_cast<int16_t>(p.right - 15), p.top);
  LineTo(static_cast<int16_t>(p.right - 15), static_cast<int16_t>(p.bottom - 1));
  MoveTo(p.left, static_cast<int16_t>(p.bottom - 15));
  LineTo(static_cast<int16_t>(p.right - 1), static_cast<int16_t>(p.bottom - 15));
  Rect box{static_cast<int16_t>(p.bottom - 14), static_cast<int16_t>(p.right - 14), p.bottom, p.right};
  RGBForeColor(&tbwin::kWhite);
  PaintRect(&box);
  // Other windows keep the white box without the size squares.
  if (window == FrontWindow()) {
    // Two overlapping squares: the classic size box.
    Rect big{static_cast<int16_t>(box.top + 4), static_cast<int16_t>(box.left + 4),
             static_cast<int16_t>(box.top + 12), static_cast<int16_t>(box.left + 12)};
    Rect small{static_cast<int16_t>(box.top + 2), static_cast<int16_t>(box.left + 2),
               static_cast<int16_t>(box.top + 8), static_cast<int16_t>(box.left + 8)};
    RGBForeColor(&tbwin::kBlack);
    FrameRect(&big);
    RGBForeColor(&tbwin::kWhite);
    // Painted after the big square is framed, so that the small one hides the corner it overlaps.
    PaintRect(&small);
    RGBForeColor(&tbwin::kBlack);
    FrameRect(&small);
  }
  // Colours and pen belong to the window's port, so they are restored before the caller's port
  // becomes current again.
  RGBForeColor(&fore);
  RGBBackColor(&back);
  SetPenState(&pen);
  SetPort(saved);
}
