// Picture files: the 512-byte header, atomic writes, clear errors, and a check that an
// image tool that reads PICT shows what was drawn.
#include "picture_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using pictest::Bytes;
using pictest::Canvas;
using pictest::P;
using pictest::Record;

namespace {

// A folder of this test process, removed with everything in it when the process ends.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    char tmpl[] = "/tmp/verimo-pict-XXXXXX";
    const char* d = mkdtemp(tmpl);
    path = d ? d : "";
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

std::string TempDir() {
  static ScratchDir dir;
  return dir.path.empty() ? std::string("/tmp") : dir.path;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

PicHandle Sample() {
  return Record(120, 80, [] {
    ForeColor(redColor);
    Rect r{10, 10, 40, 60};
    PaintRect(&r);
    ForeColor(blackColor);
    PenSize(2, 2);
    MoveTo(0, 79);
    LineTo(119, 50);
    TextSize(18);
    MoveTo(10, 70);
    auto s = P("Axis 60\xA1");
    DrawString(s.data());
  });
}

TEST(PictureFile, WriteAndReadBack) {
  PicHandle pic = Sample();
  const std::string path = TempDir() + "/sample.pict";
  ASSERT_EQ(TBWritePictureFile(pic, path.c_str()), noErr) << TBLastPictureError();
  const std::vector<uint8_t> file = ReadAll(path);
  const std::vector<uint8_t> bytes = Bytes(pic);
  ASSERT_EQ(file.size(), 512 + bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 512), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 512, file.end()), bytes);

  PicHandle back = nullptr;
  ASSERT_EQ(TBReadPictureFile(path.c_str(), &back), noErr) << TBLastPictureError();
  EXPECT_EQ(Bytes(back), bytes);
  Rect f = TBGetPictureFrame(back);
  EXPECT_EQ(f.right, 120);
  EXPECT_EQ(f.bottom, 80);
  KillPicture(back);

  // Bare picture bytes (no file header) are read too.
  const std::string bare = TempDir() + "/bare.pict";
  WriteAll(bare, bytes);
  ASSERT_EQ(TBReadPictureFile(bare.c_str(), &back), noErr);
  EXPECT_EQ(Bytes(back), bytes);
  KillPicture(back);
  KillPicture(pic);

  // A bare picture whose bytes 522 and 523 happen to read as the version-1 mark (inside a
  // comment here) is still read from its start, not 512 bytes in.
  std::vector<uint8_t> odd = {0, 0, 0, 0, 0, 0, 0, 50, 0, 50, 0x00, 0x11, 0x02, 0xFF,  // frame 50 x 50, v2
                              0x00, 0xA1, 0x00, 100, 0x02, 0x58};                      // a 600-byte comment
  odd.resize(odd.size() + 600, 0);
  odd[522] = 0x11;
  odd[523] = 0x01;
  odd.insert(odd.end(), {0x00, 0x31, 0, 0, 0, 0, 0, 50, 0, 50, 0x00, 0xFF});  // PaintRect, end
  WriteAll(bare, odd);
  ASSERT_EQ(TBReadPictureFile(bare.c_str(), &back), noErr) << TBLastPictureError();
  EXPECT_EQ(Bytes(back), odd);
  KillPicture(back);
}

TEST(PictureFile, ClearErrors) {
  PicHandle pic = Sample();
  PicHandle out = nullptr;
  const std::string missingDir = TempDir() + "/no/such/dir/x.pict";
  EXPECT_NE(TBWritePictureFile(pic, missingDir.c_str()), noErr);
  EXPECT_NE(std::string(TBLastPictureError()).find("/no/such/dir"), std::string::npos) << TBLastPictureError();
  EXPECT_EQ(TBWritePictureFile(pic, nullptr), paramErr);
  EXPECT_EQ(TBWritePictureFile(nullptr, (TempDir() + "/n.pict").c_str()), paramErr);

  EXPECT_EQ(TBReadPictureFile(missingDir.c_str(), &out), fnfErr);
  EXPECT_EQ(out, nullptr);
  EXPECT_NE(std::string(TBLastPictureError()).find("x.pict"), std::string::npos);
  const std::string junk = TempDir() + "/junk.pict";
  WriteAll(junk, std::vector<uint8_t>(700, 0x41));
  EXPECT_EQ(TBReadPictureFile(junk.c_str(), &out), paramErr);
  EXPECT_NE(std::string(TBLastPictureError()).find("not a picture"), std::string::npos);
  const std::string tiny = TempDir() + "/tiny.pict";
  WriteAll(tiny, {0, 1});
  EXPECT_EQ(TBReadPictureFile(tiny.c_str(), &out), paramErr);

  // A failed write leaves the existing file as it was.
  const std::string keep = TempDir() + "/keep.pict";
  WriteAll(keep, {1, 2, 3});
  Handle notPicture = NewHandle(4);
  EXPECT_EQ(TBWritePictureFile(reinterpret_cast<PicHandle>(notPicture), keep.c_str()), paramErr);
  EXPECT_EQ(ReadAll(keep), (std::vector<uint8_t>{1, 2, 3}));
  DisposeHandle(notPicture);
  KillPicture(pic);
}

