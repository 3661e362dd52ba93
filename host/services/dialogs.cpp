// Dialog services: creating the extension's dialogs from its own resources,
// running one modally on the input source, item values and states, user items
// drawn by the extension or by the host, showing and hiding, and a control's
// active state.
#include "services/dialogs.h"

#include <algorithm>
#include <string>
#include <toolbox/Controls.h>
#include <toolbox/Events.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/ResourceFiles.h>
#include <toolbox/TBDesktop.h>
#include <toolbox/Windows.h>

#include <sdk/blocks.h>
#include <sdk/messages.h>

#include "core/services.h"
#include "services/windows.h"

namespace kymo {

namespace {

constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kEnter = 0x03;
constexpr uint8_t kEscape = 0x1B;

void UserItemTrampoline(DialogRef dialog, DialogItemIndex item);

}  // namespace

Boolean StandardModalFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* item) {
  (void)dialog;
  if (!event || !item) return false;
  if (event->what != keyDown && event->what != autoKey) return false;
  const uint8_t c = static_cast<uint8_t>(event->message & charCodeMask);
  if (c == kReturn || c == kEnter) {
    *item = kStdOkItemIndex;
    return true;
  }
  if (c == kEscape || (c == '.' && (event->modifiers & cmdKey))) {
    *item = kStdCancelItemIndex;
    return true;
  }
  return false;
}

bool InputExhausted() {
  TBInputSource* source = TBGetInputSource();
  return !source || source->Exhausted();
}

DialogServices::DialogServices() {
  Host* host = Host::Current();
  if (host)
    host->SetValueSource(sdk::kValueModalFilter,
                         [] { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(&StandardModalFilter)); });
}

void DialogServices::Prune() {
  items_.erase(std::remove_if(items_.begin(), items_.end(), [](const ItemProc& p) { return !IsLiveDialog(p.dialog); }),
               items_.end());
}

void DialogServices::SetItemProc(DialogRef dialog, int16_t item, UserItemProc proc) {
  Prune();
  for (ItemProc& p : items_) {
    if (p.dialog == dialog && p.item == item) {
      p.proc = proc;
      return;
    }
  }
  items_.push_back({dialog, item, proc});
}

const DialogServices::ItemProc* DialogServices::FindItem(DialogRef dialog, int16_t item) {
  for (const ItemProc& p : items_)
    if (p.dialog == dialog && p.item == item) return &p;
  return nullptr;
}

DialogServices& Dialogs() { return TheHost().Component<DialogServices>(); }

namespace {

// A user item's drawing, as the Dialog Manager calls it: the extension's
// procedure, or message 21 to the extension that owns the dialog.
void UserItemTrampoline(DialogRef dialog, DialogItemIndex item) {
  Host* host = Host::Current();
  if (!host) return;
  const DialogServices::ItemProc* p = host->Component<DialogServices>().FindItem(dialog, item);
  if (!p) return;
  if (p->proc) {
    p->proc(dialog, item);
    return;
  }
  Handle local = host->Component<WindowRegistry>().OwnerOf(GetDialogWindow(dialog));
  if (!local || !host->HasExtension()) return;
  sdk::BlockDialogItem block{local, dialog, item};
  host->Send(sdk::kMsgDrawDialogItem, &block);
}

// Installs the trampoline as the item's procedure. Procedure pointers are
// plain function pointers in this system, so none is allocated.
bool InstallTrampoline(DialogRef dialog, int16_t item, const char* service) {
  DialogItemType type;
  Handle h;
  Rect box;
  GetDialogItem(dialog, item, &type, &h, &box);
  if ((type & ~itemDisable) != userItem) {
    TheHost().ReportProblem(std::string(service) + ": item " + std::to_string(item) + " is not a user item");
    return false;
  }
  SetDialogItem(dialog, item, type, reinterpret_cast<Handle>(&UserItemTrampoline), &box);
  return true;
}

}  // namespace

}  // namespace kymo

