// The host's window-level messages: which windows are ours (10), the grow box
// (12), the zoom box (13), activation (16) and menu preparation (19). Grow
// and zoom only issue commands: their execution sizes the window, and the
// size change comes back through the bounds-changed handler and the layout.
#include <sdk/messages.h>
#include <toolbox/Controls.h>
#include <toolbox/Dialogs.h>
#include <toolbox/Windows.h>

#include "commands/commands.h"
#include "display/buttons.h"
#include "frame/host_services.h"
#include "frame/verimo_extension.h"
#include "text/strings.h"
#include "window/window.h"

namespace {
// Items of the window's strings the host shows as its two menu entries.
constexpr int16_t kMenuEntryCopyPicture = 5;
constexpr int16_t kMenuEntrySnapshot = 6;
}  // namespace

Boolean VerimoExtension::OwnsWindow(WindowRef window, LocalDataType** local) {
  if (!local || !window) return false;
  if (window == (*local)->window) return true;
  DialogRef dialog = (*local)->settingsDialog;
  return dialog && window == GetDialogWindow(dialog);
}

void VerimoExtension::HandleGrow(WindowRef window, Point start, LocalDataType** local) {
  if (!local) return;
  Rect limits;
  SetRect(&limits, kMinContentWidth, kMinContentHeight, kMaxContentSize, kMaxContentSize);
  const int32_t size = GrowWindow(window, start, &limits);
  if (size == 0) return;  // released where it started
  const int16_t width = static_cast<int16_t>(size & 0xFFFF);
  const int16_t height = static_cast<int16_t>((size >> 16) & 0xFFFF);
  IssueCommandPair(*this, kCommandResizeWindow, 0, width, height);
}

void VerimoExtension::HandleZoom(WindowRef /*window*/, Boolean zoomIn, LocalDataType** local) {
  if (!local) return;
  IssueCommandFlag(*this, kCommandZoomWindow, 0, zoomIn);
}

void VerimoExtension::HandleActivate(WindowRef window, Boolean activating, LocalDataType** local) {
  if (!local || !window || window != (*local)->window) return;
  DrawWindowButtons(window, activating, local, *this);
  // The first activation shows the window through a recorded command, if the host asks for that.
  if (activating && !(*local)->windowActive && HostGetValue(sdk::kValueShowOnFirstActivate) != 0)
    IssueCommandFlag(*this, kCommandShowHideWindow, 0, true);
  (*local)->windowActive = activating;
  HostNoteWindowActivation(window, activating);
  DrawControls(window);
}

void VerimoExtension::PrepareMenus(WindowRef window, int16_t /*ignored*/, sdk::MenuItemRecord* items,
                                   LocalDataType** local) {
  if (!local) return;
  if (window && window == (*local)->window && items) {
    const Boolean enabled = (*local)->dataStatus == kDataValid;
    Str255Value copyPicture = ListString((*local)->uiStrings, kMenuEntryCopyPicture);
    Str255Value snapshot = ListString((*local)->uiStrings, kMenuEntrySnapshot);
    items->enabled1 = enabled;
    CopyString(items->text1, copyPicture);
    items->enabled2 = enabled;
    CopyString(items->text2, snapshot);
  }
  WindowRef ours = (*local)->window;
  HostSetMenuCommandFront((*local)->hostWindowEntry, ours && FrontNonFloatingWindow() == ours);
}
