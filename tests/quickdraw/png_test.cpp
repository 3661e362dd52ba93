// PNG export and import: round trip of a drawn port, and clear errors.
#include <toolbox/Quickdraw.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "qd_art.h"

namespace {

using qdtest::Canvas;

std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + "qd_" + std::to_string(getpid()) + "_" + name;
}

TEST(PNG, RoundTrip) {
  Canvas cv(13, 7);
  ForeColor(redColor);
  Rect r{1, 2, 6, 9};
  PaintOval(&r);
  RGBColor odd{0x1200, 0x3400, 0x5600};
  RGBForeColor(&odd);
  MoveTo(0, 6);
  LineTo(12, 6);
  const std::string path = TempPath("round.png");
  ASSERT_EQ(TBWritePortPNG(cv.port(), path.c_str()), noErr) << TBLastPNGError();
  GrafPtr back = nullptr;
  ASSERT_EQ(TBReadPNG(path.c_str(), &back), noErr) << TBLastPNGError();
  ASSERT_NE(back, nullptr);
  Rect b;
  GetPortBounds(back, &b);
  EXPECT_EQ(b.right, 13);
  EXPECT_EQ(b.bottom, 7);
  int32_t w, h, row;
  uint32_t* px = TBGetPortPixels(back, &w, &h, &row);
  EXPECT_EQ(std::vector<uint32_t>(px, px + w * h), cv.Pixels());
  EXPECT_EQ(TBGetPixel(back, 0, 6), 0x123456u);
  TBDisposeOffscreenPort(back);
  std::remove(path.c_str());
}

TEST(PNG, ErrorsNameTheFile) {
  Canvas cv(4, 4);
  EXPECT_EQ(TBWritePortPNG(cv.port(), "/nonexistent-dir/x.png"), fnfErr);
  EXPECT_NE(std::string(TBLastPNGError()).find("/nonexistent-dir/x.png"), std::string::npos);
  EXPECT_EQ(TBWritePortPNG(nullptr, "/tmp/x.png"), paramErr);
  EXPECT_EQ(TBWritePortPNG(cv.port(), nullptr), paramErr);

  GrafPtr back = reinterpret_cast<GrafPtr>(1);
  EXPECT_EQ(TBReadPNG("/nonexistent-dir/y.png", &back), fnfErr);
  EXPECT_EQ(back, nullptr);
  // Not a PNG, and a truncated PNG.
  const std::string junk = TempPath("junk.png");
  FILE* f = std::fopen(junk.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("this is not a picture", f);
  std::fclose(f);
  EXPECT_EQ(TBReadPNG(junk.c_str(), &back), ioErr);
  EXPECT_NE(std::string(TBLastPNGError()).find(junk), std::string::npos);
  const std::string good = TempPath("good.png");
  ASSERT_EQ(TBWritePortPNG(cv.port(), good.c_str()), noErr);
  FILE* in = std::fopen(good.c_str(), "rb");
  char buf[4096];
  size_t n = std::fread(buf, 1, sizeof buf, in);
  std::fclose(in);
  f = std::fopen(junk.c_str(), "wb");
  std::fwrite(buf, 1, n / 2, f);
  std::fclose(f);
  EXPECT_EQ(TBReadPNG(junk.c_str(), &back), ioErr);
  EXPECT_EQ(back, nullptr);
  std::remove(junk.c_str());
  std::remove(good.c_str());
}

}  // namespace