namespace {

bool CheckItem(DialogRef dialog, int32_t item, const char* service) {
  if (!kymo::IsLiveDialog(dialog)) {
    kymo::TheHost().ReportProblem(std::string(service) + ": not a dialog");
    return false;
  }
  if (item < 1 || item > CountDITL(dialog)) {
    kymo::TheHost().ReportProblem(std::string(service) + ": the dialog has no item " + std::to_string(item));
    return false;
  }
  return true;
}

ControlRef ItemControl(DialogRef dialog, int32_t item, const char* service) {
  if (!CheckItem(dialog, item, service)) return nullptr;
  ControlRef control = nullptr;
  if (GetDialogItemAsControl(dialog, static_cast<int16_t>(item), &control) != noErr || !control) {
    kymo::TheHost().ReportProblem(std::string(service) + ": item " + std::to_string(item) + " is not a control");
    return nullptr;
  }
  return control;
}

// Draws into the dialog's port and puts the port, pen and colour back after.
class DialogPortScope {
 public:
  explicit DialogPortScope(DialogRef dialog) {
    GetPort(&saved_);
    SetPort(GetDialogPort(dialog));
    GetPenState(&pen_);
    GetForeColor(&fore_);
    PenNormal();
  }
  ~DialogPortScope() {
    RGBForeColor(&fore_);
    SetPenState(&pen_);
    SetPort(saved_);
  }
  DialogPortScope(const DialogPortScope&) = delete;
  DialogPortScope& operator=(const DialogPortScope&) = delete;

 private:
  GrafPtr saved_ = nullptr;
  PenState pen_;
  RGBColor fore_;
};

}  // namespace

// The dialog is made from the extension's own resource file, whatever file is
// current. A missing 'DLOG' or 'DITL' gives NULL (the caller copes with that).
extern "C" DialogRef KymoHostCreateDialog(int32_t resourceId) {
  kymo::Host& host = kymo::TheHost();
  kymo::Dialogs();  // the modal filter is in place before any dialog runs
  if (resourceId < -32768 || resourceId > 32767) {
    host.ReportProblem("HostCreateDialog: resource id " + std::to_string(resourceId) + " is out of range");
    return nullptr;
  }
  TBResourceFileSaver saver;
  if (host.ExtensionResourceFile() != -1) UseResFile(host.ExtensionResourceFile());
  return GetNewDialog(static_cast<int16_t>(resourceId), nullptr, kFirstWindowOfClass);
}

// Runs the front window's dialog until an enabled item is hit. Events come from
// the input source; updates of other windows go to the window loop's hook.
// When no input will ever come, the answer is item 2 (cancel), so that a
// caller waiting for OK or Cancel always ends.
extern "C" void KymoHostRunModalDialog(void* filter, int16_t* itemHit) {
  kymo::Host& host = kymo::TheHost();
  kymo::DialogServices& dialogs = kymo::Dialogs();
  if (!itemHit) {
    host.ReportProblem("HostRunModalDialog: no place for the item hit");
    return;
  }
  *itemHit = 0;
  WindowRef front = FrontWindow();
  DialogRef dialog = front ? GetDialogFromWindow(front) : nullptr;
  if (!dialog) {
    host.ReportProblem("HostRunModalDialog: the front window is not a dialog");
    *itemHit = kStdCancelItemIndex;
    return;
  }
  auto filterProc = reinterpret_cast<kymo::ModalFilterProc>(filter);
  WindowRef dialogWindow = GetDialogWindow(dialog);
  GrafPtr savedPort = nullptr;
  GetPort(&savedPort);
  const EventMask mask = mDownMask | mUpMask | keyDownMask | autoKeyMask | updateMask | activMask;
  DialogItemIndex item = 0;
  while (item <= 0) {
    EventRecord e;
    if (!WaitNextEvent(mask, &e, 6, nullptr)) {
      if (kymo::InputExhausted()) {
        dialogs.NoteAbandoned();
        item = kStdCancelItemIndex;
        break;
      }
      continue;
    }
    if (filterProc) {
      DialogItemIndex filtered = 0;
      if (filterProc(dialog, &e, &filtered)) {
        if (filtered > 0) item = filtered;
        continue;
      }
    }
    switch (e.what) {
      case mouseDown: {
        WindowRef w = nullptr;
        WindowPartCode part = FindWindow(e.where, &w);
        if (w != dialogWindow) break;  // the rest of the desktop is out of reach while it runs
        if (part == inDrag) {
          DragWindow(w, e.where, nullptr);
        } else if (part == inContent) {
          SetPortWindowPort(w);
          Point local = e.where;
          GlobalToLocal(&local);
          item = TBDialogHitItem(dialog, local);
        }
        break;
      }
      case keyDown:
      case autoKey:
        if (!filterProc) kymo::StandardModalFilter(dialog, &e, &item);
        break;
      case updateEvt: {
        auto* w = reinterpret_cast<WindowRef>(static_cast<uintptr_t>(e.message));
        if (w == dialogWindow) {
          SetPortWindowPort(w);
          BeginUpdate(w);
          DrawDialog(dialog);
          EndUpdate(w);
        } else if (dialogs.GetUpdateHook()) {
          dialogs.GetUpdateHook()(w);
        } else {
          // Nobody draws it now; emptied so that the loop does not spin on it.
          TBClearUpdateRegion(w);
        }
        break;
      }
      default:
        break;
    }
  }
  SetPort(savedPort);
  *itemHit = item;
}

