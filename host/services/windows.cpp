// Window services: the host's window list (registration, adoption), and
// showing, hiding, moving, sizing, zooming and selecting windows on the
// extension's behalf. Every window reference is checked against the window
// list before the toolbox sees it.
#include "services/windows.h"

#include <algorithm>
#include <string>
#include <toolbox/Dialogs.h>
#include <toolbox/Windows.h>

#include <sdk/messages.h>

#include "core/services.h"

namespace kymo {

bool IsLiveWindow(WindowRef window) {
  if (!window) return false;
  for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w))
    if (w == window) return true;
  return false;
}

bool IsLiveDialog(DialogRef dialog) {
  if (!dialog) return false;
  for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w))
    if (GetDialogFromWindow(w) == dialog) return true;
  return false;
}

void WindowRegistry::Register(const HostWindowEntry& entry) {
  Host& host = TheHost();
  if (!hooked_) {
    // Claims the windows an open registered once it has returned.
    host.AddAfterMessageHook([] {
      if (Host* h = Host::Current()) h->Component<WindowRegistry>().Settle();
    });
    hooked_ = true;
  }
  Prune();
  HostWindowEntry e = entry;
  e.local = nullptr;
  e.duringOpen = false;
  for (const Host::MessageInProgress& m : host.MessagesInProgress())
    if (m.message == sdk::kMsgOpenWindow) e.duringOpen = true;
  for (const HostWindowEntry& old : entries_)
    if (old.window == e.window && old.adopted) e.adopted = true;
  entries_.push_back(e);
}

void WindowRegistry::Adopt(WindowRef window) {
  Prune();
  bool found = false;
  for (HostWindowEntry& e : entries_) {
    if (e.window == window) {
      e.adopted = true;
      found = true;
    }
  }
  if (!found) {
    HostWindowEntry e;
    e.window = window;
    e.adopted = true;
    entries_.push_back(e);
  }
}

void WindowRegistry::Settle() {
  Prune();
  const std::vector<Handle>& open = TheHost().OpenWindowData();
  if (open.empty()) return;
  // Message 6 is never sent inside another: the newest open is the one.
  for (HostWindowEntry& e : entries_) {
    if (e.duringOpen && !e.local) {
      e.local = open.back();
      e.duringOpen = false;
    }
  }
}

void WindowRegistry::Prune() {
  const std::vector<Handle>& open = TheHost().OpenWindowData();
  const auto gone = [&open](const HostWindowEntry& e) {
    if (!IsLiveWindow(e.window)) return true;
    return e.local && std::find(open.begin(), open.end(), e.local) == open.end();
  };
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), gone), entries_.end());
  positions_.erase(std::remove_if(positions_.begin(), positions_.end(),
                                  [](const Position& p) { return !IsLiveWindow(p.window); }),
                   positions_.end());
}

std::vector<HostWindowEntry> WindowRegistry::Entries() {
  Prune();
  return entries_;
}

const HostWindowEntry* WindowRegistry::Find(WindowRef window) {
  Prune();
  for (const HostWindowEntry& e : entries_)
    if (e.window == window) return &e;
  return nullptr;
}

Handle WindowRegistry::OwnerOf(WindowRef window) {
  Prune();
  for (const HostWindowEntry& e : entries_)
    if (e.window == window && e.local) return e.local;
  return nullptr;
}

bool WindowRegistry::HasLocal(Handle local) {
  Prune();
  for (const HostWindowEntry& e : entries_)
    if (local && e.local == local) return true;
  return false;
}

bool WindowRegistry::IsAdopted(WindowRef window) {
  Prune();
  for (const HostWindowEntry& e : entries_)
    if (e.window == window && e.adopted) return true;
  return false;
}

void WindowRegistry::NotePosition(WindowRef window, Point topLeft) {
  for (Position& p : positions_) {
    if (p.window == window) {
      p.topLeft = topLeft;
      return;
    }
  }
  positions_.push_back({window, topLeft});
}

bool WindowRegistry::ReportedPosition(WindowRef window, Point* topLeft) const {
  for (const Position& p : positions_) {
    if (p.window == window) {
      if (topLeft) *topLeft = p.topLeft;
      return true;
    }
  }
  return false;
}

}  // namespace kymo

namespace {

kymo::WindowRegistry& Registry() { return kymo::TheHost().Component<kymo::WindowRegistry>(); }

// A reference the toolbox can be given; otherwise the problem is reported.
bool Check(WindowRef window, const char* service) {
  if (kymo::IsLiveWindow(window)) return true;
  kymo::TheHost().ReportProblem(std::string(service) + ": not a window");
  return false;
}

}  // namespace

