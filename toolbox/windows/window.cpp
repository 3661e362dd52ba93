// The window list: creation, order, visibility, place and size, zooming, update
// regions, hit testing and the visible-region bookkeeping behind them.
#include "windows/window_internal.h"

#include "controls/control_internal.h"
#include "events/events_internal.h"
#include "windows/wind_template.h"

#include <toolbox/Controls.h>
#include <toolbox/Dialogs.h>
#include <toolbox/QDOffscreen.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace tbdlg {
void DisposeDialogOfWindow(DialogRef dialog);
}

namespace {

std::vector<WindowRef> gList;  // front to back
// Holds each record from Create until DisposeWindowRecord, so a stale pointer can be looked up
// without being dereferenced.
std::unordered_set<const OpaqueWindowPtr*> gLive;
// The window last passed to Activate. It can be hidden, or differ from FrontWindow(), after
// SelectWindow or ShowHide.
WindowRef gActive = nullptr;
// Rect fields run top, left, bottom, right, so this is 1600 wide and 1200 high.
Rect gDesktop{0, 0, 1200, 1600};

// The largest content a window may have: more than any desktop shows, and small enough
// that a hostile 'WIND' cannot ask for a gigabyte of pixels.
constexpr int32_t kMaxSide = 4096;

// Saturates instead of wrapping, so a coordinate past the 16-bit range stops at the edge and does
// not jump to the opposite side.
int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

Rect MakeRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return Rect{Clamp16(top), Clamp16(left), Clamp16(bottom), Clamp16(right)};
}

// Global -> the port's local coordinates (the port bounds' top-left is at the content's
// top-left).
void GlobalToPortLocal(WindowRef w, RgnHandle rgn) {
  Rect pr;
  GetPortBounds(w->port, &pr);
  OffsetRgn(rgn, Clamp16(pr.left - w->content.left), Clamp16(pr.top - w->content.top));
}

void Unlink(WindowRef w) { gList.erase(std::remove(gList.begin(), gList.end(), w), gList.end()); }

// A null behind means the back of the list, while kFirstWindowOfClass or a pointer to no live
// window means the front. The window is unlinked first so that it is never listed twice. Callers
// must run Recompute afterwards, since only the order changes here.
void InsertBehind(WindowRef w, WindowRef behind) {
  Unlink(w);
  if (behind == kFirstWindowOfClass || (behind && !tbwin::Valid(behind))) {
    gList.insert(gList.begin(), w);
  } else if (!behind) {
    gList.push_back(w);
  } else {
    auto it = std::find(gList.begin(), gList.end(), behind);
    gList.insert(it == gList.end() ? gList.end() : it + 1, w);
  }
}

