// What the dialog services keep: the user items whose drawing the extension
// installed (HostSetDialogItemProc) or left to the host (HostRegisterUserItem,
// drawn by sending message 21), the host's modal filter (HostGetValue 205),
// and the hook through which a modal dialog lets the other windows redraw.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include <sdk/host_table.h>
#include <toolbox/Dialogs.h>
#include <toolbox/Events.h>

#include "core/host.h"

namespace kymo {

// The classic modal filter: true when it handled the event, *item then the
// item it stands for (0: none).
typedef Boolean (*ModalFilterProc)(DialogRef dialog, EventRecord* event, DialogItemIndex* item);

// The host's filter for modal dialogs: Return and Enter stand for item 1,
// Escape and Command-period for item 2.
Boolean StandardModalFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* item);

// True when no input will ever come: there is no input source, or it has run out
// (a modal dialog or the event loop then stops waiting).
bool InputExhausted();

class DialogServices : public HostComponent {
 public:
  // Installs the answer to HostGetValue(205).
  DialogServices();

  struct ItemProc {
    DialogRef dialog;
    int16_t item;
    UserItemProc proc;  // NULL: drawn by the extension through message 21
  };
  void SetItemProc(DialogRef dialog, int16_t item, UserItemProc proc);
  const ItemProc* FindItem(DialogRef dialog, int16_t item);

  // Called by a running modal dialog for an update of any window but its own
  // (the window loop installs one; without it the window's update region is
  // left for later).
  using UpdateHook = std::function<void(WindowRef)>;
  void SetUpdateHook(UpdateHook hook) { updateHook_ = std::move(hook); }
  const UpdateHook& GetUpdateHook() const { return updateHook_; }

  // Modal runs that ended because no input would ever come (they answer 2).
  int32_t AbandonedModalRuns() const { return abandoned_; }
  void NoteAbandoned() { ++abandoned_; }

 private:
  void Prune();
  std::vector<ItemProc> items_;
  UpdateHook updateHook_;
  int32_t abandoned_ = 0;
};

DialogServices& Dialogs();

}  // namespace kymo
