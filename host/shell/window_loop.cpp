/*
 * Drives the extension's windows from outside: window manager events and upkeep become messages
 * sent through the host, each with a block naming the owning handle and usually the window. A step
 * settles activation and drawing, takes one event or gives idle time, then settles both again and
 * tracks the cursor. Ownership is looked up in the window registry, so windows opened before the
 * loop are served too, while the list of open handles covers just those opened here. Dialogs and
 * windows without an owner mostly get the toolbox's standard handling. The host must be current
 * when the loop is destroyed for the cleanup to run.
 */
#include "shell/window_loop.h"

#include <algorithm>
#include <toolbox/Controls.h>
#include <toolbox/Dialogs.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/TBDesktop.h>
#include <toolbox/Windows.h>

#include <sdk/messages.h>

#include "services/dialogs.h"
#include "services/windows.h"

namespace kymo {

namespace {

// Makes a window's port current for the scope (the previous port comes back).
class PortScope {
 public:
  explicit PortScope(WindowRef window) {
    GetPort(&saved_);
    SetPortWindowPort(window);
  }
  ~PortScope() { SetPort(saved_); }
  PortScope(const PortScope&) = delete;
  PortScope& operator=(const PortScope&) = delete;

 private:
  GrafPtr saved_ = nullptr;
};

// Keeps the low 32 bits of a pointer, because a note carries its window in an int32_t. A pointer
// survives this only if it lies below 4 GB.
int32_t AsValue(const void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }

Point ContentTopLeft(WindowRef w) {
  Rect r;
  GetWindowBounds(w, kWindowContentRgn, &r);
  return Point{r.top, r.left};
}

}  // namespace

WindowLoop::WindowLoop(Host& host) : host_(host) {
  // A modal dialog the extension runs lets the other windows redraw.
  host_.Component<DialogServices>().SetUpdateHook([this](WindowRef w) { UpdateWindow(w); });
}

WindowLoop::~WindowLoop() {
  if (Host::Current() != &host_) return;  // the host went first: nothing to talk to
  // The hook captures this loop, so it is removed whether or not an extension is loaded; a later
  // modal dialog would otherwise call into a destroyed object.
  host_.Component<DialogServices>().SetUpdateHook(nullptr);
  if (host_.HasExtension()) CloseAll();
}

Handle WindowLoop::OpenWindow() {
  host_.Component<DialogServices>();  // the modal filter is there before the extension asks
  // The windows the extension registers meanwhile are claimed by the handle
  // once the message has returned (WindowRegistry::Settle).
  Handle local = reinterpret_cast<Handle>(static_cast<uintptr_t>(static_cast<uint32_t>(host_.Send(sdk::kMsgOpenWindow))));
  // The reply is widened through uint32_t, so a handle such as 0x90001000, negative as an int32_t,
  // is not sign-extended on a 64-bit build. A zero reply means no window was opened; it is
  // returned as null and not recorded.
  if (local) open_.push_back(local);
  return local;
}

void WindowLoop::CloseWindow(Handle local) {
  auto it = std::find(open_.begin(), open_.end(), local);
  if (it == open_.end()) {
    host_.ReportProblem("WindowLoop: closing a window that is not open");
    return;
  }
  // Dropped from the list before the message goes out, so CloseAll's loop ends whatever the
  // extension does with it, and a nested close of the same handle is reported instead of sent
  // twice.
  open_.erase(it);
  sdk::BlockHandle block{local};
  host_.Send(sdk::kMsgCloseWindow, &block);
  // The extension may have disposed of the active window; forgetting it here keeps a later
  // activation pass from deactivating a dead one.
  if (active_ && !IsLiveWindow(active_)) active_ = nullptr;
}

void WindowLoop::CloseAll() {
  while (!open_.empty()) CloseWindow(open_.back());
}

Handle WindowLoop::OwnerOf(WindowRef window) {
  if (!window) return nullptr;
  // Any open's handle: also one opened before this loop existed.
  return host_.Component<WindowRegistry>().OwnerOf(window);
}

// Returns true only if something was drawn. A dead window, a region that cannot be allocated and
// an empty update region all give false, so UpdateAll can pass every listed window and count the
// results.
bool WindowLoop::UpdateWindow(WindowRef window) {
  if (!IsLiveWindow(window)) return false;
  RgnHandle region = NewRgn();
  if (!region) return false;
  TBGetUpdateRegion(window, region);
  const bool empty = EmptyRgn(region);
  DisposeRgn(region);
  if (empty) return false;

  PortScope port(window);
  // BeginUpdate empties the update region and limits drawing to it, so what
  // is invalidated while the window draws is drawn in the next pass.
  BeginUpdate(window);
  // The dialog test comes first because a dialog may have an owner as well, and its items must be
  // drawn by the Dialog Manager.
  if (DialogRef dialog = GetDialogFromWindow(window)) {
    DrawDialog(dialog);  // its host-drawn items come back to the extension as message 21
  } else if (Handle local = OwnerOf(window)) {
    sdk::BlockWindow block{local, window};
    host_.Send(sdk::kMsgUpdateWindow, &block);
  } else {
    Rect bounds;
    GetWindowPortBounds(window, &bounds);
    EraseRect(&bounds);
    DrawControls(window);
  }
  EndUpdate(window);
  return true;
}

int WindowLoop::UpdateAll() {
  // The list is copied before anything is drawn, since a drawing message may open, close or
  // reorder windows. UpdateWindow checks each one again for being alive.
  std::vector<WindowRef> windows;
  for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w)) windows.push_back(w);
  int drawn = 0;
  for (WindowRef w : windows)
    if (UpdateWindow(w)) ++drawn;
  return drawn;
}