WindowRef Create(const Rect& bounds, ConstStr255Param title, bool visible, int16_t procID, WindowRef behind,
                 bool goAway, int32_t refCon) {
  // Inverted bounds give a side of 0 and oversized ones are cut to kMaxSide, before any pixels are
  // requested. The top-left corner is kept and the far edges follow from the clamped size.
  int32_t width = std::clamp<int32_t>(bounds.right - bounds.left, 0, kMaxSide);
  int32_t height = std::clamp<int32_t>(bounds.bottom - bounds.top, 0, kMaxSide);
  GrafPtr port = TBNewWindowPort(static_cast<int16_t>(width), static_cast<int16_t>(height));
  // The port is made before the record, so a failure here leaves nothing to undo.
  if (!port) {
    tbev::ReportError("window of " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels: no port can be made for it");
    return nullptr;
  }
  auto* w = new OpaqueWindowPtr;
  w->port = port;
  w->content = MakeRect(bounds.left, bounds.top, bounds.left + width, bounds.top + height);
  TBSetPortGlobalOrigin(port, Point{w->content.top, w->content.left});
  w->procID = procID;
  w->style = tbwin::StyleForProc(procID, goAway);
  // A Pascal string: the first byte is the length and the text follows it.
  if (title) w->title.assign(reinterpret_cast<const char*>(title + 1), title[0]);
  w->refCon = refCon;
  w->userState = w->content;
  w->updateRgn = NewRgn();
  w->target = tbev::NewTarget();
  gLive.insert(w);
  InsertBehind(w, behind);
  w->visible = visible;
  // Runs once the record is complete and listed. It works out the visible regions of all windows
  // and activates the new one if it is now the frontmost visible window.
  tbwin::Recompute();
  return w;
}

// Moves and sizes the content to r and reports the change to the window's handlers.
void SetContent(WindowRef w, const Rect& wanted, uint32_t extra, bool recordUserState) {
  int32_t width = std::clamp<int32_t>(wanted.right - wanted.left, 0, kMaxSide);
  int32_t height = std::clamp<int32_t>(wanted.bottom - wanted.top, 0, kMaxSide);
  Rect r = MakeRect(wanted.left, wanted.top, wanted.left + width, wanted.top + height);
  Rect prev = w->content;
  bool moved = r.left != prev.left || r.top != prev.top;
  // Sizes are compared after MakeRect has clamped the edges, which can shorten them. A left of
  // 32700 with a width of 200 ends at 32767, so the port is given 67 pixels, matching the content.
  bool sized = (r.right - r.left) != (prev.right - prev.left) || (r.bottom - r.top) != (prev.bottom - prev.top);
  if (!moved && !sized) return;
  // If the port cannot be resized, the content, user state and origin stay as they were and no
  // event is sent.
  if (sized && !TBResizePort(w->port, static_cast<int16_t>(r.right - r.left), static_cast<int16_t>(r.bottom - r.top)))
    return;
  w->content = r;
  // Content and port origin must agree before Recompute, which uses the content to turn global
  // regions into port coordinates.
  TBSetPortGlobalOrigin(w->port, Point{r.top, r.left});
  // Ordinary moves and sizes become the new user state. ZoomWindow passes false, so the rectangle
  // to return to survives the zoom.
  if (recordUserState) {
    w->userState = r;
    w->zoomed = false;
  }
  // A move or a size changes no window's order or visibility: nothing is activated
  // (a window hidden by ShowHide around its zoom is still the active one).
  tbwin::Recompute(false);
  uint32_t attributes = extra;
  if (moved) attributes |= kWindowBoundsChangeOriginChanged;
  if (sized) attributes |= kWindowBoundsChangeSizeChanged;
  // Sent last, so that handlers see the new bounds and regions already in place.
  tbev::SendBoundsChanged(w->target, w, attributes, prev, prev, r);
}

Rect StandardState(WindowRef w) {
  // A rectangle given through SetWindowStandardState is returned as it is, without applying the
  // limits below.
  if (w->stdStateSet) return w->stdState;
  tbwin::Margins m = tbwin::StructureMargins(w->style);
  int32_t hm = m.left + m.right, vm = m.top + m.bottom;
  constexpr int32_t kGap = 4;  // between the structure and the desktop's edges
  // For a titled window on a 1600-wide desktop at 0, the width is 1600 - 8 - 3 = 1589. Content
  // runs from 5 to 1594 and the structure from 4 to 1596, which leaves the gap on both sides.
  int32_t width = (gDesktop.right - gDesktop.left) - 2 * kGap - hm;
  int32_t height = (gDesktop.bottom - gDesktop.top) - 2 * kGap - vm;
  width = std::min<int32_t>(width, static_cast<int32_t>(w->maxLimit.width) - hm);
  height = std::min<int32_t>(height, static_cast<int32_t>(w->maxLimit.height) - vm);
  // Applied after the maximum, so the minimum wins if they conflict, and the content is never less
  // than one pixel each way.
  width = std::max<int32_t>({width, static_cast<int32_t>(w->minLimit.width) - hm, 1});
  height = std::max<int32_t>({height, static_cast<int32_t>(w->minLimit.height) - vm, 1});
  int32_t left = gDesktop.left + kGap + m.left, top = gDesktop.top + kGap + m.top;
  return MakeRect(left, top, left + width, top + height);
}

}  // namespace

