// Control records: creation from 'CNTL' resources or arguments, values, state and
// hit testing.
#include "controls/control_internal.h"

#include "controls/cntl_template.h"
#include "events/events_internal.h"
#include "windows/template_reader.h"
#include "windows/wind_template.h"
#include "windows/window_internal.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

// Addresses of the controls that currently exist. Handles are looked up here before they are
// dereferenced, so null or a disposed control is refused without touching its memory. Whatever
// creates a control must insert it, and Dispose takes it out.
std::unordered_set<const OpaqueControlRef*> gLive;

// The pop-up and scroll bar ranges are tested first, because the final mask would turn their IDs
// into buttons. The mask keeps only the low three bits, so variant bits such as useWFont (8) do
// not matter: 10 & 7 is 2, a radio button. 369 becomes 1, a check box, and anything unmatched is a
// push button.
OpaqueControlRef::Kind KindForProc(int16_t procID) {
  if (procID >= popupMenuProc && procID < popupMenuProc + 16) return OpaqueControlRef::kPopup;
  if (procID >= kControlPopupButtonProc && procID < kControlPopupButtonProc + 16) return OpaqueControlRef::kPopup;
  if (procID >= scrollBarProc && procID < scrollBarProc + 16) return OpaqueControlRef::kScrollBar;
  if (procID >= kControlScrollBarProc && procID < kControlScrollBarProc + 16) return OpaqueControlRef::kScrollBar;
  int16_t base = procID >= 368 && procID < 384 ? procID - 368 : procID;
  switch (base & 7) {
    case 1: return OpaqueControlRef::kCheckBox;
    case 2: return OpaqueControlRef::kRadioButton;
    default: return OpaqueControlRef::kPushButton;
  }
}

// The maximum is raised first because std::clamp needs ordered limits. With minimum 10, maximum 5
// and value 7, the maximum and the value both become 10.
void Clamp(ControlRef c) {
  if (c->maximum < c->minimum) c->maximum = c->minimum;
  c->value = std::clamp(c->value, c->minimum, c->maximum);
}

// Erases the control's area and asks for it to be drawn again (for hiding and moving).
void EraseArea(ControlRef c) {
  // Forgotten even for a hidden control, so that the next value change draws the whole bar instead
  // of trusting a recorded thumb position.
  c->thumbShown = false;
  if (!c->visible || !tbwin::Valid(c->owner)) return;
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPort(GetWindowPort(c->owner));
  EraseRect(&c->bounds);
  SetPort(saved);
  // Erasing leaves bare background; the invalidation gets whatever the control covered drawn
  // again.
  InvalWindowRect(c->owner, &c->bounds);
}

void Redraw(ControlRef c) {
  if (c->visible) tbctl::Draw(c);
}

// Erasing comes first, while the owner, bounds and visibility can still be read. The control then
// leaves every place that points to it before it is deleted.
void Dispose(ControlRef c, bool erase) {
  if (!tbctl::Valid(c)) return;
  // The root is never drawn (nothing is embedded in it): it has no pixels to erase, and
  // its bounds are the whole plane (erasing them wiped the window, as every window's
  // disposal did just before its port went).
  if (erase && c->kind != OpaqueControlRef::kRoot) EraseArea(c);
  if (tbwin::Valid(c->owner)) {
    auto& list = c->owner->controls;
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
    // The root is held by this pointer and not by the list, so it must be cleared separately or it
    // would dangle.
    if (c->owner->root == c) c->owner->root = nullptr;
  }
  if (c->ownsMenu && c->menu) {
    // The ID may by now belong to another menu, which must stay in the menu list. Our own menu
    // leaves the list before it is disposed, so the list never holds a dead handle.
    if (GetMenuHandle(c->menuID) == c->menu) DeleteMenu(c->menuID);
    DisposeMenu(c->menu);
  }
  gLive.erase(c);
  c->magic = 0;
  delete c;
}

