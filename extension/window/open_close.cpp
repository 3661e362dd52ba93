// Opening the analysis window (message 6) and closing it (message 7).
#include <cstring>
#include <initializer_list>
#include <sdk/messages.h>
#include <toolbox/CarbonEvents.h>
#include <toolbox/Controls.h>
#include <toolbox/Dialogs.h>
#include <toolbox/Menus.h>
#include <toolbox/Resources.h>
#include <toolbox/Windows.h>

#include "analysis/leads.h"
#include "display/display.h"
#include "frame/host_services.h"
#include "frame/verimo_extension.h"
#include "text/strings.h"
#include "window/sync_controls.h"
#include "window/window.h"

namespace {

constexpr ResType kStringListType = FOUR_CC('S', 'T', 'R', '#');
constexpr ResType kLeadTableType = FOUR_CC('c', 'T', 'a', 'b');
constexpr int32_t kLeadTableBytes = kLeadCoefficientCount * 4;  // 864
constexpr int32_t kNoKey = 32;  // the menu entry has no command key

// Created by the first open and kept for the life of the bundle.
EventHandlerUPP gBoundsChangedUPP = nullptr;

// Classic menus are their resource's handle and are detached from the file;
// ours are made apart from it, so detaching only tells the Resource Manager
// that the menu is the caller's.
void DetachMenu(MenuRef menu) { DetachResource(reinterpret_cast<Handle>(menu)); }

}  // namespace

// Overwrites fields without releasing anything. The lead handles and the saved clip are simply
// cleared, so the record must not own any when this runs; OpenWindow calls it on a record that was
// zeroed beforehand.
void ApplyWindowDefaults(LocalDataType& d) {
  d.playing = false;
  d.playPosition = 0.0;
  d.currentAxis = 0.0;
  d.currentIndex = 0;
  // No samples have been extracted yet, which agrees with the zero sample count and the null lead
  // arrays.
  d.dataStatus = kDataStale;
  d.sampleCount = 0;
  for (Handle& lead : d.leadSamples) lead = nullptr;
  d.meanAxis = 0.0;
  d.loopMarker = Point{0, 0};
  d.settingsDirty = false;
  // The array index is the lead number less one: leads 1 and 2 read channels 1 and 2, and the
  // other four get 0. The primary and secondary leads set below are those same two.
  const int16_t channels[kLeadCount] = {1, 2, 0, 0, 0, 0};
  for (int i = 0; i < kLeadCount; ++i) d.leadChannel[i] = channels[i];
  d.primaryLead = 1;
  d.secondaryLead = 2;
  d.removeOffset = true;
  d.loopPlayback = false;
  d.showLoopArrows = true;
  d.spareOption = false;
  d.showVectorLine = true;
  d.showMeanVector = true;
  d.showTraces = false;
  d.showTraceValues = true;
  d.showTraceScale = true;
  d.loopStyle = 2;
  d.spareMode = 0;
  d.zoom = 2;
  d.playbackSpeed = 1;
  d.pictureScale = 1;
  std::memset(&d.readoutArea, 0, sizeof d.readoutArea);
  d.windowActive = false;
  d.applyMoves = true;
}