namespace tbwin {

// Looks only at the pointer's value, so it can be asked about a window already disposed of. The
// public calls rely on it before touching a record.
bool Valid(WindowRef w) { return w && gLive.count(w); }
const std::vector<WindowRef>& List() { return gList; }

// Maps a definition ID to a frame and its boxes. goAway matters for document frames only; modal,
// plain and shadowed frames return without using it.
WindowStyle StyleForProc(int16_t procID, bool goAway) {
  WindowStyle s;
  auto titled = [&](bool zoom, bool grow) {
    s.frame = WindowStyle::kTitled;
    s.closeBox = goAway;
    s.zoomBox = zoom;
    s.growBox = grow;
  };
  if (procID >= 1024 && procID <= 1031) {
    // Appearance document windows: bit 0 grow, bits 1-2 the zoom kind.
    titled((procID & 6) != 0, (procID & 1) != 0);
    return s;
  }
  switch (procID) {
    case dBoxProc:
    case 1042:
    case 1044:
      s.frame = WindowStyle::kModal;
      return s;
    case plainDBox:
    case 1040:
      s.frame = WindowStyle::kPlain;
      return s;
    case altDBoxProc:
    case 1041:
      s.frame = WindowStyle::kShadowed;
      return s;
    case movableDBoxProc:
    case 1043:
    case 1045:
      titled(false, false);
      // Movable modal windows have no close box, even when goAway was asked for.
      s.closeBox = false;
      return s;
    case noGrowDocProc:
      titled(false, false);
      return s;
    case zoomDocProc:
      titled(true, true);
      return s;
    case zoomNoGrow:
      titled(true, false);
      return s;
    default:
      if (procID >= rDocProc && procID < rDocProc + 8) {
        titled(false, false);
        return s;
      }
      titled(false, true);  // documentProc and anything unknown
      return s;
  }
}

// Distances from the content to the structure's outer edge. The right and bottom include the drop
// shadow: 1 + 1 pixels for titled windows and 1 + 2 for shadowed ones. The shadow widths in
// StructureRegion and OutlineFor must change together with these.
Margins StructureMargins(const WindowStyle& s) {
  switch (s.frame) {
    case WindowStyle::kTitled: return {1, kTitleBarHeight, 2, 2};
    case WindowStyle::kModal: return {8, 8, 8, 8};
    case WindowStyle::kPlain: return {1, 1, 1, 1};
    case WindowStyle::kShadowed: return {1, 1, 3, 3};
  }
  return {1, 1, 1, 1};
}

// The bounding box, shadow included. It also covers the two corners the shadow leaves open, so hit
// testing and covering use StructureRegion instead.
Rect StructureRect(WindowRef w) {
  Margins m = StructureMargins(w->style);
  const Rect& c = w->content;
  return MakeRect(c.left - m.left, c.top - m.top, c.right + m.right, c.bottom + m.bottom);
}

void StructureRegion(WindowRef w, RgnHandle rgn) {
  Margins m = StructureMargins(w->style);
  const Rect& c = w->content;
  int shadow = w->style.frame == WindowStyle::kTitled ? 1 : w->style.frame == WindowStyle::kShadowed ? 2 : 0;
  Rect frame = MakeRect(c.left - m.left, c.top - m.top, c.right + m.right - shadow, c.bottom + m.bottom - shadow);
  RectRgn(rgn, &frame);
  if (shadow) {
    RgnHandle s = NewRgn();
    // The shadow is two strips that start a little down from the top and in from the left. The
    // top-right and bottom-left corners therefore stay outside the region, and windows behind show
    // through there.
    Rect right = MakeRect(frame.right, frame.top + shadow, frame.right + shadow, frame.bottom + shadow);
    Rect bottom = MakeRect(frame.left + shadow, frame.bottom, frame.right + shadow, frame.bottom + shadow);
    RectRgn(s, &right);
    UnionRgn(rgn, s, rgn);
    RectRgn(s, &bottom);
    UnionRgn(rgn, s, rgn);
    DisposeRgn(s);
  }
}

Rect TitleBarRect(WindowRef w) {
  if (w->style.frame != WindowStyle::kTitled) return Rect{0, 0, 0, 0};
  const Rect& c = w->content;
  // One pixel wider than the content on each side to take in the frame lines; the shadow is left
  // out.
  return MakeRect(c.left - 1, c.top - kTitleBarHeight, c.right + 1, c.top);
}

Rect CloseBoxRect(WindowRef w) {
  if (w->style.frame != WindowStyle::kTitled || !w->style.closeBox) return Rect{0, 0, 0, 0};
  Rect t = TitleBarRect(w);
  return MakeRect(t.left + 8, t.top + 4, t.left + 19, t.top + 15);
}

Rect ZoomBoxRect(WindowRef w) {
  if (w->style.frame != WindowStyle::kTitled || !w->style.zoomBox) return Rect{0, 0, 0, 0};
  Rect t = TitleBarRect(w);
  return MakeRect(t.right - 19, t.top + 4, t.right - 8, t.top + 15);
}

Rect GrowBoxRect(WindowRef w) {
  // Lies inside the content, unlike the close and zoom boxes, and matches the corner that
  // DrawGrowIcon marks off 15 pixels from the edges.
  if (!w->style.growBox) return Rect{0, 0, 0, 0};
  const Rect& c = w->content;
  return MakeRect(c.right - 15, c.bottom - 15, c.right, c.bottom);
}

// Rebuilds each window's visible region, front to back, and adds newly exposed parts to its update
// region. covered collects the structures of the visible windows passed so far. Call it after any
// change to order, visibility or content bounds; pass false for activation when the active window
// must not change.
void Recompute(bool activation) {
  RgnHandle covered = NewRgn();
  RgnHandle vis = NewRgn();
  RgnHandle old = NewRgn();
  RgnHandle structure = NewRgn();
  for (WindowRef w : gList) {
    if (w->visible) {
      RectRgn(vis, &w->content);
      // The window's own structure joins covered only after this step; otherwise it would hide its
      // own content.
      DiffRgn(vis, covered, vis);
      GlobalToPortLocal(w, vis);
      StructureRegion(w, structure);
      UnionRgn(covered, structure, covered);
    } else {
      // A hidden window covers nothing and has no visible region, so all that shows of it counts
      // as newly exposed when it reappears.
      SetEmptyRgn(vis);
    }
    // What was hidden and shows now must be drawn again.
    if (w->savedVisRgn) {
      CopyRgn(w->savedVisRgn, old);
      DiffRgn(vis, old, old);
      UnionRgn(w->updateRgn, old, w->updateRgn);
      CopyRgn(vis, w->savedVisRgn);
      GetPortVisibleRegion(w->port, old);
      SectRgn(old, vis, old);
      TBSetPortVisRgn(w->port, old);
    } else {
      GetPortVisibleRegion(w->port, old);
      // Old and new regions are both in port coordinates. If columns 0 to 99 were visible and 0 to
      // 149 are now, only 100 to 149 are queued for drawing.
      DiffRgn(vis, old, old);
      UnionRgn(w->updateRgn, old, w->updateRgn);
      TBSetPortVisRgn(w->port, vis);
    }
  }
  DisposeRgn(covered);
  DisposeRgn(vis);
  DisposeRgn(old);
  DisposeRgn(structure);

  if (activation) Activate(FrontWindow());
}

// Queues the deactivation before the activation, but changes gActive at once, so IsWindowHilited
// answers for the new window before either event is handled. Null leaves no window active.
void Activate(WindowRef w) {
  if (w == gActive) return;
  if (gActive) tbev::QueueActivate(gActive, false);
  if (w) tbev::QueueActivate(w, true);
  gActive = w;
}

// Front windows come first. A hidden window keeps its update region but is passed over until it is
// shown.
WindowRef FirstWindowNeedingUpdate() {
  for (WindowRef w : gList)
    if (w->visible && !EmptyRgn(w->updateRgn)) return w;
  return nullptr;
}

// Releases what the window owns and then the record itself, so the pointer is dead afterwards.
// Controls go first, while the window is still listed and its port exists. Dialog windows come
// through DisposeWindow, which hands them to the dialog code.
void DisposeWindowRecord(WindowRef w) {
  if (!Valid(w)) return;
  tbctl::DisposeAllWithoutErasing(w);
  if (w->root) DisposeControl(w->root);
  tbev::DisposeTarget(w->target);
  tbev::PurgeWindowEvents(w);
  Unlink(w);
  gLive.erase(w);
  // Cleared without queuing a deactivation, because no event may name a window that is about to be
  // deleted.
  if (gActive == w) gActive = nullptr;
  GrafPtr current = nullptr;
  GetPort(&current);
  // The current port must not be left pointing at the one disposed of next.
  if (current == w->port) SetPort(nullptr);
  TBDisposeWindowPort(w->port);
  DisposeRgn(w->updateRgn);
  // Set only if the window is disposed of between BeginUpdate and EndUpdate.
  if (w->savedVisRgn) DisposeRgn(w->savedVisRgn);
  w->magic = 0;
  delete w;
  // With the window gone from the list, this exposes what it covered and activates the next
  // visible window.
  Recompute();
}

void MoveContentAsUser(WindowRef w, int16_t left, int16_t top) {
  if (!Valid(w)) return;
  const Rect& c = w->content;
  SetContent(w, MakeRect(left, top, left + (c.right - c.left), top + (c.bottom - c.top)),
             kWindowBoundsChangeUserDrag, true);
}

Rect DesktopBounds() { return gDesktop; }
// Only stores the rectangle: existing windows are neither moved nor recomputed. Later default
// zooms, drags and template positions use it.
void SetDesktopBounds(const Rect& r) { gDesktop = r; }

}  // namespace tbwin

