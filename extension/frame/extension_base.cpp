// The base-class helpers through which every subsystem talks to the host
// about resources, commands, stored settings and windows.
#include "frame/extension_base.h"

#include <toolbox/Dialogs.h>
#include <toolbox/Resources.h>

#include "frame/host_services.h"
#include "window/local_data.h"

namespace {
constexpr ResType kSettingsType = FOUR_CC('E', 'x', 't', 'S');
constexpr OSType kWindowType = FOUR_CC('W', 'I', 'N', 'D');
constexpr OSType kDialogType = FOUR_CC('D', 'L', 'O', 'G');
constexpr int32_t kDialogKind = 8;

}  // namespace

namespace {
WindowRef WindowOfDialog(DialogRef dialog) { return GetDialogWindow(dialog); }
}  // namespace

template <typename H>
void GeneralExtensionBase<H>::BeginExtensionResources() {
  HostBeginResourceAccess(extensionId);
}

template <typename H>
void GeneralExtensionBase<H>::EndExtensionResources() {
  HostEndResourceAccess(extensionId);
}

template <typename H>
int16_t GeneralExtensionBase<H>::CommandSelector(int16_t commandNumber) {
  // The command number travels as an unsigned 16-bit value; the answer is
  // the host's 16-bit selector.
  return static_cast<int16_t>(HostGetCommandSelector(static_cast<uint16_t>(commandNumber), extensionId));
}

template <typename H>
void GeneralExtensionBase<H>::RegisterFlipper(int16_t commandNumber, PayloadFlipperProc callback) {
  // Selectors are zero-extended on their way to the host.
  HostRegisterPayloadFlipper(static_cast<uint16_t>(CommandSelector(commandNumber)), callback);
}

template <typename H>
Handle GeneralExtensionBase<H>::GetNamedSettings(ConstStr255Param name) {
  Handle resource = Get1NamedResource(kSettingsType, name);
  if (resource) {
    // The size query may move memory: dereference only after it.
    uint32_t size = static_cast<uint32_t>(HostGetHandleSize(resource));
    SettingsFlipper(*resource, size, false);  // callers check the size themselves
  }
  return resource;
}

template <typename H>
OSErr GeneralExtensionBase<H>::PutNamedSettings(ConstStr255Param name, Handle data) {
  OSErr error = noErr;
  // The copy is made before the old record goes: without memory for it, the document
  // keeps the settings it had instead of losing both.
  Handle copy = nullptr;
  if (data) {
    copy = data;
    const OSErr copyError = static_cast<OSErr>(HostDuplicateHandle(&copy));
    if (copyError != noErr) return copyError;
    if (!copy || copy == data) return memFullErr;  // a host that says yes but copied nothing
  }
  SetResLoad(false);
  // Names match whatever their case, so a damaged document may hold more than one
  // record under the name: a stale one left would be the one found at the next read.
  for (int32_t left = int32_t(Count1Resources(kSettingsType)); left > 0; --left) {
    Handle old = Get1NamedResource(kSettingsType, name);
    if (!old) break;
    RemoveResource(old);
    error = ResError();
    // A handle the file still owns must not be disposed of.
    if (error != noErr) break;
    HostDisposeHandle(old);
  }
  SetResLoad(true);
  if (error != noErr) {
    if (copy) HostDisposeHandle(copy);
    return error;
  }
  if (!copy) return noErr;  // only asked to delete

  uint32_t size = static_cast<uint32_t>(HostGetHandleSize(copy));
  SettingsFlipper(*copy, size, true);
  ResID id = Unique1ID(kSettingsType);
  AddResource(copy, kSettingsType, id, name);
  error = ResError();
  if (error != noErr) {
    HostDisposeHandle(copy);
    return error;
  }
  WriteResource(copy);
  error = ResError();
  // Not written: the copy is still the file's pending data, which the next write of
  // the file stores, so it stays in the file's order.
  if (error != noErr) return error;
  size = static_cast<uint32_t>(HostGetHandleSize(copy));
  SettingsFlipper(*copy, size, false);
  ReleaseResource(copy);
  return error;
}

template <typename H>
void GeneralExtensionBase<H>::RegisterWindowWithHost(WindowRef window, int16_t resourceId, int16_t value,
                                                     int32_t kind) {
  Str255 name;
  name[0] = 0;
  HostGetExtensionName(extensionId, name);
  HostRegisterWindow(window, name, kWindowType, resourceId, value, kind);
}

template <typename H>
void GeneralExtensionBase<H>::RegisterDialogWithHost(DialogRef dialog, int16_t resourceId, int16_t value) {
  Str255 name;
  name[0] = 0;
  HostGetExtensionName(extensionId, name);
  HostRegisterWindow(WindowOfDialog(dialog), name, kDialogType, resourceId, value, kDialogKind);
}

template <typename H>
DialogRef GeneralExtensionBase<H>::NewHostDialog(int16_t resourceId) {
  DialogRef dialog = HostCreateDialog(resourceId);
  if (dialog) RegisterDialogWithHost(dialog, resourceId, 0);
  return dialog;
}

template class GeneralExtensionBase<LocalDataType**>;
