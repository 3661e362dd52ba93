// The two base classes the host's messages are dispatched on. The virtual
// operations keep a fixed order (it is the virtual table's order); each
// has the default the host relies on when a subclass does not override it.
#pragma once
#include <cstdint>
#include <sdk/blocks.h>
#include <sdk/host_table.h>
#include <sdk/messages.h>
#include <sdk/records.h>
#include <toolbox/MacTypes.h>

// Operations that do not concern a window. No data besides the vtable.
class KymoExtensionBase {
 public:
  // Byte order of a command's stored parameter data; 0 = done.
  virtual int32_t SettingsFlipper(void* /*data*/, uint32_t /*size*/, Boolean /*dataIsNative*/) { return 0; }
  virtual Boolean Message2Query() { return true; }
  virtual void RegisterFlippers() {}
  virtual int32_t Message5Query() { return 0; }
  virtual void Message3Hook() {}
  virtual int32_t GetInterfaceVersion() { return sdk::kInterfaceVersion; }

 protected:
  constexpr KymoExtensionBase() = default;
  // The one object is static and never destroyed through a base pointer.
  ~KymoExtensionBase() = default;
};

// Operations on an open window: H is the window's state handle, always the
// last argument. A NULL handle means "do nothing" (0 / false).
template <typename H>
class GeneralExtensionBase : public KymoExtensionBase {
 public:
  virtual H OpenWindow() { return nullptr; }
  virtual void CloseWindow(H /*local*/) {}
  virtual void ExecuteCommand(CommandRecord* /*command*/, H /*local*/) {}
  virtual void Notify(int16_t /*code*/, int16_t /*extra*/, int32_t /*value*/, H /*local*/) {}
  virtual Boolean OwnsWindow(WindowRef /*window*/, H /*local*/) { return false; }
  virtual void UpdateWindow(WindowRef /*window*/, H /*local*/) {}
  virtual void HandleGrow(WindowRef /*window*/, Point /*start*/, H /*local*/) {}
  virtual void HandleZoom(WindowRef /*window*/, Boolean /*zoomIn*/, H /*local*/) {}
  virtual void HandleContentClick(WindowRef /*window*/, int16_t /*part*/, ControlRef /*control*/, Point /*where*/,
                                  void* /*rest*/, H /*local*/) {}
  virtual void AdjustCursor(WindowRef /*window*/, Point /*where*/, int16_t* /*cursor*/, H /*local*/) {}
  virtual void HandleActivate(WindowRef /*window*/, Boolean /*activating*/, H /*local*/) {}
  virtual void Idle(Boolean /*flag*/, H /*local*/) {}
  virtual void PrepareMenus(WindowRef /*window*/, int16_t /*ignored*/, sdk::MenuItemRecord* /*items*/, H /*local*/) {}
  virtual Boolean HandleKey(int32_t /*ignored*/, int8_t /*charCode*/, Boolean /*commandKey*/, int16_t* /*eventKind*/,
                            H /*local*/) {
    return false;
  }
  virtual void HandleDialogItem(DialogRef /*dialog*/, int16_t /*item*/, H /*local*/) {}
  virtual void DrawDialogItem(DialogRef /*dialog*/, int16_t /*item*/, H /*local*/) {}

  // Assigned by the host with message 0; every call that tells the host
  // which extension is asking passes it.
  int16_t extensionId = 0;

  // Brackets loads from our own resource file outside OpenWindow.
  void BeginExtensionResources();
  void EndExtensionResources();
  // The host's selector for one of our numbered commands.
  int16_t CommandSelector(int16_t commandNumber);
  void RegisterFlipper(int16_t commandNumber, PayloadFlipperProc callback);
  // 'ExtS' resources by name in the current resource file, native order.
  Handle GetNamedSettings(ConstStr255Param name);
  OSErr PutNamedSettings(ConstStr255Param name, Handle data);
  void RegisterWindowWithHost(WindowRef window, int16_t resourceId, int16_t value, int32_t kind);
  void RegisterDialogWithHost(DialogRef dialog, int16_t resourceId, int16_t value);
  DialogRef NewHostDialog(int16_t resourceId);

 protected:
  constexpr GeneralExtensionBase() = default;
  ~GeneralExtensionBase() = default;
};

struct LocalDataType;
extern template class GeneralExtensionBase<LocalDataType**>;
using ExtensionObject = GeneralExtensionBase<LocalDataType**>;