// ---------------------------------------------------------------------------------
// Creation and disposal
// ---------------------------------------------------------------------------------

TB_API WindowRef NewCWindow(void*, const Rect* boundsRect, ConstStr255Param title, Boolean visible, int16_t procID,
                            WindowRef behind, Boolean goAwayFlag, int32_t refCon) {
  // The storage argument is ignored, since each record is allocated in Create. Null is returned
  // for missing bounds or when no port can be made.
  if (!boundsRect) return nullptr;
  return Create(*boundsRect, title, visible, procID, behind, goAwayFlag, refCon);
}

TB_API WindowRef NewWindow(void* wStorage, const Rect* boundsRect, ConstStr255Param title, Boolean visible,
                           int16_t procID, WindowRef behind, Boolean goAwayFlag, int32_t refCon) {
  return NewCWindow(wStorage, boundsRect, title, visible, procID, behind, goAwayFlag, refCon);
}

TB_API WindowRef GetNewCWindow(int16_t windowID, void*, WindowRef behind) {
  tbtmpl::WindTemplate t;
  std::string why;
  if (!tbtmpl::LoadTemplate('WIND', windowID, tbtmpl::ParseWIND, &t, &why)) {
    tbev::ReportError(why);
    return nullptr;
  }
  // The style is needed before the window exists, because positioning has to count the height of
  // its title bar.
  WindowStyle style = tbwin::StyleForProc(t.procID, t.goAway);
  Rect bounds = tbtmpl::ApplyPositioning(t.bounds, t.positioning, tbwin::DesktopBounds(),
                                         tbwin::StructureMargins(style).top);
  Str255 title;
  // The template's title came from a string with a one-byte length, so it has at most 255
  // characters and fits a Str255.
  title[0] = static_cast<unsigned char>(t.title.size());
  std::memcpy(title + 1, t.title.data(), t.title.size());
  return Create(bounds, title, t.visible, t.procID, behind, t.goAway, t.refCon);
}

