// The host's window list: which windows belong to which extension, so that the
// host can route update, click, activate and cursor messages to the right
// local-data handle; and what the extension told the host about its windows
// (positions reported, activations noted).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <toolbox/MacTypes.h>

#include "core/host.h"

namespace kymo {

struct HostWindowEntry {
  WindowRef window = nullptr;
  std::string extensionName;  // UTF-8
  uint32_t type = 0;          // 'WIND' or 'DLOG'
  int32_t resourceId = 0;
  int32_t value = 0;
  int32_t kind = 0;  // 1 the extension's main window, 4 a dialog's window, 8 a dialog
  bool adopted = false;
  // The local data of the open (message 6) during which the window was
  // registered; NULL while that open is still running or when it was made
  // outside an open.
  Handle local = nullptr;
  bool duringOpen = false;  // registered while message 6 was running
};

struct WindowActivationNote {
  WindowRef window;
  bool active;
};

class WindowRegistry : public HostComponent {
 public:
  void Register(const HostWindowEntry& entry);
  void Adopt(WindowRef window);

  // A window registered while message 6 runs belongs to the handle that open
  // returns; the host settles that after the outermost message (the open may
  // also fail: its windows are disposed of by then and dropped). Entries of a
  // handle that message 7 closed are dropped too.
  void Settle();

  // Live entries only: windows disposed of behind the host's back, and those
  // of closed windows, are dropped.
  std::vector<HostWindowEntry> Entries();
  // The first live entry of a window, or NULL.
  const HostWindowEntry* Find(WindowRef window);
  Handle OwnerOf(WindowRef window);
  bool HasLocal(Handle local);
  bool IsAdopted(WindowRef window);

  // HostMoveWindow: the last position the extension reported for a window.
  void NotePosition(WindowRef window, Point topLeft);
  bool ReportedPosition(WindowRef window, Point* topLeft) const;

  void NoteActivation(WindowRef window, bool active) { activations_.push_back({window, active}); }
  const std::vector<WindowActivationNote>& Activations() const { return activations_; }

 private:
  void Prune();

  std::vector<HostWindowEntry> entries_;
  struct Position {
    WindowRef window;
    Point topLeft;
  };
  std::vector<Position> positions_;
  std::vector<WindowActivationNote> activations_;
  bool hooked_ = false;
};

// True when the reference is a window that exists now (the services check
// every reference they are handed before the toolbox sees it).
bool IsLiveWindow(WindowRef window);
bool IsLiveDialog(DialogRef dialog);

}  // namespace kymo