// Common path of NewControl and GetNewControl. A visible control is drawn before this returns.
ControlRef Create(WindowRef owner, const Rect& bounds, ConstStr255Param title, bool visible, int16_t value,
                  int16_t minimum, int16_t maximum, int16_t procID, int32_t refCon, const std::string* titleText) {
  if (!tbwin::Valid(owner)) return nullptr;
  auto* c = new OpaqueControlRef;
  c->owner = owner;
  c->kind = KindForProc(procID);
  c->procID = procID;
  c->bounds = bounds;
  c->visible = visible;
  c->refCon = refCon;
  c->windowFont = (procID & useWFont) != 0 && c->kind != OpaqueControlRef::kScrollBar;
  // A template's title wins over the Pascal string, whose first byte is its length. With neither,
  // the title stays empty.
  if (titleText)
    c->title = *titleText;
  else if (title)
    c->title.assign(reinterpret_cast<const char*>(title + 1), title[0]);
  if (c->kind == OpaqueControlRef::kPopup) {
    // The classic pop-up fields: value = title style and justification, minimum = the
    // menu's id, maximum = the title's width.
    c->titleStyle = static_cast<uint16_t>(value);
    c->menuID = minimum;
    c->titleWidth = std::max<int16_t>(0, maximum);
    c->menu = GetMenuHandle(minimum);
    // A menu already in the menu list is borrowed and never disposed here. One loaded now is
    // inserted so that its ID finds it, and marked as owned so that Dispose releases it.
    if (!c->menu) {
      c->menu = GetMenu(minimum);
      if (c->menu) {
        InsertMenu(c->menu, hierMenu);
        c->ownsMenu = true;
      } else {
        // The control is still created. Without a menu its range and value are 0, and TestControl
        // finds no part in it.
        tbev::ReportError("pop-up control: " + tbtmpl::ResourceName('MENU', minimum) + " is missing");
      }
    }
    // Menu items count from 1, so a menu of 12 items gives the range 1 to 12 with item 1 chosen.
    // The count is capped to fit the 16-bit maximum.
    int16_t count = c->menu ? static_cast<int16_t>(std::min<int>(CountMenuItems(c->menu), 32767)) : 0;
    c->minimum = count ? 1 : 0;
    c->maximum = count;
    c->value = count ? 1 : 0;
  } else {
    c->value = value;
    c->minimum = minimum;
    c->maximum = maximum;
    Clamp(c);
  }
  gLive.insert(c);
  // List order is stacking order: DrawControls paints from the front and FindControl searches from
  // the back, so the newest control is on top for both.
  owner->controls.push_back(c);
  Redraw(c);
  return c;
}

}  // namespace

namespace tbctl {

bool Valid(ControlRef c) { return c && gLive.count(c); }

// The highlight field doubles as the enabled state: two reserved values mean inactive, while 0 or
// a pressed part means active.
bool Active(ControlRef c) { return c->hilite != kControlInactivePart && c->hilite != kControlDisabledPart; }

// A square bar counts as vertical.
bool Horizontal(ControlRef c) { return (c->bounds.right - c->bounds.left) > (c->bounds.bottom - c->bounds.top); }

// Subtracts the content area's origin and adds the port's own, which need not be 0. With
// content.left 100 and pr.left 50, a global h of 130 becomes 80.
Point GlobalToLocal(ControlRef c, Point global) {
  if (!tbwin::Valid(c->owner)) return global;
  Rect pr;
  GetWindowPortBounds(c->owner, &pr);
  const Rect& content = c->owner->content;
  return Point{static_cast<int16_t>(global.v - content.top + pr.top),
               static_cast<int16_t>(global.h - content.left + pr.left)};
}

}  // namespace tbctl

// The UPP is the routine's own pointer, so nothing is allocated. Only the count of outstanding
// UPPs changes, and null is not counted on either side.
TB_API ControlActionUPP NewControlActionUPP(ControlActionProcPtr userRoutine) {
  if (userRoutine) tbev::NoteUPP(+1);
  return userRoutine;
}

TB_API void DisposeControlActionUPP(ControlActionUPP userUPP) {
  if (userUPP) tbev::NoteUPP(-1);
}