extern "C" void KymoHostGetDialogItemRect(DialogRef dialog, int32_t item, Rect* rect) {
  if (!rect) {
    kymo::TheHost().ReportProblem("HostGetDialogItemRect: no rectangle");
    return;
  }
  *rect = Rect{0, 0, 0, 0};
  if (!CheckItem(dialog, item, "HostGetDialogItemRect")) return;
  DialogItemType type;
  Handle h;
  GetDialogItem(dialog, static_cast<int16_t>(item), &type, &h, rect);
}

extern "C" void KymoHostSetDialogItemActive(DialogRef dialog, int32_t item, uint32_t active) {
  ControlRef control = ItemControl(dialog, item, "HostSetDialogItemActive");
  if (!control) return;
  if (active)
    ActivateControl(control);
  else
    DeactivateControl(control);
}

extern "C" void KymoHostSetDialogItemFlag(DialogRef dialog, int32_t item, uint32_t value) {
  ControlRef control = ItemControl(dialog, item, "HostSetDialogItemFlag");
  if (control) SetControlValue(control, value ? 1 : 0);
}

extern "C" void KymoHostSetDialogItemValue(DialogRef dialog, int32_t item, int32_t value) {
  ControlRef control = ItemControl(dialog, item, "HostSetDialogItemValue");
  if (!control) return;
  SetControlValue(control, kymo::Clamp16(value));
}

extern "C" int32_t KymoHostGetDialogItemValue(DialogRef dialog, int32_t item) {
  ControlRef control = ItemControl(dialog, item, "HostGetDialogItemValue");
  return control ? GetControlValue(control) : 0;
}

// The outline of a default button around the item's box: three pixels wide,
// with the corners rounded off.
extern "C" void KymoHostDrawDialogUserItem(DialogRef dialog, int32_t item) {
  if (!CheckItem(dialog, item, "HostDrawDialogUserItem")) return;
  DialogItemType type;
  Handle h;
  Rect box;
  GetDialogItem(dialog, static_cast<int16_t>(item), &type, &h, &box);
  DialogPortScope scope(dialog);
  ForeColor(blackColor);
  constexpr int16_t kWidth = 3;
  constexpr int16_t kCorner = 3;
  if (box.right - box.left < 2 * (kWidth + kCorner) || box.bottom - box.top < 2 * (kWidth + kCorner)) {
    PenSize(kWidth, kWidth);
    FrameRect(&box);
    return;
  }
  Rect r;
  SetRect(&r, box.left + kCorner, box.top, box.right - kCorner, box.top + kWidth);
  PaintRect(&r);
  SetRect(&r, box.left + kCorner, box.bottom - kWidth, box.right - kCorner, box.bottom);
  PaintRect(&r);
  SetRect(&r, box.left, box.top + kCorner, box.left + kWidth, box.bottom - kCorner);
  PaintRect(&r);
  SetRect(&r, box.right - kWidth, box.top + kCorner, box.right, box.bottom - kCorner);
  PaintRect(&r);
  // The corners: a short diagonal step joining the sides.
  for (int16_t i = 0; i < kCorner; ++i) {
    const int16_t in = static_cast<int16_t>(kCorner - i);
    SetRect(&r, box.left + in - 1, box.top + i + 1, box.left + in + kWidth - 1, box.top + i + 2);
    PaintRect(&r);
    SetRect(&r, box.right - in - kWidth + 1, box.top + i + 1, box.right - in + 1, box.top + i + 2);
    PaintRect(&r);
    SetRect(&r, box.left + in - 1, box.bottom - i - 2, box.left + in + kWidth - 1, box.bottom - i - 1);
    PaintRect(&r);
    SetRect(&r, box.right - in - kWidth + 1, box.bottom - i - 2, box.right - in + 1, box.bottom - i - 1);
    PaintRect(&r);
  }
}