TB_API WindowRef GetNewWindow(int16_t windowID, void* wStorage, WindowRef behind) {
  return GetNewCWindow(windowID, wStorage, behind);
}

TB_API void DisposeWindow(WindowRef window) {
  if (!tbwin::Valid(window)) return;
  if (window->dialog) {
    tbdlg::DisposeDialogOfWindow(window->dialog);
    return;
  }
  tbwin::DisposeWindowRecord(window);
}

// ---------------------------------------------------------------------------------
// Order and visibility
// ---------------------------------------------------------------------------------

TB_API WindowRef FrontWindow(void) {
  for (WindowRef w : gList)
    if (w->visible) return w;
  return nullptr;
}

TB_API WindowRef FrontNonFloatingWindow(void) { return FrontWindow(); }

TB_API WindowRef GetWindowList(void) { return gList.empty() ? nullptr : gList.front(); }

// Walks the whole list, hidden windows included. Returns null for the last window and for one that
// is not listed.
TB_API WindowRef GetNextWindow(WindowRef window) {
  auto it = std::find(gList.begin(), gList.end(), window);
  if (it == gList.end() || it + 1 == gList.end()) return nullptr;
  return *(it + 1);
}

namespace {

void SetVisible(WindowRef window, bool visible, bool activation) {
  // Asking for the state the window already has does nothing, so no events or updates result.
  if (!tbwin::Valid(window) || window->visible == visible) return;
  window->visible = visible;
  tbwin::Recompute(activation);
}

}  // namespace

// Shows or hides without touching the highlighting: no window is activated or
// deactivated (a window hidden and shown again around a change appears once).
TB_API void ShowHide(WindowRef window, Boolean showFlag) { SetVisible(window, showFlag != 0, false); }

// Showing or hiding can change the active window, because Recompute then activates whichever
// visible window is frontmost.
TB_API void ShowWindow(WindowRef window) { SetVisible(window, true, true); }
TB_API void HideWindow(WindowRef window) { SetVisible(window, false, true); }

// The selected window becomes the active one, shown or not (one hidden around a
// change, and shown again with ShowHide, is then highlighted as it appears).
TB_API void SelectWindow(WindowRef window) {
  if (!tbwin::Valid(window)) return;
  InsertBehind(window, kFirstWindowOfClass);
  // Activation is held back here because FrontWindow() skips hidden windows and could pick another
  // one; the next line activates the selected window itself.
  tbwin::Recompute(false);
  tbwin::Activate(window);
}

TB_API void BringToFront(WindowRef window) { SelectWindow(window); }

TB_API void SendBehind(WindowRef window, WindowRef behindWindow) {
  if (!tbwin::Valid(window) || window == behindWindow) return;
  // Anything that is not a live window becomes null and so means the back. Passed on unchanged, a
  // stale pointer would make InsertBehind put the window in front.
  InsertBehind(window, tbwin::Valid(behindWindow) ? behindWindow : nullptr);
  tbwin::Recompute();
}

TB_API Boolean IsWindowVisible(WindowRef window) { return tbwin::Valid(window) && window->visible; }

TB_API Boolean IsWindowHilited(WindowRef window) { return tbwin::Valid(window) && window == gActive; }

// ---------------------------------------------------------------------------------
// Place, size, zoom
// ---------------------------------------------------------------------------------

TB_API void MoveWindow(WindowRef window, int16_t hGlobal, int16_t vGlobal, Boolean front) {
  if (!tbwin::Valid(window)) return;
  if (front) SelectWindow(window);
  const Rect& c = window->content;
  // hGlobal and vGlobal place the content's top-left corner, not the title bar's, and the size is
  // kept.
  Rect r = MakeRect(hGlobal, vGlobal, hGlobal + (c.right - c.left), vGlobal + (c.bottom - c.top));
  SetContent(window, r, 0, true);
}

TB_API void SizeWindow(WindowRef window, int16_t w, int16_t h, Boolean) {
  // A zero or negative side leaves the window as it is. Larger sides are still limited by
  // kMaxSide, but the resize limits are not applied here.
  if (!tbwin::Valid(window) || w <= 0 || h <= 0) return;
  const Rect& c = window->content;
  SetContent(window, MakeRect(c.left, c.top, c.left + w, c.top + h), 0, true);
}

