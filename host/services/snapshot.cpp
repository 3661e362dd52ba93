// Snapshot services (161, 640, 642, 643). An item lives from HostNewSnapshotItem
// to HostFinishSnapshotItem; the host calls the item's routines inside the finish,
// which is the only time the extension guarantees their data.
#include "services/snapshot.h"

#include <algorithm>
#include <cstring>

#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>
#include <toolbox/Pictures.h>
#include <toolbox/Quickdraw.h>

#include "core/services.h"

namespace kymo {

namespace {
constexpr size_t kKeptResults = 16;  // a session rarely makes more; the oldest go first
// Caps each side of the frame given to the drawing routine: 4096 x 4096 pixels of 4 bytes already
// make 64 MiB for one kept result.
constexpr int32_t kMaxDrawnSide = 4096;
}

// A scale outside 1 to 8 is refused and the previous one stays. The upper limit also keeps the
// default frame within int16_t: 300 * 8 is 2400.
bool SnapshotRecord::SetScale(int32_t scale) {
  if (scale < 1 || scale > 8) return false;
  scale_ = scale;
  return true;
}

// The item's address serves as the HostObject given to the extension; each item is allocated on
// its own, so the address holds while the list changes.
SnapshotRecord::Item* SnapshotRecord::NewItem(void* data, SnapshotDrawProc draw) {
  auto item = std::make_unique<Item>();
  item->data = data;
  item->draw = draw;
  items_.push_back(std::move(item));
  return items_.back().get();
}

// Compares addresses only and never reads through object, so a foreign pointer simply yields null.
SnapshotRecord::Item* SnapshotRecord::FindItem(HostObject object) {
  for (const auto& item : items_)
    if (item.get() == object) return item.get();
  return nullptr;
}

// The pointer must match a listed destination before its magic is read, so an unknown pointer is
// not dereferenced.
SnapshotRecord::Destination* SnapshotRecord::FindDestination(void* pointer) {
  for (Destination* d : destinations_)
    if (d == pointer && d->magic == Destination{}.magic) return d;
  return nullptr;
}

void SnapshotRecord::Finish(Item* item, int32_t a, int32_t b, const std::string& title) {
  SnapshotResult result;
  result.title = title;
  result.a = a;
  result.b = b;
  result.scale = scale_;
  const Handle data = static_cast<Handle>(item->data);
  // A copy, because the erase below destroys the item and leaves the pointer dangling. Erasing
  // before the routines run also means that a nested finish of the same item finds nothing.
  const Item routines = *item;
  // The item is spent: its data is the extension's only until this call returns.
  items_.erase(std::find_if(items_.begin(), items_.end(), [item](const auto& p) { return p.get() == item; }));

  if (routines.picture) {
    Destination destination;
    destination.result = &result;
    // The destination is a local, listed only while the picture routine runs;
    // HostPutSnapshotPicture finds it here and writes through it into result.
    destinations_.push_back(&destination);
    ++result.pictureCalls;
    // The answer is only recorded: the drawing routine runs even when it is 0.
    result.pictureAnswer = routines.picture(&destination, scale_, data) != 0;
    destinations_.erase(std::find(destinations_.begin(), destinations_.end(), &destination));
  }

  if (routines.draw) {
    // The frame the picture declared; without one, the size the extension suggests
    // for its snapshots (300 x 200 per unit of scale).
    Rect frame = result.pictureFrame;
    // Also taken when the picture declared an empty frame. Scale 2 gives 600 x 400.
    if (EmptyRect(&frame)) SetRect(&frame, 0, 0, int16_t(300 * scale_), int16_t(200 * scale_));
    // A picture of a large window at scale 8 is some 16000 pixels a side: the drawing is
    // asked for its top-left part only, which keeps the host's port within reason.
    if (frame.right - frame.left > kMaxDrawnSide) frame.right = int16_t(frame.left + kMaxDrawnSide);
    // The sum fits int16_t, since it is smaller than the edge it replaces.
    if (frame.bottom - frame.top > kMaxDrawnSide) frame.bottom = int16_t(frame.top + kMaxDrawnSide);
    GrafPtr saved = nullptr;
    GetPort(&saved);
    if (GrafPtr port = TBNewOffscreenPort(&frame)) {
      SetPort(port);
      ++result.drawCalls;
      result.drawAnswer = routines.draw(&frame, 0, scale_, data);
      int32_t width = 0, height = 0, row = 0;
      const uint32_t* pixels = TBGetPortPixels(port, &width, &height, &row);
      result.drawnFrame = frame;
      result.drawnPixels.resize(size_t(width) * size_t(height));
      for (int32_t y = 0; y < height; ++y)
        std::memcpy(&result.drawnPixels[size_t(y) * size_t(width)], pixels + size_t(y) * size_t(row),
                    size_t(width) * sizeof(uint32_t));
      // Restored before the disposal, so the current port is never one already disposed of.
      SetPort(saved);
      TBDisposeOffscreenPort(port);
    } else {
      TheHost().ReportProblem("HostFinishSnapshotItem: no offscreen port for the snapshot's frame");
    }
  }

  // Kept even if a routine answered 0 or no port could be had; drawnPixels is then empty in the
  // latter case.
  results_.push_back(std::move(result));
  if (results_.size() > kKeptResults) results_.erase(results_.begin());
}

// The caller owns the new handle. Null means no bytes or a failed allocation.
PicHandle NewPictureFromBytes(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return nullptr;
  Handle h = NewHandle(Size(bytes.size()));
  if (!h) return nullptr;
  std::memcpy(*h, bytes.data(), bytes.size());
  return reinterpret_cast<PicHandle>(h);
}

}  // namespace kymo

