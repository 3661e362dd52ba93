// Fuzz entry for picture replay: any byte string handed to DrawPicture must be
// drawn or refused without a crash, a hang or an out-of-bounds access.
//
// Built with libFuzzer it is a fuzz target; built plainly it is a driver that
// replays the picture files it is given and reports what stopped each one.
#include <toolbox/MacMemory.h>
#include <toolbox/Pictures.h>
#include <toolbox/QDOffscreen.h>
#include <toolbox/Quickdraw.h>

#include <cstdio>
#include <cstring>

namespace {
GrafPtr TargetPort() {
  static GrafPtr port = [] {
    Rect bounds = {0, 0, 200, 300};
    return TBNewOffscreenPort(&bounds);
  }();
  return port;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Handle h = NewHandle(static_cast<Size>(size));
  if (h == nullptr) return 0;
  if (size > 0) std::memcpy(*h, data, size);
  GrafPtr saved;
  GetPort(&saved);
  SetPort(TargetPort());
  Rect dst = {10, 10, 190, 290};
  DrawPicture(reinterpret_cast<PicHandle>(h), &dst);
  SetPort(saved);
  DisposeHandle(h);
  return 0;
}

#if !defined(VERIMO_LIBFUZZER)
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    PicHandle pic = nullptr;
    if (TBReadPictureFile(argv[i], &pic) != noErr) {
      std::fprintf(stderr, "%s: %s\n", argv[i], TBLastPictureError());
      continue;
    }
    HLock(reinterpret_cast<Handle>(pic));
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(*pic),
                           static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(pic))));
    std::printf("%s: %s\n", argv[i], *TBLastPictureError() ? TBLastPictureError() : "replayed");
    KillPicture(pic);
  }
  return 0;
}
#endif
