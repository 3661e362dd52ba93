// TrackControl: following the mouse from the input source over a control's parts.
#include "controls/control_internal.h"

#include "events/events_internal.h"
#include "menus/menu_internal.h"
#include "windows/window_internal.h"

#include <algorithm>

namespace {

constexpr int32_t kThumbSlop = 24;  // pixels across the bar the thumb may stray before it snaps back

// An action of -1 selects the control's own stored action. Any other value is used as given, so
// null tracks without callbacks even when c->action is set.
ControlActionUPP Resolve(ControlRef c, ControlActionUPP action) {
  return action == reinterpret_cast<ControlActionUPP>(-1) ? c->action : action;
}

Point LocalMouse(ControlRef c) { return tbctl::GlobalToLocal(c, tbev::Mouse().where); }

// Calls the action once at the press, then on each pass that finds the mouse still down over the
// part. The result is the part only if the last position tested was on it, so dragging off before
// the release cancels.
ControlPartCode TrackPart(ControlRef c, ControlPartCode part, ControlActionUPP action) {
  HiliteControl(c, part);
  bool inside = true;
  if (action) action(c, part);
  while (tbctl::Valid(c) && tbev::Mouse().down) {
    // One tick at most between calls of the action procedure.
    uint32_t now = TickCount();
    tbev::Poll(now == kTBNoDeadline ? now : now + 1, nullptr);
    // The control may be gone after the action or the poll, so it is checked before anything reads
    // c again.
    if (!tbctl::Valid(c)) return 0;
    // Tested again on every pass: the thumb moves under a mouse held on a page part.
    bool now_inside = TestControl(c, LocalMouse(c)) == part;
    if (now_inside != inside) {
      inside = now_inside;
      HiliteControl(c, inside ? part : 0);
    }
    if (inside && tbev::Mouse().down && action) action(c, part);
  }
  if (!tbctl::Valid(c)) return 0;
  // The action may have made the control inactive; setting the highlight to 0 then would make it
  // active again.
  if (tbctl::Active(c)) HiliteControl(c, 0);
  return inside ? part : 0;
}

ControlPartCode TrackThumb(ControlRef c, Point start, ControlActionUPP action) {
  bool h = tbctl::Horizontal(c);
  tbctl::BarGeometry g = tbctl::Geometry(c);
  if (!g.thumbLength) return 0;
  // Where the mouse holds the thumb: a thumb at 40 pressed at 46 gives 6, so a mouse at 70 puts
  // the leading edge at 64 and the thumb does not jump at the press.
  int32_t grab = (h ? start.h : start.v) - g.thumbStart;
  int32_t originalPos = g.thumbStart;
  int16_t originalValue = c->value;
  int32_t pos = originalPos;
  bool inSlop = true;
  const Rect& b = c->bounds;
  while (tbctl::Valid(c) && tbev::Mouse().down) {
    if (!tbev::Poll(kTBNoDeadline, nullptr)) continue;
    if (!tbctl::Valid(c)) return 0;
    Point p = LocalMouse(c);
    int32_t across = h ? p.v : p.h;
    int32_t lo = (h ? b.top : b.left) - kThumbSlop, hi = (h ? b.bottom : b.right) + kThumbSlop;
    inSlop = across >= lo && across < hi;
    int32_t want = inSlop ? std::clamp((h ? p.h : p.v) - grab, g.trackStart, g.trackEnd - g.thumbLength) : originalPos;
    if (want == pos) continue;
    pos = want;
    if (action) {
      // Live: the value follows the thumb.
      c->dragThumb = -1;
      // Back at its starting place the thumb restores the exact starting value, whatever
      // ValueForThumb would give for that position.
      SetControlValue(c, pos == originalPos ? originalValue : tbctl::ValueForThumb(c, g, pos));
      action(c, kControlIndicatorPart);
      if (!tbctl::Valid(c)) return 0;
    } else {
      c->dragThumb = pos;
      Draw1Control(c);
    }
  }
  if (!tbctl::Valid(c)) return 0;
  c->dragThumb = -1;
  if (!inSlop) {
    if (action && c->value != originalValue) {
      SetControlValue(c, originalValue);
      action(c, kControlIndicatorPart);
    } else {
      Draw1Control(c);
    }
    return 0;
  }
  if (!action) {
    // Without an action the value changes only here, after the release. A thumb that did not move
    // leaves it alone.
    if (pos != originalPos)
      SetControlValue(c, tbctl::ValueForThumb(c, g, pos));
    Draw1Control(c);
  }
  return kControlIndicatorPart;
}

ControlPartCode TrackPopup(ControlRef c) {
  if (!c->menu) return 0;
  Rect box = tbctl::PopupBox(c);
  Rect pr;
  GetWindowPortBounds(c->owner, &pr);
  const Rect& content = c->owner->content;
  // From port coordinates to the window's place on the screen: a box top of 30 in a port starting
  // at 0, with the content at 120, gives 152.
  int16_t top = static_cast<int16_t>(box.top - pr.top + content.top + 2);
  int16_t left = static_cast<int16_t>(box.left - pr.left + content.left + 1);
  HiliteControl(c, kControlMenuPart);
  // The current choice carries a check mark while the menu is open.
  MenuRef menu = c->menu;
  int16_t current = c->value;
  CharParameter mark = 0;
  GetItemMark(menu, current, &mark);
  CheckMenuItem(menu, current, true);
  int32_t result = tbmenu::PopUp(menu, top, left, current, static_cast<int16_t>(box.right - box.left - 1));
  SetItemMark(menu, current, mark);
  if (!tbctl::Valid(c)) return 0;
  HiliteControl(c, 0);
  // The low word of the result is the item number; zero means nothing was chosen and the value
  // stays.
  int16_t item = static_cast<int16_t>(result & 0xFFFF);
  if (result == 0 || item <= 0) return 0;
  SetControlValue(c, item);
  return kControlMenuPart;
}

}  // namespace

// Pop-ups branch off before the action is resolved, so actionProc has no effect on them.
TB_API ControlPartCode TrackControl(ControlRef theControl, Point startPoint, ControlActionUPP actionProc) {
  if (!tbctl::Valid(theControl)) return 0;
  ControlPartCode part = TestControl(theControl, startPoint);
  if (!part) return 0;
  if (theControl->kind == OpaqueControlRef::kPopup) return TrackPopup(theControl);
  ControlActionUPP action = Resolve(theControl, actionProc);
  if (part == kControlIndicatorPart) return TrackThumb(theControl, startPoint, action);
  return TrackPart(theControl, part, action);
}