TB_API void InvokeControlActionUPP(ControlRef theControl, ControlPartCode partCode, ControlActionUPP userUPP) {
  if (userUPP) userUPP(theControl, partCode);
}

TB_API ControlRef NewControl(WindowRef owningWindow, const Rect* boundsRect, ConstStr255Param controlTitle,
                             Boolean initiallyVisible, int16_t initialValue, int16_t minimumValue, int16_t maximumValue,
                             int16_t procID, int32_t controlReference) {
  if (!boundsRect) return nullptr;
  return Create(owningWindow, *boundsRect, controlTitle, initiallyVisible, initialValue, minimumValue, maximumValue,
                procID, controlReference, nullptr);
}

TB_API ControlRef GetNewControl(int16_t resourceID, WindowRef owningWindow) {
  // Tested before loading, so a bad window does not cost a resource read or report a template
  // error.
  if (!tbwin::Valid(owningWindow)) return nullptr;
  tbtmpl::CntlTemplate t;
  std::string why;
  if (!tbtmpl::LoadTemplate('CNTL', resourceID, tbtmpl::ParseCNTL, &t, &why)) {
    tbev::ReportError(why);
    return nullptr;
  }
  return Create(owningWindow, t.bounds, nullptr, t.visible, t.value, t.min, t.max, t.procID, t.refCon, &t.title);
}

TB_API OSErr CreateRootControl(WindowRef inWindow, ControlRef* outControl) {
  if (outControl) *outControl = nullptr;
  if (!tbwin::Valid(inWindow)) return errInvalidWindowRef;
  // An existing root is still handed back along with the error, so the caller can go on with it.
  if (inWindow->root) {
    if (outControl) *outControl = inWindow->root;
    return errRootAlreadyExists;
  }
  auto* c = new OpaqueControlRef;
  c->owner = inWindow;
  c->kind = OpaqueControlRef::kRoot;
  c->bounds = Rect{-32768, -32768, 32767, 32767};
  // Registered so that Valid accepts it, but kept out of the window's list: drawing, hit testing
  // and KillControls never meet it.
  gLive.insert(c);
  inWindow->root = c;
  if (outControl) *outControl = c;
  return noErr;
}

TB_API OSErr GetRootControl(WindowRef inWindow, ControlRef* outControl) {
  if (outControl) *outControl = nullptr;
  if (!tbwin::Valid(inWindow)) return errInvalidWindowRef;
  if (!inWindow->root) return errNoRootControl;
  if (outControl) *outControl = inWindow->root;
  return noErr;
}

TB_API void DisposeControl(ControlRef theControl) { Dispose(theControl, true); }

// Each control disposed as DisposeControl does it: taken off the screen.
TB_API void KillControls(WindowRef theWindow) {
  // The loop ends because each Dispose removes the last entry from the list. That relies on every
  // listed control being live, since Dispose returns early for any other.
  if (!tbwin::Valid(theWindow)) return;
  while (!theWindow->controls.empty()) Dispose(theWindow->controls.back(), true);
}

// Passing false skips both the erasing and the invalidation, so the window's pixels stay as they
// are. The root is not in the list and remains.
void tbctl::DisposeAllWithoutErasing(WindowRef w) {
  if (!tbwin::Valid(w)) return;
  while (!w->controls.empty()) Dispose(w->controls.back(), false);
}

TB_API WindowRef GetControlOwner(ControlRef control) { return tbctl::Valid(control) ? control->owner : nullptr; }

namespace {

void SetBounds(ControlRef c, const Rect& r) {
  if (!tbctl::Valid(c) || c->kind == OpaqueControlRef::kRoot) return;
  // Must run while the old bounds are in place, or the control's former image would stay on
  // screen. The root is refused above because it has to keep covering the whole plane.
  EraseArea(c);
  c->bounds = r;
  Redraw(c);
}

}  // namespace