// inZoomOut goes to the standard state and inZoomIn back to the user state. Neither changes
// userState, so zooming out from a 300 by 200 window and in again restores that rectangle.
TB_API void ZoomWindow(WindowRef window, WindowPartCode partCode, Boolean front) {
  if (!tbwin::Valid(window) || (partCode != inZoomIn && partCode != inZoomOut)) return;
  if (front) SelectWindow(window);
  Rect target = partCode == inZoomOut ? StandardState(window) : window->userState;
  // FindWindow reads this flag to decide which of the two zoom parts the next click reports.
  window->zoomed = partCode == inZoomOut;
  SetContent(window, target, kWindowBoundsChangeZoom, false);
}

TB_API Boolean GetWindowStandardState(WindowRef window, Rect* rect) {
  if (!tbwin::Valid(window) || !rect) return false;
  *rect = StandardState(window);
  return true;
}

// Replaces the computed standard state for good. The window does not move until the next zoom out.
TB_API Boolean SetWindowStandardState(WindowRef window, const Rect* rect) {
  if (!tbwin::Valid(window) || !rect) return false;
  window->stdState = *rect;
  window->stdStateSet = true;
  return true;
}

TB_API Boolean GetWindowUserState(WindowRef window, Rect* rect) {
  if (!tbwin::Valid(window) || !rect) return false;
  *rect = window->userState;
  return true;
}

TB_API Boolean SetWindowUserState(WindowRef window, const Rect* rect) {
  if (!tbwin::Valid(window) || !rect) return false;
  // The next ordinary move or resize overwrites this with the new content rectangle.
  window->userState = *rect;
  return true;
}

// ---------------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------------

TB_API OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds) {
  if (!tbwin::Valid(window)) return errInvalidWindowRef;
  if (!globalBounds) return paramErr;
  // Results are in global coordinates. A part the window lacks, such as the close box of a plain
  // window, gives an empty rectangle with noErr; only an unknown code is an error.
  switch (regionCode) {
    case kWindowStructureRgn: *globalBounds = tbwin::StructureRect(window); return noErr;
    case kWindowContentRgn:
    case kWindowGlobalPortRgn: *globalBounds = window->content; return noErr;
    case kWindowTitleBarRgn:
    case kWindowDragRgn: *globalBounds = tbwin::TitleBarRect(window); return noErr;
    case kWindowCloseBoxRgn: *globalBounds = tbwin::CloseBoxRect(window); return noErr;
    case kWindowZoomBoxRgn: *globalBounds = tbwin::ZoomBoxRect(window); return noErr;
    case kWindowGrowRgn: *globalBounds = tbwin::GrowBoxRect(window); return noErr;
    case kWindowUpdateRgn: {
      Rect b, pr;
      // The update region is kept in port coordinates, so its bounds are shifted by the reverse of
      // GlobalToPortLocal. An empty one is reported as all zeros, without the shift.
      GetRegionBounds(window->updateRgn, &b);
      GetPortBounds(window->port, &pr);
      if (EmptyRect(&b)) {
        *globalBounds = Rect{0, 0, 0, 0};
      } else {
        OffsetRect(&b, Clamp16(window->content.left - pr.left), Clamp16(window->content.top - pr.top));
        *globalBounds = b;
      }
      return noErr;
    }
    default: return errWindowRegionCodeInvalid;
  }
}

TB_API OSStatus GetWindowRegion(WindowRef window, WindowRegionCode inRegionCode, RgnHandle ioWinRgn) {
  if (!tbwin::Valid(window)) return errInvalidWindowRef;
  if (!ioWinRgn) return paramErr;
  // The structure and update regions need not be rectangular, so they are built as regions; other
  // codes reuse the rectangle from GetWindowBounds. On an error there, ioWinRgn is left untouched.
  if (inRegionCode == kWindowStructureRgn) {
    tbwin::StructureRegion(window, ioWinRgn);
    return noErr;
  }
  if (inRegionCode == kWindowUpdateRgn) {
    Rect pr;
    GetPortBounds(window->port, &pr);
    CopyRgn(window->updateRgn, ioWinRgn);
    OffsetRgn(ioWinRgn, Clamp16(window->content.left - pr.left), Clamp16(window->content.top - pr.top));
    return noErr;
  }
  Rect r;
  OSStatus err = GetWindowBounds(window, inRegionCode, &r);
  if (err == noErr) RectRgn(ioWinRgn, &r);
  return err;
}