using kymo::SnapshotRecord;

extern "C" HostObject KymoHostNewSnapshotItem(void* data, SnapshotDrawProc draw) {
  kymo::Host& host = kymo::TheHost();
  if (!data || !draw) {
    host.ReportProblem("HostNewSnapshotItem: no data or no drawing routine");
    return nullptr;
  }
  return host.Component<SnapshotRecord>().NewItem(data, draw);
}

// Optional step between creating and finishing the item; a null proc makes the finish skip the
// picture.
extern "C" void KymoHostSetSnapshotPictureProc(HostObject item, SnapshotPictureProc proc) {
  kymo::Host& host = kymo::TheHost();
  SnapshotRecord::Item* it = host.Component<SnapshotRecord>().FindItem(item);
  if (!it) {
    host.ReportProblem("HostSetSnapshotPictureProc: not a snapshot item in progress");
    return;
  }
  it->picture = proc;
}

extern "C" void KymoHostFinishSnapshotItem(HostObject item, int32_t a, int32_t b, ConstStr255Param title) {
  kymo::Host& host = kymo::TheHost();
  SnapshotRecord& record = host.Component<SnapshotRecord>();
  SnapshotRecord::Item* it = record.FindItem(item);
  if (!it) {
    host.ReportProblem("HostFinishSnapshotItem: not a snapshot item in progress");
    return;
  }
  record.Finish(it, a, b, title ? kymo::PascalToUTF8(title) : std::string());
}

extern "C" uint32_t KymoHostPutSnapshotPicture(void* destination, const Rect* frame, PicHandle picture, int32_t width,
                                               int32_t height, uint32_t flag) {
  kymo::Host& host = kymo::TheHost();
  SnapshotRecord::Destination* d = host.Component<SnapshotRecord>().FindDestination(destination);
  if (!d) {
    host.ReportProblem("HostPutSnapshotPicture: not a destination the host handed to a picture routine");
    return false;
  }
  Handle h = reinterpret_cast<Handle>(picture);
  // Validity is tested before *h is read; the last test rejects a handle without a block.
  if (!h || !TBIsValidHandle(h) || !*h) {
    host.ReportProblem("HostPutSnapshotPicture: not a live picture handle");
    return false;
  }
  const Size size = GetHandleSize(h);
  // The bytes are copied and the extension's handle is left alone. A second put in the same
  // routine replaces the first.
  d->result->picture.assign(reinterpret_cast<const uint8_t*>(*h), reinterpret_cast<const uint8_t*>(*h) + size);
  // This frame later sets the size the drawing routine is asked for.
  d->result->pictureFrame = frame ? *frame : TBGetPictureFrame(picture);
  d->result->widthHint = width;
  d->result->heightHint = height;
  d->result->putFlag = flag != 0;
  return true;
}
