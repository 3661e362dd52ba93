// PNG export and import of ports through libpng's simplified API.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quickdraw/qd_internal.h"

namespace {

thread_local std::string gPNGError;

OSErr Fail(OSErr err, const std::string& message) {
  gPNGError = message;
  return err;
}

}  // namespace

TB_API const char* TBLastPNGError(void) { return gPNGError.c_str(); }

TB_API OSErr TBWritePortPNG(GrafPtr port, const char* path) {
  GrafPort* p = QDValidPort(port);
  if (!path || !*path) return Fail(paramErr, "PNG export: no file name given");
  if (!p) return Fail(paramErr, std::string("PNG export to '") + path + "': not a graphics port");
  if (p->width <= 0 || p->height <= 0) return Fail(paramErr, std::string("PNG export to '") + path + "': the port is empty");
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

TB_API OSErr TBReadPNG(const char* path, GrafPtr* outPort) {
  if (outPort) *outPort = nullptr;
  if (!path || !*path || !outPort) return Fail(paramErr, "PNG import: no file name or result given");
  FILE* f = std::fopen(path, "rb");
  if (!f) return Fail(fnfErr, std::string("PNG import: cannot open '") + path + "': " + std::strerror(errno));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, f)) {
    std::string m = image.message;
    png_image_free(&image);
    std::fclose(f);
    return Fail(ioErr, std::string("PNG import of '") + path + "': " + m);
  }
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    std::fclose(f);
    return Fail(ioErr, std::string("PNG import of '") + path + "': image size " + std::to_string(image.width) + " x " +
                           std::to_string(image.height) + " is beyond 16384 x 16384");
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(size_t(image.width) * image.height * 3);
  png_color white{255, 255, 255};
  int ok = png_image_finish_read(&image, &white, rgb.data(), int32_t(image.width * 3), nullptr);
  std::string m = ok ? "" : image.message;
  uint32_t w = image.width, h = image.height;
  png_image_free(&image);
  std::fclose(f);
  if (!ok) return Fail(ioErr, std::string("PNG import of '") + path + "': " + m);
  Rect bounds{0, 0, int16_t(h), int16_t(w)};
  GrafPtr port = TBNewOffscreenPort(&bounds);
  if (!port) return Fail(memFullErr, std::string("PNG import of '") + path + "': out of memory");
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i)
    port->pixels[i] = (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
  *outPort = port;
  gPNGError.clear();
  return noErr;
}
