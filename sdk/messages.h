// Message codes of the single plug-in entry point Main1.
#pragma once
#include <cstdint>

namespace sdk {

enum Message : int16_t {
  kMsgSetExtensionId = 0,
  kMsgGetInterfaceVersion = 1,
  kMsgQuery2 = 2,
  kMsgHook3 = 3,
  kMsgRegisterFlippers = 4,
  kMsgQuery5 = 5,
  kMsgOpenWindow = 6,
  kMsgCloseWindow = 7,
  kMsgExecuteCommand = 8,
  kMsgNotify = 9,
  kMsgOwnsWindow = 10,
  kMsgUpdateWindow = 11,
  kMsgGrow = 12,
  kMsgZoom = 13,
  kMsgContentClick = 14,
  kMsgAdjustCursor = 15,
  kMsgActivate = 16,
  kMsgDialogItem = 17,
  kMsgIdle = 18,
  kMsgPrepareMenus = 19,
  kMsgKey = 20,
  kMsgDrawDialogItem = 21,
};

constexpr int kMessageCount = 22;
constexpr int32_t kInterfaceVersion = 0x10002;

// Notification codes carried by kMsgNotify.
enum Notification : int16_t {
  kNoteDataChanged = 0,
  kNoteSnapshot = 100,
  kNoteCopyPicture = 103,
  kNoteSaving = 200,
  kNoteSavingAs = 202,
  kNoteOpened = 203,
  kNoteReverted = 207,
  kNoteRedrawTraces = 400,
  kNoteChannelName = 402,
  kNoteRedraw = 403,
  kNoteWindowMoved = 600,
  kNoteWindowClosed = 601,
};

// HostGetValue selectors.
enum ValueSelector : int32_t {
  kValueShowOnFirstActivate = 100,
  kValueModalFilter = 205,
  kValueChannelCount = 1539,
};

}  // namespace sdk

// The entry point the host resolves with dlsym.
typedef int32_t (*Main1Proc)(int16_t message, void* block, struct HostTable* table);
