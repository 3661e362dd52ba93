// Host notifications (message 9): data changed, the snapshot item, saving and
// opening the document, redraws, channel names, and the user moving or closing the
// window, which become recorded commands.
#include <sdk/messages.h>
#include <toolbox/Menus.h>
#include <toolbox/Windows.h>

#include "commands/commands.h"
#include "data/extract.h"
#include "display/display.h"
#include "frame/host_services.h"
#include "frame/verimo_extension.h"
#include "text/strings.h"
#include "window/window.h"

namespace {

constexpr int16_t kSnapshotTitleItem = 4;  // of the UI strings; the host's text follows it

// Code 100: the routines render a copy of the record, so that the frame they store never
// touches the window's own geometry.
void MakeSnapshotItem(LocalDataType** local) {
  Handle copy = reinterpret_cast<Handle>(local);
  if (HostDuplicateHandle(&copy) != 0 || !copy) return;

  const Str255Value prefix = ListString((*local)->uiStrings, kSnapshotTitleItem);
  const Str255Value hostText = HostText(1);
  Str255Value title;
  ConcatStrings(sizeof title.text, title.text, prefix, hostText);

  // The routines reach the copy through a variable holding its data pointer, which
  // stays valid only while the copy does not move: keep it locked until it goes.
  HostLockHandle(copy);
  Ptr data = *copy;
  HostObject item = HostNewSnapshotItem(&data, DrawSnapshot);
  if (item) {
    HostSetSnapshotPictureProc(item, MakeSnapshotPicture);
    HostFinishSnapshotItem(item, 1, 1, title);
  }
  HostUnlockHandle(copy);
  HostDisposeHandle(copy);
}

void InvalidatePlot(LocalDataType** local) {
  WindowRef window = (*local)->window;
  const Rect plot = (*local)->plotRect;
  if (window) InvalWindowRect(window, &plot);
}

// Code 402: item c + 1 of the channel menu names channel c; item 1 keeps its text.
void RenameChannels(int32_t channel, LocalDataType** local) {
  if (!(*local)->channelMenu) return;
  auto rename = [local](int32_t c) {
    Str255 name;
    name[0] = 0;
    HostGetChannelName(c, name);
    if (MenuRef menu = (*local)->channelMenu) SetMenuItemText(menu, MenuItemIndex(c + 1), name);
  };
  if (channel != 0) {
    rename(channel);
    return;
  }
  for (int32_t c = 1; c <= (*local)->channelCount; ++c) rename(c);
}

WindowRef AsWindow(int32_t value) { return reinterpret_cast<WindowRef>(static_cast<uintptr_t>(uint32_t(value))); }

// Codes 600 and 601: the window already is where the user put it (or hidden by the
// host); while the command is issued its execution must not move it a second time.
void WindowMoved(int32_t value, LocalDataType** local) {
  WindowRef window = (*local)->window;
  if (!window || AsWindow(value) != window) return;
  const Rect r = GetGlobalContentRect(window);
  (*local)->applyMoves = false;
  IssueCommandPair(gExtension, kCommandMoveWindow, 0, r.left, r.top);
  (*local)->applyMoves = true;
}

void WindowClosed(int32_t value, LocalDataType** local) {
  WindowRef window = (*local)->window;
  if (!window || AsWindow(value) != window) return;
  (*local)->applyMoves = false;
  IssueCommandFlag(gExtension, kCommandShowHideWindow, 0, false);
  (*local)->applyMoves = true;
}

}  // namespace

void VerimoExtension::Notify(int16_t code, int16_t extra, int32_t value, LocalDataType** local) {
  (void)extra;
  if (!local) return;
  switch (code) {
    case sdk::kNoteDataChanged:
      if ((*local)->applyMoves) InvalidateLeadData(true, true, local);
      break;
    case sdk::kNoteSnapshot:
      MakeSnapshotItem(local);
      break;
    case sdk::kNoteSaving:
    case sdk::kNoteSavingAs:
      StoreSettings(local, *this);
      break;
    case sdk::kNoteOpened:
    case sdk::kNoteReverted:
      LoadSettings(local, *this);
      break;
    case sdk::kNoteRedrawTraces:
      if ((*local)->dataStatus == kDataValid && ((*local)->spareMode != 0 || (*local)->showTraces))
        InvalidatePlot(local);
      break;
    case sdk::kNoteChannelName:
      RenameChannels(value, local);
      break;
    case sdk::kNoteRedraw:
      if ((*local)->dataStatus == kDataValid) InvalidatePlot(local);
      break;
    case sdk::kNoteWindowMoved:
      WindowMoved(value, local);
      break;
    case sdk::kNoteWindowClosed:
      WindowClosed(value, local);
      break;
    default:
      break;  // 103 (copy as picture) is not handled yet; other codes are not ours
  }
}