TB_API OSStatus SetWindowBounds(WindowRef window, WindowRegionCode regionCode, const Rect* globalBounds) {
  if (!tbwin::Valid(window)) return errInvalidWindowRef;
  if (!globalBounds) return paramErr;
  Rect r = *globalBounds;
  if (regionCode == kWindowStructureRgn) {
    tbwin::Margins m = tbwin::StructureMargins(window->style);
    // A structure rectangle is reduced to content by its margins. For a titled window, 0 to 300
    // across becomes 1 to 298.
    r = MakeRect(r.left + m.left, r.top + m.top, r.right - m.right, r.bottom - m.bottom);
  } else if (regionCode != kWindowContentRgn && regionCode != kWindowGlobalPortRgn) {
    return errWindowRegionCodeInvalid;
  }
  // Checked after the margins are removed, so a structure too small to hold any content is refused
  // too.
  if (r.right <= r.left || r.bottom <= r.top) return paramErr;
  SetContent(window, r, 0, true);
  return noErr;
}

TB_API OSStatus SetWindowResizeLimits(WindowRef window, const HISize* inMinLimits, const HISize* inMaxLimits) {
  if (!tbwin::Valid(window)) return errInvalidWindowRef;
  // Both arguments are checked before either is stored, so a failure changes neither limit. A null
  // argument keeps the current limit, and the window is not resized to fit.
  if ((inMinLimits && (inMinLimits->width < 0 || inMinLimits->height < 0)) ||
      (inMaxLimits && (inMaxLimits->width < 0 || inMaxLimits->height < 0)))
    return paramErr;
  if (inMinLimits) window->minLimit = *inMinLimits;
  if (inMaxLimits) window->maxLimit = *inMaxLimits;
  return noErr;
}

TB_API OSStatus GetWindowResizeLimits(WindowRef window, HISize* outMinLimits, HISize* outMaxLimits) {
  if (!tbwin::Valid(window)) return errInvalidWindowRef;
  if (outMinLimits) *outMinLimits = window->minLimit;
  if (outMaxLimits) *outMaxLimits = window->maxLimit;
  return noErr;
}

TB_API Rect* GetWindowPortBounds(WindowRef window, Rect* bounds) {
  if (!bounds) return bounds;
  if (!tbwin::Valid(window)) {
    *bounds = Rect{0, 0, 0, 0};
    return bounds;
  }
  return GetPortBounds(window->port, bounds);
}

TB_API CGrafPtr GetWindowPort(WindowRef window) { return tbwin::Valid(window) ? window->port : nullptr; }

TB_API void SetPortWindowPort(WindowRef window) {
  if (tbwin::Valid(window)) SetPort(window->port);
}

// Gives null for a port that belongs to no listed window.
TB_API WindowRef GetWindowFromPort(CGrafPtr port) {
  if (!port) return nullptr;
  for (WindowRef w : gList)
    if (w->port == port) return w;
  return nullptr;
}

TB_API EventTargetRef GetWindowEventTarget(WindowRef inWindow) {
  return tbwin::Valid(inWindow) ? inWindow->target : nullptr;
}

// ---------------------------------------------------------------------------------
// Update regions
// ---------------------------------------------------------------------------------

namespace {

// rgn is in port coordinates and is cut to the port's bounds, so the update region never takes in
// points outside the port. Covered parts may still enter it; BeginUpdate leaves them out of the
// drawing.
OSStatus ChangeUpdate(WindowRef w, RgnHandle rgn, bool add) {
  Rect pr;
  GetPortBounds(w->port, &pr);
  RgnHandle clipped = NewRgn();
  RectRgn(clipped, &pr);
  SectRgn(clipped, rgn, clipped);
  if (add)
    UnionRgn(w->updateRgn, clipped, w->updateRgn);
  else
    DiffRgn(w->updateRgn, clipped, w->updateRgn);
  DisposeRgn(clipped);
  return noErr;
}

OSStatus ChangeUpdateRect(WindowRef w, const Rect* r, bool add) {
  if (!tbwin::Valid(w)) return errInvalidWindowRef;
  if (!r) return paramErr;
  RgnHandle rgn = NewRgn();
  RectRgn(rgn, r);
  OSStatus err = ChangeUpdate(w, rgn, add);
  DisposeRgn(rgn);
  return err;
}

}  // namespace

TB_API OSStatus InvalWindowRect(WindowRef window, const Rect* bounds) { return ChangeUpdateRect(window, bounds, true); }
TB_API OSStatus ValidWindowRect(WindowRef window, const Rect* bounds) { return ChangeUpdateRect(window, bounds, false); }

TB_API OSStatus InvalWindowRgn(WindowRef window, RgnHandle region) {
  if (!tbwin::Valid(window)) return errInvalidWindowRef;
  if (!region) return paramErr;
  return ChangeUpdate(window, region, true);
}

TB_API OSStatus ValidWindowRgn(WindowRef window, RgnHandle region) {
  if (!tbwin::Valid(window)) return errInvalidWindowRef;
  if (!region) return paramErr;
  return ChangeUpdate(window, region, false);
}

