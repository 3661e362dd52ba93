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
#include <string>

namespace {
GrafPtr NewPort(int16_t width, int16_t height) {
  Rect bounds = {0, 0, height, width};
  return TBNewOffscreenPort(&bounds);
}

// What stopped the last input in each port, for the driver.
std::string gSmallError, gLargeError;

std::string Draw(PicHandle pic, GrafPtr port, Rect dst) {
  if (port == nullptr) return "no port";
  SetPort(port);
  DrawPicture(pic, &dst);
  return TBLastPictureError();
}
}  // namespace

// Each input is drawn into a small port with a margin, then into a large one edge to edge,
// where the work budget is at its largest: a picture that takes too long or too much
// memory to draw shows up there (run the fuzzer with -timeout=1 and -rss_limit_mb=512).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GrafPtr small = NewPort(300, 200), large = NewPort(2048, 2048);
  gSmallError = gLargeError = "larger than 1 MB, not drawn";
  if (size > (1u << 20)) return 0;
  Handle h = NewHandle(static_cast<Size>(size));
  if (h == nullptr) return 0;
  if (size > 0) std::memcpy(*h, data, size);
  GrafPtr saved;
  GetPort(&saved);
  PicHandle pic = reinterpret_cast<PicHandle>(h);
  gSmallError = Draw(pic, small, Rect{10, 10, 190, 290});
  gLargeError = Draw(pic, large, Rect{0, 0, 2048, 2048});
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
    for (const std::string* e : {&gSmallError, &gLargeError})
      std::printf("%s (%s port): %s\n", argv[i], e == &gSmallError ? "small" : "large",
                  e->empty() ? "replayed" : e->c_str());
    KillPicture(pic);
  }
  return 0;
}
#endif