void WindowLoop::SendActivate(WindowRef window, bool active) {
  Handle local = OwnerOf(window);
  if (!local) return;
  PortScope port(window);
  sdk::Block16 block{local, window, static_cast<uint8_t>(active ? 1 : 0)};
  host_.Send(sdk::kMsgActivate, &block);
}

void WindowLoop::TrackActivation() {
  // Activate events the toolbox queues are answered here instead.
  FlushEvents(activMask, 0);
  if (active_ && !IsLiveWindow(active_)) active_ = nullptr;
  WindowRef front = FrontNonFloatingWindow();
  if (front == active_) return;
  WindowRef old = active_;
  // Recorded before the messages are sent, so a nested call made while they are handled sees the
  // new state and does not send them again. The old window is deactivated before the new one is
  // activated; with no front window only the first message goes out.
  active_ = front;
  if (old) SendActivate(old, false);
  if (front) SendActivate(front, true);
}

void WindowLoop::TrackCursor() {
  Point where;
  GetGlobalMouse(&where);
  if (where.h == lastMouse_.h && where.v == lastMouse_.v) return;
  // Stored before the window is looked up, so a resting mouse costs one comparison per step,
  // wherever it is.
  lastMouse_ = where;
  WindowRef w = nullptr;
  const WindowPartCode part = FindWindow(where, &w);
  Handle local = part == inContent ? OwnerOf(w) : nullptr;
  if (!local || GetDialogFromWindow(w)) {
    cursor_ = 0;
    return;
  }
  PortScope port(w);
  Point p = where;
  GlobalToLocal(&p);
  // The cursor field starts at 0, the same value used outside owned content, so an extension that
  // leaves it alone gives 0.
  sdk::Block15 block{local, w, p, 0};
  host_.Send(sdk::kMsgAdjustCursor, &block);
  cursor_ = block.cursor;
}

std::vector<Handle> WindowLoop::OpenLocals() {
  std::vector<Handle> locals;
  // A handle may own several windows: entries owned by A, A, B yield A, B, so idle and menu
  // messages go out once per handle. Entries not yet claimed by a handle are skipped.
  for (const HostWindowEntry& e : host_.Component<WindowRegistry>().Entries())
    if (e.local && std::find(locals.begin(), locals.end(), e.local) == locals.end()) locals.push_back(e.local);
  return locals;
}

void WindowLoop::Idle() {
  for (Handle local : OpenLocals()) {
    // A message may have closed a window meanwhile.
    if (!host_.Component<WindowRegistry>().HasLocal(local)) continue;
    sdk::Block18 block{local, 1};
    host_.Send(sdk::kMsgIdle, &block);
  }
}

void WindowLoop::Notify(Handle local, int16_t code, int32_t value) {
  sdk::Block9 block{local, code, value, 0};
  host_.Send(sdk::kMsgNotify, &block);
}