TB_API void TBGetUpdateRegion(WindowRef window, RgnHandle rgn) {
  if (!rgn) return;
  if (!tbwin::Valid(window)) {
    SetEmptyRgn(rgn);
    return;
  }
  CopyRgn(window->updateRgn, rgn);
}

TB_API void TBClearUpdateRegion(WindowRef window) {
  if (tbwin::Valid(window)) SetEmptyRgn(window->updateRgn);
}

// Restricts drawing to the visible part of the update region until EndUpdate. A second call before
// then is ignored, because it would save the narrowed region as if it were the full one.
TB_API void BeginUpdate(WindowRef window) {
  if (!tbwin::Valid(window) || window->savedVisRgn) return;
  window->savedVisRgn = NewRgn();
  GetPortVisibleRegion(window->port, window->savedVisRgn);
  RgnHandle vis = NewRgn();
  SectRgn(window->savedVisRgn, window->updateRgn, vis);
  TBSetPortVisRgn(window->port, vis);
  DisposeRgn(vis);
  // Cleared before the caller draws, so anything invalidated during the drawing is kept for the
  // next update.
  SetEmptyRgn(window->updateRgn);
}

TB_API void EndUpdate(WindowRef window) {
  if (!tbwin::Valid(window) || !window->savedVisRgn) return;
  // Recompute refreshes the saved region during an update, so this restores what is visible now,
  // not what was visible at BeginUpdate.
  TBSetPortVisRgn(window->port, window->savedVisRgn);
  DisposeRgn(window->savedVisRgn);
  window->savedVisRgn = nullptr;
}

// ---------------------------------------------------------------------------------
// Hit testing, titles, reference constants
// ---------------------------------------------------------------------------------

TB_API WindowPartCode FindWindow(Point thePoint, WindowRef* window) {
  WindowRef scratch;
  // Callers that want only the part code may pass null.
  if (!window) window = &scratch;
  *window = nullptr;
  RgnHandle structure = NewRgn();
  WindowPartCode part = inDesk;
  for (WindowRef w : gList) {
    if (!w->visible) continue;
    tbwin::StructureRegion(w, structure);
    // Tested against the region, not its bounding box, so a click in an open corner of the shadow
    // reaches the window behind.
    if (!PtInRgn(thePoint, structure)) continue;
    *window = w;
    bool active = IsWindowHilited(w);
    Rect r;
    if (PtInRect(thePoint, &w->content)) {
      r = tbwin::GrowBoxRect(w);
      // The grow, close and zoom boxes respond only in the active window. Elsewhere a click on the
      // grow box is inContent and one on a title bar box is inDrag.
      part = (active && PtInRect(thePoint, &r)) ? inGrow : inContent;
    } else if (r = tbwin::CloseBoxRect(w), active && PtInRect(thePoint, &r)) {
      part = inGoAway;
    } else if (r = tbwin::ZoomBoxRect(w), active && PtInRect(thePoint, &r)) {
      // A zoomed window reports inZoomIn, which ZoomWindow answers by returning to the user state.
      part = w->zoomed ? inZoomIn : inZoomOut;
    } else {
      // What remains is the frame and its shadow; only titled windows can be dragged by them.
      part = w->style.frame == WindowStyle::kTitled ? inDrag : inContent;
    }
    break;
  }
  DisposeRgn(structure);
  return part;
}

TB_API void SetWTitle(WindowRef window, ConstStr255Param title) {
  if (!tbwin::Valid(window)) return;
  if (title)
    window->title.assign(reinterpret_cast<const char*>(title + 1), title[0]);
  else
    window->title.clear();
}

TB_API void GetWTitle(WindowRef window, Str255 title) {
  if (!title) return;
  // The length is zeroed before the window is checked, so an invalid window gives an empty string.
  title[0] = 0;
  if (!tbwin::Valid(window)) return;
  size_t n = std::min<size_t>(window->title.size(), 255);
  title[0] = static_cast<unsigned char>(n);
  std::memcpy(title + 1, window->title.data(), n);
}

// An invalid window also gives 0, which cannot be told from a stored 0.
TB_API int32_t GetWRefCon(WindowRef window) { return tbwin::Valid(window) ? window->refCon : 0; }
TB_API void SetWRefCon(WindowRef window, int32_t data) {
  if (tbwin::Valid(window)) window->refCon = data;
}
TB_API int16_t GetWindowKind(WindowRef window) { return tbwin::Valid(window) ? window->kind : 0; }
TB_API void SetWindowKind(WindowRef window, int16_t kind) {
  if (tbwin::Valid(window)) window->kind = kind;
}

// Counts hidden windows as well.
TB_API int32_t TBCountWindows(void) { return static_cast<int32_t>(gList.size()); }
