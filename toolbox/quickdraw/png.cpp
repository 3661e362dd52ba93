// PNG export and import of ports through libpng's simplified API.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "quickdraw/qd_internal.h"

namespace {

thread_local std::string gPNGError;

OSErr Fail(OSErr err, const std::string& message) {
  gPNGError = message;
  return err;
}

// The largest image TBReadPNG takes: a side of 8192 and 32 M pixels, some 128 MB as
// a port plus 96 MB while it is decoded. Beyond that a hostile or mistaken file
// header would have us claim most of a 32-bit address space.
constexpr uint32_t kMaxPNGSide = 8192;
constexpr uint64_t kMaxPNGPixels = uint64_t(32) << 20;

OSErr WritePortPNG(GrafPort* p, const char* path) {
  std::vector<uint8_t> rgb(size_t(p->width) * p->height * 3);
  for (size_t i = 0, n = size_t(p->width) * p->height; i < n; ++i) {
    uint32_t px = p->pixels[i];
    rgb[3 * i] = uint8_t(px >> 16);
    rgb[3 * i + 1] = uint8_t(px >> 8);
    rgb[3 * i + 2] = uint8_t(px);
  }
  FILE* f = std::fopen(path, "wb");
  if (!f) return Fail(fnfErr, std::string("PNG export: cannot create '") + path + "': " + std::strerror(errno));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(p->width);
  image.height = uint32_t(p->height);
  image.format = PNG_FORMAT_RGB;
  // Speed over size: a render is written far more often than it is archived, and
  // the default deflate effort was most of the time `kymo render` took.
  image.flags = PNG_IMAGE_FLAG_FAST;
  int ok = png_image_write_to_stdio(&image, f, 0, rgb.data(), p->width * 3, nullptr);
  std::string message = ok ? "" : image.message;
  png_image_free(&image);
  bool flushed = std::fflush(f) == 0;
  int savedErrno = errno;
  bool closed = std::fclose(f) == 0;
  if (!ok) return Fail(ioErr, std::string("PNG export to '") + path + "' failed: " + message);
  if (!flushed || !closed)
    return Fail(ioErr, std::string("PNG export: cannot write '") + path + "': " + std::strerror(savedErrno ? savedErrno : errno));
  gPNGError.clear();
  return noErr;
}

// The open file and libpng's reading state, released on every way out.
struct PNGReading {
  FILE* file = nullptr;
  png_image image;
  PNGReading() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~PNGReading() {
    png_image_free(&image);
    if (file) std::fclose(file);
  }
  PNGReading(const PNGReading&) = delete;
  PNGReading& operator=(const PNGReading&) = delete;
};

OSErr ReadPNG(const char* path, GrafPtr* outPort) {
  PNGReading r;
  r.file = std::fopen(path, "rb");
  if (!r.file) return Fail(fnfErr, std::string("PNG import: cannot open '") + path + "': " + std::strerror(errno));
  png_image& image = r.image;
  if (!png_image_begin_read_from_stdio(&image, r.file))
    return Fail(ioErr, std::string("PNG import of '") + path + "': " + image.message);
  const uint32_t w = image.width, h = image.height;
  if (w == 0 || h == 0 || w > kMaxPNGSide || h > kMaxPNGSide || uint64_t(w) * h > kMaxPNGPixels)
    return Fail(ioErr, std::string("PNG import of '") + path + "': the image is " + std::to_string(w) + " x " +
                           std::to_string(h) + " pixels; at most 8192 a side and 32 M pixels in all are taken");
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, rgb.data(), int32_t(w * 3), nullptr))
    return Fail(ioErr, std::string("PNG import of '") + path + "': " + image.message);
  Rect bounds{0, 0, int16_t(h), int16_t(w)};
  GrafPtr port = TBNewOffscreenPort(&bounds);
  if (!port) return Fail(memFullErr, std::string("PNG import of '") + path + "': out of memory");
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i)
    port->pixels[i] = (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
  *outPort = port;
  gPNGError.clear();
  return noErr;
}

}  // namespace

TB_API const char* TBLastPNGError(void) { return gPNGError.c_str(); }

TB_API OSErr TBWritePortPNG(GrafPtr port, const char* path) {
  GrafPort* p = QDValidPort(port);
  if (!path || !*path) return Fail(paramErr, "PNG export: no file name given");
  if (!p) return Fail(paramErr, std::string("PNG export to '") + path + "': not a graphics port");
  if (p->width <= 0 || p->height <= 0) return Fail(paramErr, std::string("PNG export to '") + path + "': the port is empty");
  try {
    return WritePortPNG(p, path);
  } catch (const std::bad_alloc&) {
    return Fail(memFullErr, std::string("PNG export to '") + path + "': not enough memory");
  }
}

TB_API OSErr TBReadPNG(const char* path, GrafPtr* outPort) {
  if (outPort) *outPort = nullptr;
  if (!path || !*path || !outPort) return Fail(paramErr, "PNG import: no file name or result given");
  try {
    return ReadPNG(path, outPort);
  } catch (const std::bad_alloc&) {
    return Fail(memFullErr, std::string("PNG import of '") + path + "': not enough memory for the image");
  }
}