// A separator rule in the item's box: an etched line (dark above light, or
// dark left of light when the box is taller than wide) across its middle.
extern "C" void KymoHostDrawStandardUserItem(DialogRef dialog, int32_t item) {
  if (!CheckItem(dialog, item, "HostDrawStandardUserItem")) return;
  DialogItemType type;
  Handle h;
  Rect box;
  GetDialogItem(dialog, static_cast<int16_t>(item), &type, &h, &box);
  if (EmptyRect(&box)) return;
  DialogPortScope scope(dialog);
  const RGBColor dark{0x8888, 0x8888, 0x8888};
  const RGBColor light{0xFFFF, 0xFFFF, 0xFFFF};
  Rect a = box;
  Rect b = box;
  if (box.right - box.left >= box.bottom - box.top) {
    int16_t mid = static_cast<int16_t>(box.top + (box.bottom - box.top - 2) / 2);
    a.top = mid;
    a.bottom = static_cast<int16_t>(mid + 1);
    b.top = a.bottom;
    b.bottom = static_cast<int16_t>(mid + 2);
  } else {
    int16_t mid = static_cast<int16_t>(box.left + (box.right - box.left - 2) / 2);
    a.left = mid;
    a.right = static_cast<int16_t>(mid + 1);
    b.left = a.right;
    b.right = static_cast<int16_t>(mid + 2);
  }
  RGBForeColor(&dark);
  PaintRect(&a);
  RGBForeColor(&light);
  if (b.bottom <= box.bottom && b.right <= box.right) PaintRect(&b);
}

extern "C" void KymoHostSetDialogItemProc(DialogRef dialog, int32_t item, UserItemProc proc) {
  if (!CheckItem(dialog, item, "HostSetDialogItemProc")) return;
  if (!proc) {
    kymo::TheHost().ReportProblem("HostSetDialogItemProc: no procedure");
    return;
  }
  if (!kymo::InstallTrampoline(dialog, static_cast<int16_t>(item), "HostSetDialogItemProc")) return;
  kymo::Dialogs().SetItemProc(dialog, static_cast<int16_t>(item), proc);
}

// The item is drawn by its extension: the host sends message 21 whenever the
// Dialog Manager draws it.
extern "C" void KymoHostRegisterUserItem(DialogRef dialog, int32_t item) {
  if (!CheckItem(dialog, item, "HostRegisterUserItem")) return;
  if (!kymo::InstallTrampoline(dialog, static_cast<int16_t>(item), "HostRegisterUserItem")) return;
  kymo::Dialogs().SetItemProc(dialog, static_cast<int16_t>(item), nullptr);
}

extern "C" void KymoHostShowDialog(DialogRef dialog) {
  if (!kymo::IsLiveDialog(dialog)) {
    kymo::TheHost().ReportProblem("HostShowDialog: not a dialog");
    return;
  }
  WindowRef w = GetDialogWindow(dialog);
  ShowWindow(w);
  SelectWindow(w);
}

extern "C" void KymoHostHideDialog(DialogRef dialog) {
  if (!kymo::IsLiveDialog(dialog)) {
    kymo::TheHost().ReportProblem("HostHideDialog: not a dialog");
    return;
  }
  HideWindow(GetDialogWindow(dialog));
}

// Active or inactive (greyed, ignoring clicks), redrawn at once in its window.
extern "C" void KymoHostSetControlActive(ControlRef control, uint32_t active) {
  if (!control) {
    kymo::TheHost().ReportProblem("HostSetControlActive: no control");
    return;
  }
  WindowRef owner = GetControlOwner(control);
  if (!kymo::IsLiveWindow(owner)) {
    kymo::TheHost().ReportProblem("HostSetControlActive: the control has no window");
    return;
  }
  if (active)
    ActivateControl(control);
  else
    DeactivateControl(control);
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPortWindowPort(owner);
  Draw1Control(control);
  SetPort(saved);
}
