// Gathering a channel's samples across blocks: one lock, copy, unlock and tick
// per block, contiguous in the destination, with the destination found afresh
// for every copy (the scramble mode moves it after every service call).
#include <gtest/gtest.h>

#include <cmath>

#include <cstdlib>
#include <toolbox/MacMemory.h>

#include "data/block_access.h"
#include "data_fixture.h"
#include "frame/host_services.h"
#include "services/data_document.h"

namespace datatest {
namespace {

constexpr float kUntouched = -12345.0f;

float Value(int channel, int64_t position) { return float(channel + 1) * 10000.0f + float(position); }

class ReadSamplesTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    // Blocks of 100 samples: 0..99, 100..199, ... 499; channel 1 has no data
    // in block 3 (positions 300..399).
    Attach(RecordingBuilder()
               .Channel("I", "mV")
               .Channel("II", "mV")
               .Segment(300, Value, {}, true, 100)
               .Segment(100, Value, {false, true}, true, 100)
               .Segment(100, Value, {}, true, 100)
               .Build());
  }

  Handle Destination(int32_t count) {
    Handle h = NewHandle(count * 4);
    float* f = reinterpret_cast<float*>(*h);
    for (int32_t i = 0; i < count; ++i) f[i] = kUntouched;
    return h;
  }

  // The blocks that were locked, in order, and whether each lock had a matching
  // unlock and tick before the next lock.
  std::vector<int> LockedBlocks() {
    std::vector<int> blocks;
    const auto calls = Log()->Only({"HostLockChannelBlockData", "HostUnlockChannelBlockData", "HostBusyTick"});
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].name != "HostLockChannelBlockData") continue;
      blocks.push_back(std::atoi(calls[i].args[2].c_str()));
      if (i + 2 >= calls.size()) {
        ADD_FAILURE() << "lock without unlock and tick";
        break;
      }
      EXPECT_EQ(calls[i + 1].name, "HostUnlockChannelBlockData");
      EXPECT_EQ(calls[i + 1].args[2], calls[i].args[2]);
      EXPECT_EQ(calls[i + 2].name, "HostBusyTick");
      EXPECT_EQ(calls[i + 2].args[0], "15");
    }
    return blocks;
  }
};

struct RangeCase {
  const char* what;
  int32_t start, count;
  std::vector<int> blocks;
  size_t copies;
};

TEST_F(ReadSamplesTest, RangesAcrossBlocks) {
  const RangeCase cases[] = {
      {"inside one block", 20, 50, {0}, 1},
      {"tail of k, all of k+1, head of k+2", 50, 200, {0, 1, 2}, 3},
      {"ends on a block's last sample", 150, 50, {1}, 1},
      {"ends on a block's last sample, two blocks", 50, 150, {0, 1}, 2},
      {"starts on a block's first sample", 200, 1, {2}, 1},
      {"whole recording", 0, 500, {0, 1, 2, 3, 4}, 5},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Handle dest = Destination(c.count);
    StartLog();
    ReadLeadSamples(dest, 2, c.start, c.count);
    StopLog();
    EXPECT_EQ(LockedBlocks(), c.blocks);
    EXPECT_EQ(Log()->Count("HostMoveBytes"), c.copies);
    const float* f = reinterpret_cast<const float*>(*dest);
    for (int32_t i = 0; i < c.count; ++i) ASSERT_EQ(f[i], Value(1, c.start + i)) << "sample " << i;
    DisposeHandle(dest);
  }
}

TEST_F(ReadSamplesTest, CopiesAreWholeBlockStretchesInOrder) {
  Handle dest = Destination(200);
  StartLog();
  ReadLeadSamples(dest, 1, 50, 200);
  StopLog();
  const auto moves = Log()->Only({"HostMoveBytes"});
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0].args[2], "200");  // 50 samples of block 0
  EXPECT_EQ(moves[1].args[2], "400");  // all of block 1
  EXPECT_EQ(moves[2].args[2], "200");  // 50 of block 2
  DisposeHandle(dest);
}

TEST_F(ReadSamplesTest, BlockWithoutDataReadsAsNotANumberAndKeepsLaterSamplesInPlace) {
  // Channel 1 (lead I here) has nothing in block 3: positions 250..449. Its samples read as
  // not a number, never as whatever the array held.
  Handle dest = Destination(200);
  StartLog();
  ReadLeadSamples(dest, 1, 250, 200);
  StopLog();
  EXPECT_EQ(LockedBlocks(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(Log()->Count("HostMoveBytes"), 2u);
  const float* f = reinterpret_cast<const float*>(*dest);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(f[i], Value(0, 250 + i));
  for (int i = 50; i < 150; ++i) EXPECT_TRUE(std::isnan(f[i])) << i << ": " << f[i];
  for (int i = 150; i < 200; ++i) EXPECT_EQ(f[i], Value(0, 250 + i)) << i;
  DisposeHandle(dest);
}

TEST_F(ReadSamplesTest, NullDestinationLocksNothing) {
  StartLog();
  ReadLeadSamples(nullptr, 1, 50, 200);
  StopLog();
  EXPECT_EQ(Log()->Count("HostLockChannelBlockData"), 0u);
  EXPECT_EQ(Log()->Count("HostMoveBytes"), 0u);
  // The first and last blocks are still looked up.
  EXPECT_EQ(Log()->Count("HostBlockOfSample"), 2u);
}

TEST_F(ReadSamplesTest, DataAccessRefIsFetchedOnceAndKept) {
  // Earlier tests in this process may have fetched it already; either way the
  // reference stays put and is not asked for again.
  const uint32_t ref = DataAccessRef();
  EXPECT_EQ(ref, kymo::kDataAccessRef);
  Handle dest = Destination(10);
  StartLog();
  ReadLeadSamples(dest, 1, 0, 10);
  EXPECT_EQ(DataAccessRef(), ref);
  StopLog();
  EXPECT_EQ(Log()->Count("HostGetDataAccessRef"), 0u);
  for (const Call& c : Log()->Only({"HostLockChannelBlockData", "HostBlockOfSample", "HostSamplesInBlock"}))
    EXPECT_EQ(c.args[0], std::to_string(kymo::kDataAccessRef));
  DisposeHandle(dest);
}

}  // namespace
}  // namespace datatest