TB_API void MoveControl(ControlRef theControl, int16_t h, int16_t v) {
  if (!tbctl::Valid(theControl)) return;
  Rect r = theControl->bounds;
  // Shifts by the distance from the present corner, which keeps the size: moving left 10 to h 50
  // offsets by 40.
  OffsetRect(&r, static_cast<int16_t>(h - r.left), static_cast<int16_t>(v - r.top));
  SetBounds(theControl, r);
}

TB_API void SizeControl(ControlRef theControl, int16_t w, int16_t h) {
  if (!tbctl::Valid(theControl)) return;
  Rect r = theControl->bounds;
  // The top left corner stays fixed: left 20 with width 100 gives right 120.
  r.right = static_cast<int16_t>(r.left + w);
  r.bottom = static_cast<int16_t>(r.top + h);
  SetBounds(theControl, r);
}

TB_API Rect* GetControlBounds(ControlRef control, Rect* bounds) {
  if (!bounds) return bounds;
  *bounds = tbctl::Valid(control) ? control->bounds : Rect{0, 0, 0, 0};
  return bounds;
}

TB_API void SetControlBounds(ControlRef control, const Rect* bounds) {
  if (bounds) SetBounds(control, *bounds);
}

TB_API int16_t GetControlValue(ControlRef theControl) { return tbctl::Valid(theControl) ? theControl->value : 0; }
TB_API int16_t GetControlMinimum(ControlRef theControl) { return tbctl::Valid(theControl) ? theControl->minimum : 0; }
TB_API int16_t GetControlMaximum(ControlRef theControl) { return tbctl::Valid(theControl) ? theControl->maximum : 0; }

TB_API void SetControlValue(ControlRef theControl, int16_t newValue) {
  if (!tbctl::Valid(theControl)) return;
  int16_t old = theControl->value;
  theControl->value = newValue;
  Clamp(theControl);
  // Compared after clamping: asking for 150 when the value already sits at a maximum of 100 draws
  // nothing. A hidden control keeps the new value for when it is shown.
  if (theControl->value == old || !theControl->visible) return;
  // A scroll bar can renew just the old and new thumb areas; the other kinds are drawn whole.
  if (theControl->kind == OpaqueControlRef::kScrollBar)
    tbctl::DrawValueChange(theControl);
  else
    tbctl::Draw(theControl);
}

TB_API void SetControlMinimum(ControlRef theControl, int16_t newMinimum) {
  if (!tbctl::Valid(theControl)) return;
  theControl->minimum = newMinimum;
  // A minimum above the maximum pulls the maximum up with it: 0 to 10 with a new minimum of 20
  // becomes 20 to 20.
  Clamp(theControl);
  Redraw(theControl);
}

TB_API void SetControlMaximum(ControlRef theControl, int16_t newMaximum) {
  if (!tbctl::Valid(theControl)) return;
  theControl->maximum = newMaximum;
  // A maximum below the minimum ends up equal to it. To move a range down, set the minimum first:
  // going from 20–30 to 0–10 with the maximum first would leave 0–20.
  Clamp(theControl);
  Redraw(theControl);
}

TB_API int32_t GetControlViewSize(ControlRef theControl) { return tbctl::Valid(theControl) ? theControl->viewSize : 0; }

TB_API void SetControlViewSize(ControlRef theControl, int32_t newViewSize) {
  if (!tbctl::Valid(theControl)) return;
  // 0 gives a thumb as long as the bar is thick. A larger size makes it proportional: a track of
  // 200 with range 300 and view size 100 gives 50, though never less than the thickness.
  theControl->viewSize = std::max<int32_t>(0, newViewSize);
  Redraw(theControl);
}

TB_API int32_t GetControlReference(ControlRef theControl) { return tbctl::Valid(theControl) ? theControl->refCon : 0; }
TB_API void SetControlReference(ControlRef theControl, int32_t data) {
  if (tbctl::Valid(theControl)) theControl->refCon = data;
}