// ImageMagick reads only the bitmaps of a picture: the file must open, as a canvas of
// the frame's size.
TEST(PictureFile, OpensInImageMagick) {
  if (std::system("convert -version 2>/dev/null | grep -q '^Version: ImageMagick'") != 0)
    GTEST_SKIP() << "ImageMagick is not installed";
  PicHandle pic = Sample();
  const std::string path = TempDir() + "/magick.pict", png = TempDir() + "/magick.png";
  ASSERT_EQ(TBWritePictureFile(pic, path.c_str()), noErr);
  KillPicture(pic);
  ASSERT_EQ(std::system(("convert 'pict:" + path + "' 'png:" + png + "' 2>/dev/null").c_str()), 0);
  GrafPtr port = nullptr;
  ASSERT_EQ(TBReadPNG(png.c_str(), &port), noErr) << TBLastPNGError();
  int32_t w = 0, h = 0;
  TBGetPortPixels(port, &w, &h, nullptr);
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, 80);
  TBDisposeOffscreenPort(port);
}

bool HaveSoffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// LibreOffice opens the file and shows the red box and the text where they were drawn.
TEST(PictureFile, OpensInLibreOffice) {
  if (!HaveSoffice()) GTEST_SKIP() << "soffice is not installed";
  PicHandle pic = Sample();
  const std::string dir = TempDir();
  const std::string path = dir + "/office.pict";
  ASSERT_EQ(TBWritePictureFile(pic, path.c_str()), noErr);
  KillPicture(pic);
  const std::string cmd = "cd '" + dir + "' && HOME='" + dir + "' timeout 120 soffice -env:UserInstallation=file://" + dir +
                          "/profile --headless --convert-to png office.pict >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  GrafPtr png = nullptr;
  ASSERT_EQ(TBReadPNG((dir + "/office.png").c_str(), &png), noErr) << TBLastPNGError();
  int32_t w = 0, h = 0, row = 0;
  const uint32_t* px = TBGetPortPixels(png, &w, &h, &row);
  ASSERT_GT(w, 0);
  // The converter places the picture on a page: find it by its ink, which spans the
  // frame's full width (the line) and rows 10..80 (box top to the line's end).
  int32_t x0 = w, x1 = -1, y0 = h, y1 = -1;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if ((px[y * row + x] & 0xFFFFFF) != 0xFFFFFF) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  ASSERT_GT(x1, x0);
  ASSERT_GT(y1, y0);
  const double sx = double(x1 + 1 - x0) / 120, sy = double(y1 + 1 - y0) / 70;
  EXPECT_NEAR(sx / sy, 1.0, 0.1);
  auto pixel = [&](double fx, double fy) { return px[int32_t(y0 + (fy - 10) * sy) * row + int32_t(x0 + fx * sx)]; };
  // Inside the red box (10..60 x 10..40).
  for (auto [fx, fy] : {std::pair{15.0, 15.0}, {35.0, 25.0}, {55.0, 35.0}}) {
    const uint32_t c = pixel(fx, fy);
    EXPECT_GT((c >> 16) & 0xFF, 0xC0u) << fx << "," << fy;
    EXPECT_LT((c >> 8) & 0xFF, 0x40u) << fx << "," << fy;
  }
  EXPECT_EQ(pixel(80, 20) & 0xFFFFFF, 0xFFFFFFu);  // right of the box: nothing
  // The upper half of the text (baseline 70, above the line): dark ink.
  int dark = 0;
  for (double fy = 57; fy < 63; fy += 0.5)
    for (double fx = 12; fx < 58; fx += 0.5) {
      const uint32_t c = pixel(fx, fy);
      dark += ((c >> 16) & 0xFF) < 0x60 && (c & 0xFF) < 0x60;
    }
  EXPECT_GT(dark, 40);
  TBDisposeOffscreenPort(png);
}

}  // namespace
