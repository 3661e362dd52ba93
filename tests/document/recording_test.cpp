// The document model: units, blocks and positions, selections, change count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kymo/doc/recording.h"
#include "kymo/doc/selection.h"
#include "kymo/doc/units.h"

namespace {

using namespace kymo::doc;

// One unit text and what it parses to: a value in this unit times `magnitude` is the value in
// `dimension`. For "min" that is 60 and "s", so 2 min are 120 s.
struct UnitCase {
  const char* text;
  const char* dimension;
  double magnitude;
};

class Units : public ::testing::TestWithParam<UnitCase> {};

TEST_P(Units, Parse) {
  // A text that is not recognised is no error: it comes back as its own dimension with magnitude
  // 1, as "NU" and "mg/dl" do in the table.
  const Unit u = ParseUnit(GetParam().text);
  EXPECT_EQ(u.dimension, GetParam().dimension) << GetParam().text;
  EXPECT_DOUBLE_EQ(u.magnitude, GetParam().magnitude) << GetParam().text;
}

// Micro appears in three encodings, the UTF-8 micro sign, the UTF-8 Greek mu and the single
// Latin-1 byte, and each gives 1e-6. mmHg keeps a dimension of its own and is not turned into Pa.
// The tests are named by index because many of the texts hold characters that a test name may not.
INSTANTIATE_TEST_SUITE_P(
    Table, Units,
    ::testing::Values(UnitCase{"mV", "V", 1e-3}, UnitCase{"uV", "V", 1e-6}, UnitCase{"\xC2\xB5V", "V", 1e-6},
                      UnitCase{"\xCE\xBCV", "V", 1e-6}, UnitCase{"\xB5V", "V", 1e-6}, UnitCase{"V", "V", 1},
                      UnitCase{" mV ", "V", 1e-3}, UnitCase{"mv", "V", 1e-3}, UnitCase{"nV", "V", 1e-9},
                      UnitCase{"kV", "V", 1e3}, UnitCase{"mmHg", "mmHg", 1}, UnitCase{"kPa", "Pa", 1e3},
                      UnitCase{"Pa", "Pa", 1}, UnitCase{"hPa", "Pa", 1e2}, UnitCase{"mbar", "Pa", 1e2},
                      UnitCase{"ms", "s", 1e-3}, UnitCase{"min", "s", 60}, UnitCase{"mA", "A", 1e-3},
                      UnitCase{"seconds", "s", 1}, UnitCase{"millivolts", "V", 1e-3},
                      UnitCase{"microvolts", "V", 1e-6},
                      UnitCase{"%", "%", 1}, UnitCase{"bpm", "bpm", 1}, UnitCase{"degC", "degC", 1},
                      UnitCase{"", "", 1}, UnitCase{"NU", "NU", 1}, UnitCase{"mg/dl", "mg/dl", 1}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A unit ParseUnit knows has a known dimension; an unknown text, standing for
// itself, does not (nor does the empty dimension of a bare number).
TEST(Units, KnownDimensions) {
  for (const char* text : {"mV", "uV", "kPa", "mbar", "mmHg", "cmH2O", "ms", "min", "bpm", "BPM", "%", "degC",
                           "\xC2\xB0", "Ohm", "k\xCE\xA9", "Hz", "mg", "cm", "ml", "L", "K", "W", "S", "mA"})
    EXPECT_TRUE(IsKnownDimension(ParseUnit(text).dimension)) << text;
  for (const char* text : {"", "NU", "mg/dl", "counts", "adu"})
    EXPECT_FALSE(IsKnownDimension(ParseUnit(text).dimension)) << text;
}

// Three blocks: 0..9 and 10..14 joined, then a gap of 5, then 20..27.
Recording ThreeBlocks() {
  // Channels come first: a recording takes no more of them once it has a segment.
  Recording r("/some/where/rec.hea", "test");
  r.AddChannel(MakeChannel("a", "mV"));
  r.AddChannel(MakeChannel("b", "uV"));
  Segment s1;
  s1.interval = 0.5;
  s1.length = 15;
  // One entry per channel. The empty vector says that channel b has no samples in this segment, so
  // its blocks return a null pointer for it.
  s1.channels = {std::vector<float>(15), {}};
  for (int i = 0; i < 15; ++i) s1.channels[0][i] = static_cast<float>(i);
  // The second argument is the most samples a block may hold: 15 samples become blocks of 10 and
  // 5, the second joining the first.
  r.AppendSegment(std::move(s1), 10);
  Segment s2;
  s2.interval = 0.5;
  s2.length = 8;
  // `start` places a segment that does not join the one before. The first segment ends at 15, so a
  // start of 20 leaves positions 15 to 19 without samples.
  s2.joinsPrevious = false;
  s2.start = 20;
  s2.channels = {std::vector<float>(8, 7.0f), std::vector<float>(8, -1.0f)};
  // Block indices 3 and 4 are positions 23 and 24; they check that values which are not finite
  // pass through unchanged.
  s2.channels[0][3] = std::numeric_limits<float>::quiet_NaN();
  s2.channels[0][4] = std::numeric_limits<float>::infinity();
  r.AppendSegment(std::move(s2), 10);
  return r;
}

TEST(Recording, BlocksJoinSplitAndLeaveGaps) {
  const Recording r = ThreeBlocks();
  EXPECT_EQ(r.FileName(), "rec.hea");
  ASSERT_EQ(r.BlockCount(), 3);
  EXPECT_EQ(r.GetBlock(0).Start(), 0);
  EXPECT_EQ(r.GetBlock(0).Count(), 10);
  EXPECT_FALSE(r.GetBlock(0).JoinsPrevious());
  EXPECT_EQ(r.GetBlock(1).Start(), 10);
  EXPECT_EQ(r.GetBlock(1).Count(), 5);
  EXPECT_TRUE(r.GetBlock(1).JoinsPrevious());
  EXPECT_EQ(r.GetBlock(2).Start(), 20);
  EXPECT_FALSE(r.GetBlock(2).JoinsPrevious());
  EXPECT_DOUBLE_EQ(r.GetBlock(2).StartTime(), 10.0);
  // The end position counts the gap, 20 + 8 = 28, while the sample count leaves it out, 15 + 8 =
  // 23.
  EXPECT_EQ(r.EndPosition(), 28);
  EXPECT_EQ(r.SampleCount(), 23);
  // Data is per block and channel, contiguous; a channel may lack it.
  EXPECT_EQ(r.GetBlock(1).Data(0)[4], 14.0f);
  EXPECT_FALSE(r.GetBlock(1).HasData(1));
  EXPECT_EQ(r.GetBlock(1).Data(1), nullptr);
  EXPECT_TRUE(r.GetBlock(2).HasData(1));
  // There are two channels, so 2 and -1 are out of range; HasData answers false for them and does
  // not fail.
  EXPECT_FALSE(r.GetBlock(2).HasData(2));
  EXPECT_FALSE(r.GetBlock(2).HasData(-1));
  // Non-finite values are kept as they are.
  EXPECT_TRUE(std::isnan(r.GetBlock(2).Data(0)[3]));
  EXPECT_TRUE(std::isinf(r.GetBlock(2).Data(0)[4]));
}

TEST(Recording, BlockOfSampleEverywhere) {
  // A position belongs to the first block that ends after it, and positions past the end go to the
  // last block. Callers thus get a usable index for any position, as long as the recording has a
  // block.
  const Recording r = ThreeBlocks();
  const std::pair<int32_t, int> cases[] = {
      {std::numeric_limits<int32_t>::min(), 0}, {-1, 0}, {0, 0}, {9, 0}, {10, 1}, {14, 1},
      {15, 2},  // in the gap: the next block
      {19, 2}, {20, 2}, {27, 2},
      {28, 2},  // at the end and past it: the last block
      {std::numeric_limits<int32_t>::max(), 2}};
  for (const auto& [pos, block] : cases) EXPECT_EQ(r.BlockOfSample(pos), block) << pos;
  // Without blocks there is no index to give, and -1 says so.
  EXPECT_EQ(Recording().BlockOfSample(0), -1);
}

TEST(Recording, TimesAndPositions) {
  const Recording r = ThreeBlocks();
  EXPECT_DOUBLE_EQ(r.TimeOfPosition(3), 1.5);
  EXPECT_DOUBLE_EQ(r.TimeOfPosition(21), 10.5);
  EXPECT_EQ(r.PositionOfTime(1.6), 3);
  EXPECT_EQ(r.PositionOfTime(8.5), 20);  // inside the gap: where the next block starts
  EXPECT_EQ(r.PositionOfTime(-4), 0);
  EXPECT_EQ(r.PositionOfTime(1e12), 28);
  // NaN compares false with everything, so range checks alone would not catch it; it has to come
  // out as the start.
  EXPECT_EQ(r.PositionOfTime(std::nan("")), 0);
  EXPECT_DOUBLE_EQ(r.SampleInterval(), 0.5);
}

TEST(Recording, SelectionsClampAndCountChanges) {
  Recording r = ThreeBlocks();
  EXPECT_FALSE(r.Primary().valid);
  const uint32_t before = r.ChangeCount();
  // Selections are cut to 0..EndPosition(), here from -5 to 0. The end is the position after the
  // last selected sample, so 12 is allowed and means up to sample 11.
  r.SetSelection(SelectionKind::kPrimary, -5, 12);
  EXPECT_TRUE(r.Primary().valid);
  EXPECT_EQ(r.Primary().start, 0);
  EXPECT_EQ(r.Primary().end, 12);
  // The arguments are 64 bits wide: 2^40 has to be cut to 28 before it is stored in 32 bits, or
  // its low bits would give 0.
  r.SetSelection(SelectionKind::kSecondary, 25, int64_t{1} << 40);
  EXPECT_EQ(r.Secondary().start, 25);
  EXPECT_EQ(r.Secondary().end, 28);
  // Seconds are divided by the interval of 0.5 s, so 1.0 and 2.0 become positions 2 and 4. This
  // replaces the primary selection set above.
  r.SetSelectionSeconds(SelectionKind::kPrimary, 1.0, 2.0);
  EXPECT_EQ(r.Primary().start, 2);
  EXPECT_EQ(r.Primary().end, 4);
  r.ClearSelection(SelectionKind::kSecondary);
  EXPECT_FALSE(r.Secondary().valid);
  // Two calls by position, one by seconds and one clearing make four changes, each counted once.
  EXPECT_EQ(r.ChangeCount(), before + 4);
  r.NoteChanged();
  EXPECT_EQ(r.ChangeCount(), before + 5);
}

TEST(Recording, MalformedSegmentsAreRefused) {
  Recording r;
  r.AddChannel(MakeChannel("a", "mV"));
  // Each step repairs the previous fault and brings in another: first an interval of 0, then 3
  // samples for a length of 2, then no entry for the one channel.
  Segment bad;
  bad.interval = 0;
  bad.length = 2;
  bad.channels = {std::vector<float>(2)};
  EXPECT_THROW(r.AppendSegment(bad), std::invalid_argument);
  bad.interval = 1;
  bad.channels = {std::vector<float>(3)};
  EXPECT_THROW(r.AppendSegment(bad), std::invalid_argument);
  bad.channels = {};
  EXPECT_THROW(r.AppendSegment(bad), std::invalid_argument);
  Segment ok;
  ok.interval = 1;
  ok.length = 4;
  ok.channels = {std::vector<float>(4)};
  r.AppendSegment(ok);
  Segment back = ok;
  back.joinsPrevious = false;
  // The recording already reaches position 4, so a start of 2 would make two blocks overlap.
  back.start = 2;  // before the end
  EXPECT_THROW(r.AppendSegment(back), std::invalid_argument);
  Segment far = ok;
  far.joinsPrevious = false;
  // The start itself fits in 32 bits, but start + 4 does not. Positions are 32-bit, so the end is
  // what has to be checked.
  far.start = std::numeric_limits<int32_t>::max() - 2;
  EXPECT_THROW(r.AppendSegment(far), std::length_error);
  far.start = std::numeric_limits<int64_t>::max() - 2;  // start + length would overflow
  EXPECT_THROW(r.AppendSegment(far), std::length_error);
  EXPECT_THROW(r.AddChannel(MakeChannel("late", "")), std::logic_error);
  // Only the valid segment left a block; the refused ones changed nothing.
  EXPECT_EQ(r.BlockCount(), 1);
}

TEST(Recording, BlockLimitIsEnforced) {
  Recording r;
  r.AddChannel(MakeChannel("a", ""));
  Segment s;
  s.interval = 1;
  // With blocks of one sample there are as many blocks as samples, so this is one block too many.
  s.length = kMaxBlocks + 1;
  s.channels = {std::vector<float>(kMaxBlocks + 1)};
  EXPECT_THROW(r.AppendSegment(s, 1), std::length_error);
  s.length = kMaxBlocks;
  s.channels = {std::vector<float>(kMaxBlocks)};
  // Exactly kMaxBlocks is accepted, in the same recording that has just refused a segment, so the
  // refusal left no blocks behind.
  r.AppendSegment(s, 1);
  EXPECT_EQ(r.BlockCount(), kMaxBlocks);
  EXPECT_EQ(r.BlockOfSample(kMaxBlocks - 1), kMaxBlocks - 1);
}

// A source whose samples say where they come from (channel * 1000 + position), and
// which counts what it is asked for.
class CountingSource : public SampleSource {
 public:
  // Several threads may call this at once, so the list is changed under the lock. Channel 2 at
  // offset 20 yields 2020, 2021 and so on, which shows a wrong channel or offset in the value
  // itself.
  void Read(int channel, int64_t offset, int32_t count, float* out) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    reads.push_back({channel, offset, count});
    for (int32_t i = 0; i < count; ++i) out[i] = float(channel * 1000 + offset + i);
  }
  struct Call {
    int channel;
    int64_t offset;
    int32_t count;
  };
  // Mutable because Read is const. The test looks at it without the lock, which holds as long as
  // no reading thread is running.
  mutable std::vector<Call> reads;

 private:
  mutable std::mutex mutex_;
};

// Samples from a source are read when a block's channel is first asked for, once,
// whichever thread asks; the rest of the model sees an ordinary recording.
TEST(Recording, SamplesFromASourceAreReadOnceOnFirstUse) {
  Recording r;
  for (const char* name : {"a", "b", "c"}) r.AddChannel(MakeChannel(name, "mV"));
  auto source = std::make_shared<CountingSource>();
  Segment s;
  s.interval = 0.5;
  s.length = 25;
  s.source = source;
  // One flag per channel: a and c come from the source, and b has no samples at all.
  s.fromSource = {true, false, true};
  r.AppendSegment(std::move(s), 10);
  ASSERT_EQ(r.BlockCount(), 3);
  // Appending cuts the segment into blocks of 10, 10 and 5 but reads nothing; neither does
  // HasData, nor Data for the channel that is absent.
  EXPECT_TRUE(source->reads.empty());
  EXPECT_TRUE(r.GetBlock(1).HasData(0));
  EXPECT_FALSE(r.GetBlock(1).HasData(1));
  EXPECT_EQ(r.GetBlock(1).Data(1), nullptr);
  EXPECT_TRUE(source->reads.empty());

  // The third block covers positions 20 to 24, so this first use asks the source for 5 samples at
  // offset 20, and not for the whole segment.
  const float* p = r.GetBlock(2).Data(2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::vector<float>(p, p + 5), (std::vector<float>{2020, 2021, 2022, 2023, 2024}));
  ASSERT_EQ(source->reads.size(), 1u);
  EXPECT_EQ(source->reads[0].offset, 20);
  EXPECT_EQ(source->reads[0].count, 5);
  EXPECT_EQ(r.GetBlock(2).Data(2), p);  // read once; the pointer stays
  EXPECT_EQ(r.GetBlock(2).Samples(2).size(), 5u);
  EXPECT_EQ(source->reads.size(), 1u);

  // Many threads asking for the same block's channel get one read.
  std::vector<std::thread> threads;
  std::vector<const float*> seen(8);
  // `seen` has its full size before the threads start, and each thread writes its own element.
  // They need no lock for it, and the vector does not move under them.
  for (size_t t = 0; t < seen.size(); ++t) threads.emplace_back([&, t] { seen[t] = r.GetBlock(0).Data(0); });
  for (auto& t : threads) t.join();
  for (const float* q : seen) EXPECT_EQ(q, seen[0]);
  EXPECT_EQ(seen[0][9], 9.0f);
  EXPECT_EQ(source->reads.size(), 2u);

  // Samples edited in place stay edited.
  float* m = r.GetMutableBlock(1).MutableData(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m[0], 10.0f);
  m[0] = -1;
  EXPECT_EQ(r.GetBlock(1).Data(0)[0], -1.0f);
  EXPECT_EQ(source->reads.size(), 3u);
  EXPECT_EQ(r.GetBlock(2).StartTime(), 10.0);
  EXPECT_TRUE(r.GetBlock(2).JoinsPrevious());

  // A source segment says which channels it has, and has no samples of its own.
  Segment bad;
  bad.interval = 1;
  bad.length = 4;
  bad.source = source;
  // One flag for three channels is refused; the number of flags has to match the channels.
  bad.fromSource = {true};
  EXPECT_THROW(r.AppendSegment(bad), std::invalid_argument);
  bad.fromSource = {true, true, true};
  bad.channels = {std::vector<float>(4), {}, {}};
  EXPECT_THROW(r.AppendSegment(bad), std::invalid_argument);
  EXPECT_EQ(r.BlockCount(), 3);
}

TEST(Recording, FindChannelIgnoresCase) {
  const Recording r = ThreeBlocks();
  EXPECT_EQ(r.FindChannel("B"), 1);
  EXPECT_EQ(r.FindChannel("c"), -1);
}

// ---- selections typed by the user ----

struct SelCase {
  const char* text;
  int32_t start, end;
};

class SelectionText : public ::testing::TestWithParam<SelCase> {};

TEST_P(SelectionText, Parses) {
  const Recording r = ThreeBlocks();  // 0.5 s per sample, positions 0..28
  // The recording is needed as well as the text: it gives the interval for times, the end for
  // clamping and an open side, and the gaps that a start may not lie in.
  const Selection s = ParseSelection(GetParam().text, r);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.start, GetParam().start) << GetParam().text;
  EXPECT_EQ(s.end, GetParam().end) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, SelectionText,
                         ::testing::Values(SelCase{"1:2", 2, 4}, SelCase{"1s:2.5s", 2, 5}, SelCase{"500ms:1500ms", 1, 3},
                                           SelCase{"#3:#7", 3, 7}, SelCase{" #3 : #7 ", 3, 7}, SelCase{"#5:", 5, 28},
                                           SelCase{":1", 0, 2}, SelCase{":", 0, 28}, SelCase{"#-4:#100", 0, 28},
                                           SelCase{"-3:1e9", 0, 28}, SelCase{"#4:#4", 4, 4}, SelCase{"#2:1.5", 2, 3},
                                           // a start at the end of the block before the gap, or in it:
                                           // where the next block begins; an end there stays
                                           SelCase{"7.4:12", 20, 24}, SelCase{"7.5:12", 20, 24},
                                           SelCase{"#15:#25", 20, 25}, SelCase{"#17:#25", 20, 25},
                                           SelCase{"1:7.5", 2, 15}, SelCase{"#16:#18", 18, 18}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

struct SelBad {
  const char* text;
  const char* message;
};

class SelectionTextBad : public ::testing::TestWithParam<SelBad> {};

TEST_P(SelectionTextBad, SaysWhy) {
  const Recording r = ThreeBlocks();
  try {
    // The result is not used: a text that is refused has to throw, and FAIL reports one that was
    // accepted.
    ParseSelection(GetParam().text, r);
    FAIL() << "accepted " << GetParam().text;
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// An end before the start is an error, unlike "#4:#4" above, which is a valid empty selection.
// "inf" reads as a number in C but is refused as a time.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectionTextBad,
    ::testing::Values(SelBad{"1.5", "selection '1.5': expected FROM:TO in seconds or #N:#M in samples"},
                      SelBad{"1:2:3", "expected FROM:TO"},
                      SelBad{"a:2", "selection 'a:2': 'a' is not a time in seconds"},
                      SelBad{"#x:#2", "'#x' is not a sample position (#N)"},
                      SelBad{"#1.5:#3", "'#1.5' is not a sample position"},
                      SelBad{"inf:2", "'inf' is not a time in seconds"},
                      SelBad{"#9:#3", "selection '#9:#3': it ends (position 3) before it starts (position 9)"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SelectionText, ApplySetsTheChosenSelection) {
  Recording r = ThreeBlocks();
  // Parses the text and stores the result in the selection named; the primary one stays unset.
  ApplySelection(r, SelectionKind::kSecondary, "#1:#3");
  EXPECT_FALSE(r.Primary().valid);
  EXPECT_TRUE(r.Secondary().valid);
  EXPECT_EQ(r.Secondary().end, 3);
}

}  // namespace