TB_API void GetControlTitle(ControlRef theControl, Str255 title) {
  if (!title) return;
  // Set before the validity test, so an invalid control yields an empty string.
  title[0] = 0;
  if (!tbctl::Valid(theControl)) return;
  // One length byte can count no more than 255 characters; a longer title is cut.
  size_t n = std::min<size_t>(theControl->title.size(), 255);
  title[0] = static_cast<unsigned char>(n);
  std::memcpy(title + 1, theControl->title.data(), n);
}

TB_API void SetControlTitle(ControlRef theControl, ConstStr255Param title) {
  if (!tbctl::Valid(theControl)) return;
  if (title)
    theControl->title.assign(reinterpret_cast<const char*>(title + 1), title[0]);
  else
    theControl->title.clear();
  Redraw(theControl);
}

TB_API ControlActionUPP GetControlAction(ControlRef theControl) {
  return tbctl::Valid(theControl) ? theControl->action : nullptr;
}

TB_API void SetControlAction(ControlRef theControl, ControlActionUPP actionProc) {
  if (tbctl::Valid(theControl)) theControl->action = actionProc;
}

TB_API MenuRef GetControlPopupMenuHandle(ControlRef control) {
  return tbctl::Valid(control) && control->kind == OpaqueControlRef::kPopup ? control->menu : nullptr;
}

TB_API void SetControlPopupMenuHandle(ControlRef control, MenuRef popupMenu) {
  if (!tbctl::Valid(control) || control->kind != OpaqueControlRef::kPopup) return;
  // Passing the menu the control already holds must not dispose it. The control gives up ownership
  // below in either case, so Dispose will leave the new menu alone.
  if (control->ownsMenu && control->menu && control->menu != popupMenu) {
    if (GetMenuHandle(control->menuID) == control->menu) DeleteMenu(control->menuID);
    DisposeMenu(control->menu);
  }
  control->menu = popupMenu;
  control->ownsMenu = false;
  control->menuID = popupMenu ? GetMenuID(popupMenu) : 0;
  Redraw(control);
}

TB_API void HiliteControl(ControlRef theControl, ControlPartCode hiliteState) {
  // An unchanged state returns early, which spares a redraw when tracking repeats the same part.
  if (!tbctl::Valid(theControl) || theControl->hilite == hiliteState) return;
  theControl->hilite = hiliteState;
  Redraw(theControl);
}

TB_API ControlPartCode GetControlHilite(ControlRef control) { return tbctl::Valid(control) ? control->hilite : 0; }

TB_API Boolean IsControlActive(ControlRef inControl) { return tbctl::Valid(inControl) && tbctl::Active(inControl); }

TB_API OSErr ActivateControl(ControlRef inControl) {
  if (!tbctl::Valid(inControl)) return errUnknownControl;
  // Activation is just highlight 0, so it also clears a pressed part.
  HiliteControl(inControl, 0);
  return noErr;
}

TB_API OSErr DeactivateControl(ControlRef inControl) {
  if (!tbctl::Valid(inControl)) return errUnknownControl;
  HiliteControl(inControl, kControlInactivePart);
  return noErr;
}

TB_API void ShowControl(ControlRef theControl) {
  if (!tbctl::Valid(theControl) || theControl->visible) return;
  // Set before Redraw, which skips hidden controls.
  theControl->visible = true;
  Redraw(theControl);
}

TB_API void HideControl(ControlRef theControl) {
  if (!tbctl::Valid(theControl) || !theControl->visible) return;
  // Has to precede clearing the flag, because EraseArea does nothing for a hidden control.
  EraseArea(theControl);
  theControl->visible = false;
}

TB_API Boolean IsControlVisible(ControlRef inControl) { return tbctl::Valid(inControl) && inControl->visible; }

TB_API void DrawControls(WindowRef theWindow) {
  if (!tbwin::Valid(theWindow)) return;
  // Copied: a control's drawing cannot change the list, but stay safe if it did.
  std::vector<ControlRef> list = theWindow->controls;
  for (ControlRef c : list)
    if (tbctl::Valid(c) && c->visible) tbctl::Draw(c);
}

