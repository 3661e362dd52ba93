// Snapshot items: a titled picture of an extension's display that the extension
// hands the host (HostNewSnapshotItem, HostSetSnapshotPictureProc,
// HostFinishSnapshotItem, HostPutSnapshotPicture). Kymo completes an item inside
// HostFinishSnapshotItem: it asks the picture routine for a picture at the
// requested scale and then has the drawing routine draw the same frame into an
// offscreen port, and keeps both results (kymo render --picture, the tests).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sdk/host_table.h>
#include <toolbox/MacTypes.h>

#include "core/host.h"

namespace kymo {

// One completed snapshot item.
struct SnapshotResult {
  std::string title;  // UTF-8
  int32_t a = 0, b = 0;  // HostFinishSnapshotItem's two values, kept as given
  int32_t scale = 1;     // the scale both routines were called with

  // What the picture routine answered, and what it handed over with
  // HostPutSnapshotPicture (empty when it handed nothing).
  bool pictureAnswer = false;
  std::vector<uint8_t> picture;  // the PICT bytes
  Rect pictureFrame{0, 0, 0, 0};
  int32_t widthHint = 0, heightHint = 0;
  bool putFlag = false;

  // The drawing routine's result in an offscreen port the size of the picture's
  // frame, or of its top-left 4096 x 4096 pixels when it is larger (0x00RRGGBB, row
  // after row), and its answer.
  std::vector<uint32_t> drawnPixels;
  Rect drawnFrame{0, 0, 0, 0};
  int32_t drawAnswer = 0;

  int pictureCalls = 0;
  int drawCalls = 0;
};

class SnapshotRecord : public HostComponent {
 public:
  // The scale the routines are called with (1..8; others are refused).
  bool SetScale(int32_t scale);
  int32_t Scale() const { return scale_; }

  // Completed items, oldest first.
  const std::vector<SnapshotResult>& Results() const { return results_; }
  const SnapshotResult* Last() const { return results_.empty() ? nullptr : &results_.back(); }
  void Clear() { results_.clear(); }

  // ---- used by the services ----
  struct Item {
    void* data = nullptr;
    SnapshotDrawProc draw = nullptr;
    SnapshotPictureProc picture = nullptr;
  };
  // A destination handed to the picture routine: HostPutSnapshotPicture fills its result.
  struct Destination {
    uint32_t magic = 0x534E4150;  // 'SNAP'
    SnapshotResult* result = nullptr;
  };
  Item* NewItem(void* data, SnapshotDrawProc draw);
  Item* FindItem(HostObject object);
  void Finish(Item* item, int32_t a, int32_t b, const std::string& title);
  Destination* FindDestination(void* pointer);

 private:
  int32_t scale_ = 1;
  std::vector<std::unique_ptr<Item>> items_;
  std::vector<Destination*> destinations_;  // live only during a picture routine's call
  std::vector<SnapshotResult> results_;
};

// A picture handle holding a copy of the bytes (NULL when they cannot be held).
PicHandle NewPictureFromBytes(const std::vector<uint8_t>& bytes);

}  // namespace kymo