void WindowLoop::MouseDown(const EventRecord& e) {
  WindowRef w = nullptr;
  const WindowPartCode part = FindWindow(e.where, &w);
  if (!w) return;
  Handle local = OwnerOf(w);
  DialogRef dialog = GetDialogFromWindow(w);
  switch (part) {
    case inContent: {
      if (w != FrontWindow()) {
        SelectWindow(w);  // the first click brings a window forward, as on the classic desktop
        break;
      }
      PortScope port(w);
      Point p = e.where;
      GlobalToLocal(&p);
      if (dialog) {
        const DialogItemIndex item = TBDialogHitItem(dialog, p);
        if (item > 0 && local) {
          sdk::BlockDialogItem block{local, dialog, item};
          host_.Send(sdk::kMsgDialogItem, &block);
        }
      } else if (local) {
        ControlRef control = nullptr;
        const ControlPartCode controlPart = FindControl(p, w, &control);
        // Sent even when no control was hit, with part 0 and a null control, so the extension can
        // handle clicks on its own content. The point is in the window's local coordinates.
        sdk::Block14 block{local, w, controlPart, control, p, {0, 0}};
        host_.Send(sdk::kMsgContentClick, &block);
      }
      break;
    }
    case inDrag: {
      const Point before = ContentTopLeft(w);
      DragWindow(w, e.where, nullptr);
      const Point after = ContentTopLeft(w);
      // A drag that ends where it began sends no note.
      if (local && (before.h != after.h || before.v != after.v)) Notify(local, sdk::kNoteWindowMoved, AsValue(w));
      break;
    }
    case inGrow:
      if (local && !dialog) {
        PortScope port(w);
        // The extension does its own resizing and gets the point in global coordinates, unlike a
        // content click.
        sdk::Block12 block{local, w, e.where};
        host_.Send(sdk::kMsgGrow, &block);
      } else {
        Rect limits;
        SetRect(&limits, 64, 64, 4000, 4000);
        const int32_t size = GrowWindow(w, e.where, &limits);
        // GrowWindow packs the height in the high word and the width in the low one: 0x012C0190 is
        // 300 high and 400 wide. Zero means the size did not change.
        if (size) SizeWindow(w, static_cast<int16_t>(size & 0xFFFF), static_cast<int16_t>(size >> 16), true);
      }
      break;
    case inGoAway:
      if (TrackGoAway(w, e.where)) {
        if (dialog || !local)
          HideWindow(w);  // a modeless dialog is put away, not disposed of
        else
          Notify(local, sdk::kNoteWindowClosed, AsValue(w));
      }
      break;
    case inZoomIn:
    case inZoomOut:
      if (TrackBox(w, e.where, part)) {
        if (local && !dialog) {
          PortScope port(w);
          sdk::Block13 block{local, w, static_cast<uint8_t>(part == inZoomIn ? 1 : 0)};
          host_.Send(sdk::kMsgZoom, &block);
        } else {
          ZoomWindow(w, part, true);
        }
      }
      break;
    default:
      break;
  }
}

void WindowLoop::Key(const EventRecord& e) {
  WindowRef w = FrontWindow();
  Handle local = OwnerOf(w);
  // With no front window the owner is null as well, so the key is dropped here.
  if (!local || GetDialogFromWindow(w)) return;
  PortScope port(w);
  // The character is the low byte of the message as a signed value, so 0x8E arrives as -114. The
  // event kind goes along to tell a first press from a repeat.
  sdk::Block20 block{local, static_cast<int32_t>(e.message), static_cast<int8_t>(e.message & charCodeMask),
                     static_cast<uint8_t>((e.modifiers & cmdKey) ? 1 : 0), static_cast<int16_t>(e.what)};
  host_.Send(sdk::kMsgKey, &block);
}

void WindowLoop::Route(const EventRecord& e) {
  switch (e.what) {
    case mouseDown:
      MouseDown(e);
      break;
    case keyDown:
    case autoKey:
      Key(e);
      break;
    default:
      break;  // mouse-ups after tracking, key-ups
  }
}

bool WindowLoop::Step(uint32_t sleepTicks) {
  TrackActivation();
  UpdateAll();
  EventRecord e;
  // Update and activate events are left out because TrackActivation and UpdateAll do that work
  // directly.
  const EventMask mask = mDownMask | mUpMask | keyDownMask | keyUpMask | autoKeyMask;
  const bool got = WaitNextEvent(mask, &e, sleepTicks, nullptr);
  if (got)
    Route(e);
  else
    Idle();
  TrackActivation();
  UpdateAll();
  TrackCursor();
  return got;
}

void WindowLoop::Run(uint32_t sleepTicks, uint32_t maxSteps) {
  for (uint32_t i = 0; i < maxSteps; ++i) {
    const bool got = Step(sleepTicks);
    // Stops only after a step that found no event, so queued events are handled first and the
    // extension gets idle time at least once after the last one.
    if (!got && InputExhausted()) break;
  }
  // Picks up what the last step's drawing or cursor message invalidated. With maxSteps 0 this is
  // the only pass.
  TrackActivation();
  UpdateAll();
}

sdk::MenuItemRecord WindowLoop::PrepareMenus(WindowRef window) {
  sdk::MenuItemRecord record{};
  if (!window) window = FrontNonFloatingWindow();
  for (Handle local : OpenLocals()) {
    // All handles fill the same record, zeroed at the start, so a later one sees what earlier ones
    // wrote and can overwrite it.
    sdk::Block19 block{local, window, 0, &record};
    host_.Send(sdk::kMsgPrepareMenus, &block);
  }
  return record;
}

}  // namespace kymo
