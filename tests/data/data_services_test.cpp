// The host's data services answering from an attached recording: selections,
// block geometry, channel records, units and the sample handles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>

#include "data/block_access.h"
#include "data_fixture.h"
#include "frame/host_services.h"
#include "services/data_document.h"

namespace datatest {
namespace {

using kymo::doc::SelectionKind;

float Ramp(int channel, int64_t position) { return float(channel * 100000 + position) * 0.5f; }

class DataServicesTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    // Blocks 0..3 of 1000 samples; block 2 after a gap of 500 positions that does
    // not join; channel 2 (mmHg) has no data in block 1.
    Attach(RecordingBuilder(0.002)
               .Channel("I", "mV")
               .Channel("P", "mmHg")
               .Channel("raw", "adu")
               .Channel("u", "uV")
               .Segment(1000, Ramp, {}, true, 1000)
               .Segment(1000, Ramp, {true, false, true, true}, true, 1000)
               .Segment(2000, Ramp, {}, false, 1000, 2500)
               .Build());
  }

  static std::string Name(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
};

TEST_F(DataServicesTest, BlockGeometry) {
  EXPECT_EQ(HostGetDataAccessRef(1), kymo::kDataAccessRef);
  const uint32_t ref = kymo::kDataAccessRef;
  struct Case {
    int32_t position, block;
  };
  // Positions in the gap belong to the next block; past the end to the last one.
  for (Case c : {Case{0, 0}, {999, 0}, {1000, 1}, {1999, 1}, {2000, 2}, {2499, 2}, {2500, 2}, {3500, 3},
                 {4499, 3}, {4500, 3}, {-5, 0}})
    EXPECT_EQ(HostBlockOfSample(ref, c.position), c.block) << c.position;
  const int32_t starts[] = {0, 1000, 2500, 3500};
  for (int16_t b = 0; b < 4; ++b) {
    const BlockPosition p = {b, 0};
    EXPECT_EQ(HostBlockPositionToSample(ref, &p), starts[b]);
    EXPECT_EQ(HostSamplesInBlock(ref, b), 1000);
    BlockInfoRecord info;
    std::memset(&info, 0xEE, sizeof info);
    HostGetBlockInfo(ref, b, &info);
    EXPECT_EQ(double(info.sampleInterval), 0.002);
  }
  EXPECT_FALSE(HostBlockJoinsPrevious(ref, 0));
  EXPECT_TRUE(HostBlockJoinsPrevious(ref, 1));
  EXPECT_FALSE(HostBlockJoinsPrevious(ref, 2));
  EXPECT_TRUE(HostBlockJoinsPrevious(ref, 3));
  const BlockPosition inside = {1, 7};
  EXPECT_EQ(HostBlockPositionToSample(ref, &inside), 1007);
  const BlockPosition atEnd = {1, 1000};
  EXPECT_EQ(HostBlockPositionToSample(ref, &atEnd), 2000);
  EXPECT_TRUE(host().TakeProblems().empty());
  // An index outside the block names none of its samples: a problem, and 0.
  for (const int16_t index : {int16_t(-5), int16_t(1001), int16_t(32767)}) {
    const BlockPosition outside = {1, index};
    EXPECT_EQ(HostBlockPositionToSample(ref, &outside), 0) << index;
    const std::vector<std::string> problems = host().TakeProblems();
    ASSERT_EQ(problems.size(), 1u) << index;
    EXPECT_NE(problems[0].find("has no sample " + std::to_string(index)), std::string::npos) << problems[0];
  }
}

TEST_F(DataServicesTest, ChannelsAndScaleFactors) {
  const uint32_t ref = kymo::kDataAccessRef;
  EXPECT_EQ(HostGetValue(sdk::kValueChannelCount), 4);
  EXPECT_TRUE(HostChannelHasDataInBlock(ref, 2, 0));
  EXPECT_FALSE(HostChannelHasDataInBlock(ref, 2, 1));
  EXPECT_TRUE(HostChannelHasDataInBlock(ref, 1, 1));
  // No channel, or one beyond the document: no data, and nothing to report.
  EXPECT_FALSE(HostChannelHasDataInBlock(ref, 0, 0));
  EXPECT_FALSE(HostChannelHasDataInBlock(ref, 5, 0));
  ChannelInfoRecord mv{}, uv{}, raw{};
  HostGetChannelInfo(ref, 1, 0, &mv);
  HostGetChannelInfo(ref, 4, 0, &uv);
  HostGetChannelInfo(ref, 3, 0, &raw);
  // Voltages are handed over in millivolts, whatever the file's unit.
  EXPECT_DOUBLE_EQ(double(mv.scaleFactor), 1e-3);
  EXPECT_DOUBLE_EQ(double(uv.scaleFactor), 1e-3);
  // A channel in microvolts is handed over in millivolts.
  Handle u = HostLockChannelBlockData(ref, 4, 1);
  ASSERT_NE(u, nullptr);
  for (int i = 0; i < 1000; i += 111)
    EXPECT_EQ(reinterpret_cast<const float*>(*u)[i], float(double(Ramp(3, 1000 + i)) * 1e-3)) << i;
  HostUnlockChannelBlockData(ref, 4, 1);
  EXPECT_EQ(double(raw.scaleFactor), 1.0);
}

TEST_F(DataServicesTest, UnitsRecords) {
  const uint32_t ref = kymo::kDataAccessRef;
  UnitsRecord mv, raw, uv;
  HostGetChannelUnits(ref, 1, 0, &mv);
  HostGetChannelUnits(ref, 3, 0, &raw);
  HostGetChannelUnits(ref, 4, 0, &uv);
  EXPECT_TRUE(mv.conversionOn);
  EXPECT_EQ(Name(mv.unitName), "mV");
  EXPECT_EQ(Name(uv.unitName), "mV");
  // The samples are held in the channel's unit: shown values are data values.
  for (double v : {0.0, 1.0, -2.5, 1234.5}) {
    EXPECT_EQ(PhysicalToData(v, mv), v);
    EXPECT_EQ(PhysicalToData(v, raw), v);
  }
  EXPECT_FALSE(raw.conversionOn);
  EXPECT_EQ(double(raw.baseDivisor), 1.0);
  EXPECT_EQ(Name(raw.baseUnitName), "adu");
}

TEST_F(DataServicesTest, UnitsCompatibility) {
  const uint32_t ref = kymo::kDataAccessRef;
  UnitsRecord mv, mmhg, raw, uv;
  HostGetChannelUnits(ref, 1, 0, &mv);
  HostGetChannelUnits(ref, 2, 0, &mmhg);
  HostGetChannelUnits(ref, 3, 0, &raw);
  HostGetChannelUnits(ref, 4, 0, &uv);
  EXPECT_TRUE(HostUnitsCompatible(&mv, &uv));
  EXPECT_TRUE(HostUnitsCompatible(&uv, &mv));
  EXPECT_TRUE(HostUnitsCompatible(&mv, &mv));
  EXPECT_FALSE(HostUnitsCompatible(&mv, &mmhg));
  EXPECT_FALSE(HostUnitsCompatible(&raw, &mv));
  EXPECT_TRUE(HostUnitsCompatible(&raw, &raw));
  // A length byte that overstates its field is read only up to the field: the
  // last character is "m" (metre); the byte after the field would make it "mV".
  UnitsRecord hostile = mv;
  hostile.unitName[0] = 255;
  std::memset(hostile.unitName + 1, ' ', sizeof hostile.unitName - 1);
  hostile.unitName[sizeof hostile.unitName - 1] = 'm';
  std::memcpy(&hostile.displayField, "V", 2);
  EXPECT_FALSE(HostUnitsCompatible(&hostile, &mv));
}

TEST_F(DataServicesTest, SelectionsChooseTheAnalysedRange) {
  SelectionRecord p{}, s{};
  HostGetPrimarySelection(&p);
  EXPECT_FALSE(HostIsSelectionValid(&p));
  EXPECT_FALSE(HasReadableSelection());

  Select(1200, 300);  // dragged backwards
  HostGetPrimarySelection(&p);
  EXPECT_EQ(p.start, 300);
  EXPECT_EQ(p.end, 1200);
  EXPECT_TRUE(HostIsSelectionValid(&p));
  EXPECT_TRUE(HostIsSelectionReadable(&p));
  EXPECT_TRUE(HostUsePrimarySelection(&p));
  EXPECT_EQ(GetAnalysisSelection().start, 300);

  // A secondary selection, once set, is the analysed range.
  kymo::SetSelection(host(), SelectionKind::kSecondary, 3600, 3700);
  HostGetSecondarySelection(&s);
  EXPECT_TRUE(HostIsSelectionValid(&s));
  EXPECT_FALSE(HostUsePrimarySelection(&p));
  EXPECT_FALSE(HostUsePrimarySelection(&s));
  EXPECT_TRUE(HasReadableSelection());
  const SelectionRecord chosen = GetAnalysisSelection();
  EXPECT_EQ(chosen.start, 3600);
  EXPECT_EQ(chosen.end, 3700);
  // One that starts in the gap cannot be read: the primary stays the analysed range.
  kymo::SetSelection(host(), SelectionKind::kSecondary, 2100, 2700);
  EXPECT_TRUE(HostUsePrimarySelection(&p));
  EXPECT_EQ(GetAnalysisSelection().start, 300);
  kymo::ClearSelection(host(), SelectionKind::kSecondary);
  EXPECT_EQ(GetAnalysisSelection().start, 300);

  // Starting in the gap between blocks (at its first position, block 1's end, too):
  // nothing there to read. Block 2's first sample is.
  for (const int32_t start : {2000, 2100, 2500}) {
    SCOPED_TRACE(start);
    Select(start, 2600);
    HostGetPrimarySelection(&p);
    EXPECT_TRUE(HostIsSelectionValid(&p));
    EXPECT_EQ(HostIsSelectionReadable(&p), start == 2500);
  }
  // A record the host did not fill is not valid.
  SelectionRecord forged{};
  forged.start = 0;
  forged.end = 10;
  EXPECT_FALSE(HostIsSelectionValid(&forged));
  EXPECT_FALSE(HostIsSelectionReadable(&forged));
}

TEST_F(DataServicesTest, SampleHandlesAreBuiltOnceAndLockedWhileLent) {
  const uint32_t ref = kymo::kDataAccessRef;
  Handle h = HostLockChannelBlockData(ref, 1, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetHandleSize(h), 1000 * 4);
  const float* s = reinterpret_cast<const float*>(*h);
  for (int i = 0; i < 1000; i += 111) EXPECT_EQ(s[i], Ramp(0, 1000 + i));
  // Locked: the scramble after every service call leaves it where it is.
  const Ptr before = *h;
  HostSamplesInBlock(ref, 0);
  EXPECT_EQ(*h, before);
  HostUnlockChannelBlockData(ref, 1, 1);
  EXPECT_EQ(HGetState(h) & kHandleLockedMask, 0) << "free to move once nobody holds it";
  // Built once and kept: the same handle again, locked until its last unlock.
  EXPECT_EQ(HostLockChannelBlockData(ref, 1, 1), h);
  EXPECT_EQ(HostLockChannelBlockData(ref, 1, 1), h);
  HostUnlockChannelBlockData(ref, 1, 1);
  EXPECT_NE(HGetState(h) & kHandleLockedMask, 0);
  HostUnlockChannelBlockData(ref, 1, 1);
  EXPECT_EQ(HGetState(h) & kHandleLockedMask, 0);
  // No data: NULL, and its unlock is accepted.
  EXPECT_EQ(HostLockChannelBlockData(ref, 2, 1), nullptr);
  HostUnlockChannelBlockData(ref, 2, 1);
  EXPECT_EQ(kymo::CachedSampleHandleCount(host()), 1u);
  kymo::DetachRecording(host());
  EXPECT_EQ(kymo::CachedSampleHandleCount(host()), 0u);
  EXPECT_FALSE(TBIsValidHandle(h));
}

// The sample handles stay the host's: the extension cannot dispose or resize them
// through the services, and one it disposed or resized through the toolbox is built
// again rather than served.
TEST_F(DataServicesTest, ASampleHandleTheExtensionDisposesOrResizesIsNeverServed) {
  const uint32_t ref = kymo::kDataAccessRef;
  Handle h = HostLockChannelBlockData(ref, 1, 0);
  ASSERT_NE(h, nullptr);
  HostUnlockChannelBlockData(ref, 1, 0);
  HostDisposeHandle(h);
  EXPECT_TRUE(TBIsValidHandle(h));
  EXPECT_NE(HostSetHandleSize(h, 8), 0);
  EXPECT_EQ(GetHandleSize(h), 1000 * 4);
  EXPECT_EQ(host().TakeProblems().size(), 2u);

  const struct {
    const char* what;
    void (*spoil)(Handle);
  } cases[] = {
      {"disposed", [](Handle x) { DisposeHandle(x); }},
      {"shrunk", [](Handle x) { SetHandleSize(x, 8); }},
  };
  for (const auto& c : cases) {
    Handle lent = HostLockChannelBlockData(ref, 1, 0);
    HostUnlockChannelBlockData(ref, 1, 0);
    c.spoil(lent);
    Handle again = HostLockChannelBlockData(ref, 1, 0);
    ASSERT_NE(again, nullptr) << c.what;
    EXPECT_TRUE(TBIsValidHandle(again)) << c.what;
    ASSERT_EQ(GetHandleSize(again), 1000 * 4) << c.what;
    EXPECT_EQ(reinterpret_cast<const float*>(*again)[999], Ramp(0, 999)) << c.what;
    HostUnlockChannelBlockData(ref, 1, 0);
    EXPECT_EQ(host().TakeProblems().size(), 1u) << c.what;
  }
}

TEST_F(DataServicesTest, SampleHandleThatCannotBeBuilt) {
  const uint32_t ref = kymo::kDataAccessRef;
  TBFailAllocationsTagged("HostLockChannelBlockData");
  EXPECT_EQ(HostLockChannelBlockData(ref, 1, 0), nullptr);
  HostUnlockChannelBlockData(ref, 1, 0);
  TBResetAllocationFaults();
  EXPECT_NE(HostLockChannelBlockData(ref, 1, 0), nullptr);
  HostUnlockChannelBlockData(ref, 1, 0);
}

// Samples read on first use whose reading fails (memory, the file): no handle, as for a
// block without data, the lock still balanced by its unlock, the failure said; the
// next lock reads again.
TEST_F(DataServicesTest, SamplesThatCannotBeReadGiveNoHandle) {
  struct FailingSource : kymo::doc::SampleSource {
    mutable int failures = 2;
    void Read(int, int64_t, int32_t count, float* out) const override {
      if (failures == 2) {
        --failures;
        throw std::bad_alloc();
      }
      if (failures == 1) {
        --failures;
        throw std::runtime_error("r.dat: read error");
      }
      for (int32_t i = 0; i < count; ++i) out[i] = 7.0f;
    }
  };
  auto r = std::make_shared<kymo::doc::Recording>();
  r->AddChannel(kymo::doc::MakeChannel("I", "mV"));
  kymo::doc::Segment segment;
  segment.interval = 0.001;
  segment.length = 100;
  segment.source = std::make_shared<FailingSource>();
  segment.fromSource = {true};
  r->AppendSegment(std::move(segment));
  Attach(r);
  const uint32_t ref = kymo::kDataAccessRef;
  for (const char* why : {"out of memory", "r.dat: read error"}) {
    EXPECT_EQ(HostLockChannelBlockData(ref, 1, 0), nullptr);
    HostUnlockChannelBlockData(ref, 1, 0);
    const auto problems = host().TakeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(std::string("channel 1, block 0 could not be read: ") + why), std::string::npos)
        << problems[0];
  }
  Handle h = HostLockChannelBlockData(ref, 1, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(reinterpret_cast<const float*>(*h)[99], 7.0f);
  HostUnlockChannelBlockData(ref, 1, 0);
  EXPECT_TRUE(host().TakeProblems().empty());
}

TEST_F(DataServicesTest, MisuseIsReported) {
  struct Misuse {
    const char* what;
    std::function<void()> call;
  };
  const Misuse cases[] = {
      {"unknown reference", [] { HostBlockOfSample(1234, 0); }},
      {"no block 4", [] { HostSamplesInBlock(kymo::kDataAccessRef, 4); }},
      {"no block -1", [] { HostBlockJoinsPrevious(kymo::kDataAccessRef, -1); }},
      {"no channel 9", [] {
         UnitsRecord u;
         HostGetChannelUnits(kymo::kDataAccessRef, 9, 0, &u);
       }},
      {"unlock without lock", [] { HostUnlockChannelBlockData(kymo::kDataAccessRef, 1, 0); }},
  };
  for (const Misuse& m : cases) {
    m.call();
    EXPECT_EQ(host().TakeProblems().size(), 1u) << m.what;
  }
  kymo::DetachRecording(host());
  HostBlockOfSample(kymo::kDataAccessRef, 0);
  EXPECT_EQ(host().TakeProblems().size(), 1u) << "no recording";
}

}  // namespace
}  // namespace datatest
