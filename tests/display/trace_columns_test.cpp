// A trace reduced to a few points a column (TraceColumns) paints what the line through
// every sample paints, for ports whose lines paint as a union: random and adversarial
// samples (NaN gaps, infinities, values beyond the clamps, flat runs, spikes), columns of
// one sample and of thousands, steps above and below one pixel, scales of either sign.
#include <toolbox/Quickdraw.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "display/display_internal.h"
#include "text_support.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Trace {
  std::string name;
  std::vector<float> v;
  double xStep, xOrigin, yScale, baselineY;
};

using texttest::Canvas;

// The panel's start: the pen on sample 0, and a dot there when a gap follows it.
void MoveToFirst(const Trace& t) {
  MoveTo(display::ClampRound(t.xOrigin), display::ClampRound(t.v[0] * t.yScale + t.baselineY));
  if (t.v.size() > 1 && !std::isnan(t.v[0]) && std::isnan(t.v[1])) Line(0, 0);
}

// Every sample: what the panel draws when each LineTo counts, a missing sample (NaN) a
// gap, the pen put down at the next number with a move and a line to its own point.
void DrawEverySample(const Trace& t) {
  MoveToFirst(t);
  bool down = !std::isnan(t.v[0]);
  for (size_t i = 1; i < t.v.size(); ++i) {
    const float v = t.v[i];
    if (std::isnan(v)) {
      down = false;
      continue;
    }
    const int16_t x = display::ClampRound(double(i) * t.xStep + t.xOrigin);
    const int16_t y = display::ClampRound(v * t.yScale + t.baselineY);
    if (!down) MoveTo(x, y);
    down = true;
    LineTo(x, y);
  }
}

// The reduced path, through a small batch so that columns straddle batches; returns the
// number of points drawn.
int32_t DrawColumns(const Trace& t, int32_t room) {
  MoveToFirst(t);
  display::TraceColumns columns(t.v.data(), int32_t(t.v.size()), t.xStep, t.xOrigin, t.yScale, t.baselineY);
  std::vector<Point> batch(static_cast<size_t>(room));
  int32_t total = 0;
  while (const int32_t count = columns.Next(batch.data(), room)) {
    EXPECT_LE(count, room);
    const int32_t k = columns.MovesFirst() ? 1 : 0;
    if (k) MoveTo(batch[0].h, batch[0].v);
    TBLineToPoints(batch.data() + k, count - k);
    total += count;
  }
  return total;
}

std::vector<Trace> Traces() {
  std::vector<Trace> out;
  std::mt19937 rng(2024);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  auto random = [&](int n, float spread) {
    std::vector<float> v(static_cast<size_t>(n));
    float level = 0.0f;
    for (float& x : v) x = level += noise(rng) * spread;
    return v;
  };
  // Random walks at many samples a column, one a column, fewer than one.
  out.push_back({"walk, 0.02 px a sample", random(9000, 0.3f), 0.02, 10.0, 8.0, 100.0});
  out.push_back({"walk, 0.37 px a sample", random(700, 0.5f), 0.37, 3.0, -6.0, 90.0});
  out.push_back({"walk, 1 px a sample", random(200, 0.5f), 1.0, 2.0, 7.0, 100.0});
  out.push_back({"walk, 2.5 px a sample", random(80, 1.0f), 2.5, 1.0, 5.0, 100.0});
  out.push_back({"walk, backwards", random(3000, 0.2f), -0.05, 190.0, 9.0, 100.0});
  // Halves exactly: x and y on .5 boundaries.
  {
    std::vector<float> v;
    for (int i = 0; i < 4000; ++i) v.push_back(float((i % 23) - 11) * 0.25f);
    out.push_back({"halves", v, 0.25, 0.5, 2.0, 100.5});
  }
  // NaN, infinities, values far beyond the clamps, in and among ordinary samples.
  {
    std::vector<float> v = random(5000, 0.4f);
    for (int i = 0; i < 5000; i += 97) v[size_t(i)] = kNaN;
    for (int i = 13; i < 5000; i += 331) v[size_t(i)] = kInf;
    for (int i = 29; i < 5000; i += 401) v[size_t(i)] = -kInf;
    for (int i = 41; i < 5000; i += 173) v[size_t(i)] = 1e30f;
    for (int i = 3; i < 5000; i += 211) v[size_t(i)] = -3e9f;
    v[0] = kNaN;
    v[4999] = kNaN;
    out.push_back({"NaN and infinities", v, 0.04, 4.0, 10.0, 100.0});
    out.push_back({"NaN and infinities, scale < 0", v, 0.04, 4.0, -10.0, 100.0});
  }
  // Columns wholly NaN, wholly clamped, a column of one sample between them.
  {
    std::vector<float> v(3000, kNaN);
    for (int i = 1000; i < 2000; ++i) v[size_t(i)] = 5e6f;
    v[1500] = 0.0f;
    out.push_back({"all NaN and clamped columns", v, 0.01, 20.0, 10.0, 100.0});
  }
  // Flat runs and single spikes.
  {
    std::vector<float> v(6000, 1.0f);
    for (int i = 0; i < 6000; i += 500) v[size_t(i)] = 40.0f;
    for (int i = 250; i < 6000; i += 500) v[size_t(i)] = -40.0f;
    out.push_back({"flat with spikes", v, 0.03, 5.0, 2.0, 100.0});
  }
  // Scales that are not monotone: zero (infinities give NaN) and infinite.
  {
    std::vector<float> v = random(2000, 0.5f);
    v[100] = kInf;
    v[700] = -kInf;
    v[900] = 0.0f;
    out.push_back({"zero scale", v, 0.05, 5.0, 0.0, 100.0});
    out.push_back({"infinite scale", v, 0.05, 5.0, std::numeric_limits<double>::infinity(), 100.0});
    out.push_back({"NaN baseline", v, 0.05, 5.0, 3.0, std::nan("")});
  }
  // Steps that put every sample in one column, or off the 16-bit range.
  out.push_back({"zero step", random(500, 1.0f), 0.0, 50.0, 4.0, 100.0});
  out.push_back({"NaN step", random(500, 1.0f), std::nan(""), 50.0, 4.0, 100.0});
  out.push_back({"beyond the clamp", random(500, 1.0f), 100.0, 31000.0, 4.0, 100.0});
  // Lone numbers between gaps, a gap first and last, at steps above and below a pixel.
  {
    const std::vector<float> v = {kNaN, 3.0f, kNaN, kNaN, 5.0f, 6.0f, kNaN, -2.0f, kNaN, 1.0f, 1.5f, kNaN};
    out.push_back({"lone numbers between gaps, 2 px a sample", v, 2.0, 30.0, 10.0, 100.0});
    out.push_back({"lone numbers between gaps, 0.3 px a sample", v, 0.3, 30.0, 10.0, 100.0});
    const std::vector<float> w = {3.0f, kNaN, kNaN, 4.0f, 4.5f};
    out.push_back({"a lone first number", w, 2.0, 30.0, 10.0, 100.0});
  }
  out.push_back({"two samples", {0.5f, -0.5f}, 0.001, 7.0, 40.0, 100.0});
  out.push_back({"two samples in one place", {2.0f, 2.0f}, 0.001, 7.0, 4.0, 100.0});
  return out;
}

