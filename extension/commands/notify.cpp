// Host notifications (message 9). The snapshot item (code 100): the host gets a
// titled item whose drawing and picture routines render a copy of the window's
// record, so that the geometry they leave behind never touches the window's own.
#include <sdk/messages.h>

#include "display/display.h"
#include "frame/host_services.h"
#include "frame/verimo_extension.h"
#include "text/strings.h"

namespace {

constexpr int16_t kSnapshotTitleItem = 4;  // of the UI strings; the host's text follows it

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

}  // namespace

void VerimoExtension::Notify(int16_t code, int16_t extra, int32_t value, LocalDataType** local) {
  (void)extra;
  (void)value;
  if (!local) return;
  switch (code) {
    case sdk::kNoteSnapshot:
      MakeSnapshotItem(local);
      break;
    default:
      break;
  }
}