// Returns the handle of a filled record, or null on failure. The three string lists, the window
// and the dialog are required; the menus, controls and coefficient table are optional, and a
// missing one leaves its field null or zero.
LocalDataType** VerimoExtension::OpenWindow() {
  Handle h = HostNewHandle(static_cast<int32_t>(sizeof(LocalDataType)));
  if (!h) {
    HostShowAlert(PascalString("Verimo: Out of memory"));
    return nullptr;
  }
  auto** local = reinterpret_cast<LocalDataType**>(h);
  // CloseWindow tests fields for null to learn what to release, so clearing first is what lets it
  // take a half-built record.
  std::memset(*local, 0, sizeof(LocalDataType));
  // Locked while it is filled, so the record stays put across the host calls below.
  HostLockHandle(h);
  // This reference points into the relocatable block and holds only while the handle is locked.
  LocalDataType& d = **local;

  d.uiStrings = LoadDetachedResource(kStringListType, kUIStringsId);
  d.messageStrings = LoadDetachedResource(kStringListType, kMessageStringsId);
  d.labelStrings = LoadDetachedResource(kStringListType, kLabelStringsId);
  d.window = GetNewCWindow(kAnalysisWindowId, nullptr, kFirstWindowOfClass);
  d.settingsDialog = NewHostDialog(kSettingsDialogId);
  if (!d.uiStrings || !d.messageStrings || !d.labelStrings || !d.window || !d.settingsDialog) {
    CloseWindow(local);  // releases whatever was made
    return nullptr;
  }

  RegisterWindowWithHost(d.window, kAnalysisWindowId, 0, kHostKindAnalysisWindow);
  SetMinimumContentSize(d.window, kMinContentWidth, kMinContentHeight);
  // Done before the bounds handler is installed, so this resize does not run the layout on a
  // record that is still being filled.
  EnsureMinimumContentSize(d.window);

  if (!gBoundsChangedUPP) gBoundsChangedUPP = NewEventHandlerUPP(BoundsChangedHandler);
  const EventTypeSpec boundsChanged = {kEventClassWindow, kEventWindowBoundsChanged};
  // The handler receives the handle, not the record's address, and dereferences it on each event,
  // so it keeps working when the block moves after the unlock.
  if (InstallEventHandler(GetWindowEventTarget(d.window), gBoundsChangedUPP, 1, &boundsChanged, local, nullptr) ==
      noErr) {
    RegisterWindowWithHost(GetDialogWindow(d.settingsDialog), kSettingsDialogId, 0, kHostKindDialogWindow);
  }

  ControlRef root = nullptr;
  // The root must exist before the window's other controls are created; the button and scroll bar
  // made below are then embedded in it.
  CreateRootControl(d.window, &root);

  ReapplyWindowPosition(d.window);
  HostAdoptWindow(d.window);

  HideDialogItem(d.settingsDialog, kItemSpareOption);
  HostRegisterUserItem(d.settingsDialog, kItemRuleDisplay);
  HostRegisterUserItem(d.settingsDialog, kItemRulePlayback);
  HostRegisterUserItem(d.settingsDialog, kItemPlayingTime);

  Str255Value menuTitle = ListString(d.uiStrings, 1);
  d.hostWindowEntry =
      HostAddMenuCommand(menuTitle, kNoKey, static_cast<uint16_t>(CommandSelector(kCommandMenuShowWindow)));

  d.channelMenu = GetMenu(kChannelMenuId);
  if (d.channelMenu) {
    DetachMenu(d.channelMenu);
    HostFillChannelMenu(d.channelMenu, 2, false, nullptr);
    // This puts the menu among the submenus of the menu list rather than in the menu bar, so
    // CloseWindow has to delete it from the list before disposing of it. The loop style menu is
    // not inserted here and is only disposed of.
    InsertMenu(d.channelMenu, kInsertHierarchicalMenu);
  }
  d.loopStyleMenu = GetMenu(kLoopStyleMenuId);
  if (d.loopStyleMenu) DetachMenu(d.loopStyleMenu);

  d.settingsButton = GetNewControl(kSettingsButtonId, d.window);
  if (d.settingsButton) HostSetControlActive(d.settingsButton, true);

  d.channelCount = static_cast<int16_t>(HostGetValue(sdk::kValueChannelCount));

  // The table is copied into the record and its handle stays with the Resource Manager, unlike the
  // detached string lists. A missing table raises no alert and leaves the coefficients zero.
  if (Handle table = Get1Resource(kLeadTableType, kLeadTableId)) {
    // A shorter table fills only its own length; the rest stays cleared.
    int32_t size = HostGetHandleSize(table);
    // A table of 1000 bytes is cut to 864, the size of the array; one of 400 bytes fills the first
    // 100 groups of four.
    if (size > kLeadTableBytes) size = kLeadTableBytes;
    if (size > 0 && *table) std::memcpy(d.leadCoefficients, *table, static_cast<size_t>(size));
  }

  d.scrollBar = GetNewControl(kScrollBarId, d.window);
  if (d.scrollBar) {
    SetControlReference(d.scrollBar, static_cast<int32_t>(reinterpret_cast<uintptr_t>(local)));
    HostSetControlActive(d.scrollBar, true);
  }

  ApplyWindowDefaults(d);
  // Layout waits until the button and scroll bar exist, since it positions both, and until the
  // defaults are set, since it ends by calling SyncControls on the record.
  LayoutWindow(local);
  // From here the block may move, so d must not be used any more; the caller gets the handle.
  HostUnlockHandle(h);
  return local;
}

// Also serves as the cleanup path of a failed OpenWindow, so fields may still be null. Each
// released field is set to null at once, so that code reached during a later release does not find
// a stale handle.
void VerimoExtension::CloseWindow(LocalDataType** local) {
  if (!local) return;
  // Each release is a host or toolbox call: the record is read again after it.
  for (int lead = 1; lead <= kLeadCount; ++lead) ReleaseLeadArray(local, lead);
  // Walks the three lists through member pointers, so that each access goes through the handle
  // afresh instead of keeping an address inside the block.
  for (Handle LocalDataType::*list : {&LocalDataType::uiStrings, &LocalDataType::messageStrings,
                                      &LocalDataType::labelStrings}) {
    if (Handle h = (*local)->*list) {
      HostDisposeHandle(h);
      (*local)->*list = nullptr;
    }
  }
  if (WindowRef window = (*local)->window) {
    // The button and scroll bar go with the window, so their fields are cleared below without a
    // disposal of their own.
    DisposeWindow(window);  // with its controls and the handler installed on it
    (*local)->window = nullptr;
    (*local)->settingsButton = nullptr;
    (*local)->scrollBar = nullptr;
  }
  if (DialogRef dialog = (*local)->settingsDialog) {
    DisposeDialog(dialog);
    (*local)->settingsDialog = nullptr;
  }
  if (MenuRef menu = (*local)->channelMenu) {
    // The menu list must let go of the menu while its ID can still be read, that is, before
    // DisposeMenu.
    DeleteMenu(GetMenuID(menu));
    DisposeMenu(menu);
    (*local)->channelMenu = nullptr;
  }
  if (MenuRef menu = (*local)->loopStyleMenu) {
    DisposeMenu(menu);
    (*local)->loopStyleMenu = nullptr;
  }
  ReleaseTextArea(&(*local)->readoutArea);
  // Has to come last, because the steps above read the record; afterwards the caller's handle is
  // dead.
  HostDisposeHandle(reinterpret_cast<Handle>(local));
}