TEST(TraceColumns, PaintWhatEverySamplePaints) {
  const Rect clip{20, 2, 180, 198};  // part of the traces falls outside
  for (const Trace& t : Traces()) {
    for (int16_t pen : {1, 2, 3}) {
      for (int16_t mode : {patCopy, addMax}) {
        SCOPED_TRACE(testing::Message() << t.name << ", pen " << pen << ", mode " << mode);
        Canvas every(200, 200), columns(200, 200);
        Point penEvery, penColumns;
        for (Canvas* c : {&every, &columns}) {
          c->Use();
          ClipRect(&clip);
          ForeColor(redColor);
          PenSize(pen, pen);
          PenMode(mode);
          ASSERT_TRUE(TBLinesPaintAsUnion());
          if (c == &every) {
            DrawEverySample(t);
            GetPen(&penEvery);
          } else {
            const int32_t drawn = DrawColumns(t, 7);
            EXPECT_LE(drawn, int32_t(t.v.size())) << "never more points than samples";
            GetPen(&penColumns);
          }
        }
        ASSERT_EQ(every.Pixels(), columns.Pixels());
        EXPECT_TRUE(EqualPt(penEvery, penColumns)) << "the pen ends on the last sample";
      }
    }
  }
}

// Many samples a column come down to at most four points a column.
TEST(TraceColumns, AFewPointsAColumn) {
  std::vector<float> v(16000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = float(std::sin(double(i) * 0.01) * 3.0);
  const double xStep = 150.0 / 15999.0;
  display::TraceColumns columns(v.data(), int32_t(v.size()), xStep, 10.0, 20.0, 100.0);
  std::vector<Point> batch(512);
  int32_t total = 0;
  while (const int32_t count = columns.Next(batch.data(), 512)) total += count;
  EXPECT_GT(total, 150);
  EXPECT_LE(total, 4 * 151);
}

// The query: true only where the reduced path paints as every LineTo would.
TEST(TraceColumns, LinesPaintAsUnionOnlyWithoutXorRecorderOrHiddenPen) {
  const Rect all{0, 0, 50, 50};
  Canvas c(50, 50);
  EXPECT_TRUE(TBLinesPaintAsUnion());
  PenMode(patXor);
  EXPECT_FALSE(TBLinesPaintAsUnion()) << "XOR: a pixel painted twice changes back";
  PenMode(notPatXor);
  EXPECT_TRUE(TBLinesPaintAsUnion()) << "notPatXor paints nothing";
  PenMode(adMin);
  EXPECT_TRUE(TBLinesPaintAsUnion());
  PenNormal();
  HidePen();
  EXPECT_FALSE(TBLinesPaintAsUnion());
  ShowPen();
  EXPECT_TRUE(TBLinesPaintAsUnion());
  PicHandle picture = OpenPicture(&all);
  EXPECT_FALSE(TBLinesPaintAsUnion()) << "a picture records every line";
  ClosePicture();
  KillPicture(picture);
  EXPECT_TRUE(TBLinesPaintAsUnion());
  SetPort(nullptr);
  EXPECT_FALSE(TBLinesPaintAsUnion()) << "no port";
  SetPort(c.port());
}

}  // namespace