extern "C" void KymoHostRegisterWindow(WindowRef window, ConstStr255Param name, uint32_t type, int32_t resourceId,
                                       int32_t value, int32_t kind) {
  if (!Check(window, "HostRegisterWindow")) return;
  kymo::HostWindowEntry e;
  e.window = window;
  e.extensionName = kymo::PascalToUTF8(name);
  e.type = type;
  e.resourceId = resourceId;
  e.value = value;
  e.kind = kind;
  Registry().Register(e);
}

// The host takes the window into its own list (its document's windows).
extern "C" void KymoHostAdoptWindow(WindowRef window) {
  if (!Check(window, "HostAdoptWindow")) return;
  Registry().Adopt(window);
}

extern "C" void KymoHostHideWindow(WindowRef window) {
  if (!Check(window, "HostHideWindow")) return;
  HideWindow(window);
}

extern "C" void KymoHostShowWindow(WindowRef window) {
  if (!Check(window, "HostShowWindow")) return;
  ShowWindow(window);
}

// Non-positive sizes are refused by the Window Manager; the host reports them.
extern "C" void KymoHostSizeWindow(WindowRef window, int32_t width, int32_t height, uint32_t update) {
  if (!Check(window, "HostSizeWindow")) return;
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
    kymo::TheHost().ReportProblem("HostSizeWindow: invalid size " + std::to_string(width) + " x " +
                                  std::to_string(height));
    return;
  }
  // The content must end within 16-bit coordinates, or the Window Manager cuts it short.
  Rect content;
  GetWindowBounds(window, kWindowContentRgn, &content);
  const int32_t fitW = 32767 - content.left, fitH = 32767 - content.top;
  if (width > fitW || height > fitH) {
    kymo::TheHost().ReportProblem("HostSizeWindow: " + std::to_string(width) + " x " + std::to_string(height) +
                                  " at (" + std::to_string(content.left) + ", " + std::to_string(content.top) +
                                  ") ends past the 16-bit coordinates; sized to fit");
    width = std::min(width, fitW);
    height = std::min(height, fitH);
  }
  SizeWindow(window, static_cast<int16_t>(width), static_cast<int16_t>(height), update != 0);
}

// part: inZoomIn (7) back to the user state, inZoomOut (8) to the standard
// state; b non-zero brings the window to the front as well. a is not used.
extern "C" void KymoHostZoomWindow(WindowRef window, int32_t part, int32_t a, int32_t b) {
  (void)a;
  if (!Check(window, "HostZoomWindow")) return;
  if (part != inZoomIn && part != inZoomOut) {
    kymo::TheHost().ReportProblem("HostZoomWindow: part " + std::to_string(part) + " is neither 7 nor 8");
    return;
  }
  ZoomWindow(window, static_cast<WindowPartCode>(part), b != 0);
}

// Brings the window forward, showing it first if it is hidden: what a user
// who chose it from a menu expects.
extern "C" void KymoHostSelectWindow(WindowRef window) {
  if (!Check(window, "HostSelectWindow")) return;
  if (!IsWindowVisible(window)) ShowWindow(window);
  SelectWindow(window);
}

// Moves the content's top-left to (left, top) and remembers the position as
// the one the extension reported.
extern "C" void KymoHostMoveWindow(WindowRef window, int32_t left, int32_t top, uint32_t front) {
  if (!Check(window, "HostMoveWindow")) return;
  // Kept where the whole content still has 16-bit coordinates: past that the Window
  // Manager would cut the window short, for good.
  Rect content;
  GetWindowBounds(window, kWindowContentRgn, &content);
  const int32_t lastH = 32767 - (int32_t(content.right) - content.left);
  const int32_t lastV = 32767 - (int32_t(content.bottom) - content.top);
  int16_t h = kymo::Clamp16(std::min(left, lastH));
  int16_t v = kymo::Clamp16(std::min(top, lastV));
  if (left > lastH || top > lastV)
    kymo::TheHost().ReportProblem("HostMoveWindow: (" + std::to_string(left) + ", " + std::to_string(top) +
                                  ") puts the content past the 16-bit coordinates; moved to (" + std::to_string(h) +
                                  ", " + std::to_string(v) + ")");
  MoveWindow(window, h, v, front != 0);
  Registry().NotePosition(window, Point{v, h});
}

extern "C" void KymoHostNoteWindowActivation(WindowRef window, uint32_t active) {
  if (!Check(window, "HostNoteWindowActivation")) return;
  Registry().NoteActivation(window, active != 0);
}