TB_API void Draw1Control(ControlRef theControl) {
  if (tbctl::Valid(theControl) && theControl->visible) tbctl::Draw(theControl);
}

TB_API void UpdateControls(WindowRef inWindow, RgnHandle inUpdateRegion) {
  if (!tbwin::Valid(inWindow)) return;
  std::vector<ControlRef> list = inWindow->controls;
  // Each entry is tested again because the copied list could hold a control disposed meanwhile. A
  // null region means every visible control is drawn.
  for (ControlRef c : list)
    if (tbctl::Valid(c) && c->visible && (!inUpdateRegion || RectInRgn(&c->bounds, inUpdateRegion))) tbctl::Draw(c);
}

// The point is in the window's local coordinates, like the bounds. Hidden and inactive controls
// report no part.
TB_API ControlPartCode TestControl(ControlRef theControl, Point testPoint) {
  if (!tbctl::Valid(theControl) || !theControl->visible || !tbctl::Active(theControl)) return 0;
  ControlRef c = theControl;
  if (!PtInRect(testPoint, &c->bounds)) return 0;
  switch (c->kind) {
    case OpaqueControlRef::kRoot: return 0;
    case OpaqueControlRef::kPushButton: return kControlButtonPart;
    case OpaqueControlRef::kCheckBox:
    case OpaqueControlRef::kRadioButton: return kControlCheckBoxPart;
    case OpaqueControlRef::kPopup: {
      // Only the box responds, not the title beside it: with left 10 and a title width of 60, hits
      // start at 70.
      Rect box = tbctl::PopupBox(c);
      return c->menu && PtInRect(testPoint, &box) ? kControlMenuPart : 0;
    }
    case OpaqueControlRef::kScrollBar: {
      // With nothing to scroll, the arrows are dead too.
      if (c->maximum <= c->minimum) return 0;
      // The indicator goes first because a thumb at either end overlaps the arrow's inner edge by
      // one pixel, and that pixel must belong to the thumb.
      for (ControlPartCode part : {kControlIndicatorPart, kControlUpButtonPart, kControlDownButtonPart,
                                   kControlPageUpPart, kControlPageDownPart}) {
        Rect r = tbctl::PartRect(c, part);
        if (PtInRect(testPoint, &r)) return part;
      }
      return 0;
    }
  }
  return 0;
}

TB_API ControlPartCode FindControl(Point testPoint, WindowRef theWindow, ControlRef* theControl) {
  ControlRef scratch;
  // A caller who wants only the part code may pass null; the code below can then write without
  // testing.
  if (!theControl) theControl = &scratch;
  *theControl = nullptr;
  if (!tbwin::Valid(theWindow)) return 0;
  const auto& list = theWindow->controls;
  // Searched from the newest control to the oldest, so the topmost one wins. An inactive control
  // does not block those beneath it.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    ControlPartCode part = TestControl(*it, testPoint);
    if (part) {
      *theControl = *it;
      return part;
    }
  }
  return 0;
}

// Works for hidden controls too. A part the control lacks, such as the thumb of an inactive bar,
// gives an empty rectangle and false; an invalid control leaves the caller's rectangle untouched.
TB_API Boolean TBGetControlPartRect(ControlRef control, ControlPartCode part, Rect* rect) {
  if (!tbctl::Valid(control) || !rect) return false;
  Rect r{0, 0, 0, 0};
  switch (control->kind) {
    case OpaqueControlRef::kPushButton:
      if (part == kControlButtonPart) r = control->bounds;
      break;
    case OpaqueControlRef::kCheckBox:
    case OpaqueControlRef::kRadioButton:
      if (part == kControlCheckBoxPart) r = control->bounds;
      break;
    case OpaqueControlRef::kPopup:
      if (part == kControlMenuPart) r = tbctl::PopupBox(control);
      break;
    case OpaqueControlRef::kScrollBar: r = tbctl::PartRect(control, part); break;
    case OpaqueControlRef::kRoot: break;
  }
  *rect = r;
  return !EmptyRect(&r);
}
