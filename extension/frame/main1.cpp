// The bundle's one entry point and the mapping of message codes onto the
// extension's operations.
#include <sdk/blocks.h>

#include "frame/dispatch.h"
#include "frame/host_services.h"
#include "frame/verimo_extension.h"
#include "text/strings.h"

namespace {

using Local = LocalDataType**;

// Views the untyped block as the layout that belongs to the message code. Nothing checks the
// match, so each case must name the right block type; cases that hand out writable fields cast for
// themselves.
template <typename Block>
const Block& As(void* block) {
  return *static_cast<const Block*>(block);
}

// The window state travels in the blocks as a plain Handle. A null one passes through unchanged,
// and the operations take it as "do nothing".
inline Local LocalOf(Handle h) { return reinterpret_cast<Local>(h); }

// Codes 0 to 4.
int32_t FirstStage(ExtensionObject& extension, int16_t message, void* block) {
  // Codes from 5 up fall to the default, and that 0 becomes the starting result of SecondStage.
  switch (message) {
    case sdk::kMsgSetExtensionId:
      extension.extensionId = As<sdk::Block0>(block).extensionId;
      return 0;
    case sdk::kMsgGetInterfaceVersion:
      return extension.GetInterfaceVersion();
    case sdk::kMsgQuery2:
      // Boolean answers are turned into exactly 1 or 0 for the 32-bit reply.
      return extension.Message2Query() ? 1 : 0;
    case sdk::kMsgHook3:
      extension.Message3Hook();
      return 0;
    case sdk::kMsgRegisterFlippers:
      extension.RegisterFlippers();
      return 0;
    default:
      return 0;
  }
}

// Codes 5 to 21: unpack the block and call the operation.
int32_t SecondStage(ExtensionObject& extension, int16_t message, void* block, int32_t result) {
  // Operations without an answer return the incoming result, which is the 0 from FirstStage.
  switch (message) {
    case sdk::kMsgQuery5:
      return extension.Message5Query();
    case sdk::kMsgOpenWindow:
      // The new window's state handle is itself the answer, carried as a 32-bit integer; a null
      // handle becomes 0.
      return static_cast<int32_t>(reinterpret_cast<uintptr_t>(extension.OpenWindow()));
    case sdk::kMsgCloseWindow:
      extension.CloseWindow(LocalOf(As<sdk::BlockHandle>(block).local));
      return result;
    case sdk::kMsgExecuteCommand: {
      const auto& b = As<sdk::Block8>(block);
      extension.ExecuteCommand(b.command, LocalOf(b.local));
      return result;
    }
    case sdk::kMsgNotify: {
      const auto& b = As<sdk::Block9>(block);
      // The operation takes the extra 16-bit value before the 32-bit value.
      extension.Notify(b.code, b.extra, b.value, LocalOf(b.local));
      return result;
    }
    case sdk::kMsgOwnsWindow: {
      const auto& b = As<sdk::BlockWindow>(block);
      // A false answer falls back to result, so the host reads 0.
      return extension.OwnsWindow(b.window, LocalOf(b.local)) ? 1 : result;
    }
    case sdk::kMsgUpdateWindow: {
      const auto& b = As<sdk::BlockWindow>(block);
      extension.UpdateWindow(b.window, LocalOf(b.local));
      return result;
    }
    case sdk::kMsgGrow: {
      const auto& b = As<sdk::Block12>(block);
      extension.HandleGrow(b.window, b.start, LocalOf(b.local));
      return result;
    }
    case sdk::kMsgZoom: {
      const auto& b = As<sdk::Block13>(block);
      extension.HandleZoom(b.window, b.zoomIn, LocalOf(b.local));
      return result;
    }
    case sdk::kMsgContentClick: {
      auto& b = *static_cast<sdk::Block14*>(block);
      extension.HandleContentClick(b.window, b.part, b.control, b.where, b.rest, LocalOf(b.local));
      return result;
    }
    case sdk::kMsgAdjustCursor: {
      // Not const: AdjustCursor receives the address of the block's own cursor field, so a value
      // it stores is left in the block for the host.
      auto& b = *static_cast<sdk::Block15*>(block);
      extension.AdjustCursor(b.window, b.where, &b.cursor, LocalOf(b.local));
      return result;
    }
    case sdk::kMsgActivate: {
      const auto& b = As<sdk::Block16>(block);
      extension.HandleActivate(b.window, b.activating, LocalOf(b.local));
      return result;
    }
    case sdk::kMsgDialogItem: {
      const auto& b = As<sdk::BlockDialogItem>(block);
      extension.HandleDialogItem(b.dialog, b.item, LocalOf(b.local));
      return result;
    }
    case sdk::kMsgIdle: {
      const auto& b = As<sdk::Block18>(block);
      extension.Idle(b.flag, LocalOf(b.local));
      return result;
    }
    case sdk::kMsgPrepareMenus: {
      const auto& b = As<sdk::Block19>(block);
      // The block holds the menu record as an untyped pointer; the operation gets the pointer
      // itself, so changes to the items are made in place.
      extension.PrepareMenus(b.window, b.ignored, static_cast<sdk::MenuItemRecord*>(b.menuRecord), LocalOf(b.local));
      return result;
    }
    case sdk::kMsgKey: {
      // The key operation answers twice: through eventKind, written straight into the block, and
      // through the returned 1 when it handled the key.
      auto& b = *static_cast<sdk::Block20*>(block);
      return extension.HandleKey(b.ignored, b.charCode, b.commandKey, &b.eventKind, LocalOf(b.local)) ? 1 : result;
    }
    case sdk::kMsgDrawDialogItem: {
      const auto& b = As<sdk::BlockDialogItem>(block);
      extension.DrawDialogItem(b.dialog, b.item, LocalOf(b.local));
      return result;
    }
    default:
      return result;
  }
}

}  // namespace

// Both stages run under one guard, so no exception from an operation reaches the host. The update
// message, 11, gets 0 from FirstStage, passes the range test and ends in UpdateWindow.
int32_t DispatchMessage(ExtensionObject& extension, int16_t message, void* block, HostTable* table) {
  try {
    gHostTable = table;  // before anything else, for every code
    int32_t result = FirstStage(extension, message, block);
    // Codes below this range keep the answer of FirstStage; unknown codes above it return 0
    // without their block being read.
    if (message >= sdk::kMsgQuery5 && message <= sdk::kMsgDrawDialogItem)
      result = SecondStage(extension, message, block, result);
    return result;
  } catch (...) {
    // The only place exceptions are caught. A failure while alerting is
    // left to the host.
    HostShowAlert(ResourceListString(kExceptionStringList, kExceptionStringItem));
    // After a failure the host gets the same 0 as for false or for a window that did not open.
    return 0;
  }
}

// C linkage and default visibility keep the symbol exported under its plain name. The same
// gExtension object serves each call; what belongs to one window lives in its state handle.
extern "C" __attribute__((visibility("default"))) int32_t Main1(int16_t message, void* block, HostTable* table) {
  return DispatchMessage(gExtension, message, block, table);
}
