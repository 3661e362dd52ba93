// Reading the input leads into the local data: status codes, the sample limit,
// scale matching, units, offset removal, derivation through the bundle's lead
// table, the lead means and the mean axis.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>

#include "analysis/axis.h"
#include "data/block_access.h"
#include "data/extract.h"
#include "data_fixture.h"
#include "frame/host_services.h"
#include "services/data_document.h"
#include "text/strings.h"

namespace datatest {
namespace {

// Radians in one degree: multiplying turns degrees into radians, dividing turns an arc tangent
// back into degrees.
constexpr double kDeg = std::numbers::pi / 180.0;

// Leads I and II of a heart vector of the given angle (degrees) and magnitude.
float LeadIOf(double theta, double magnitude) { return float(magnitude * std::cos(theta * kDeg)); }
// Lead II's axis lies 60 degrees from lead I's. A vector at 60 degrees shows its full magnitude
// here and half of it in lead I.
float LeadIIOf(double theta, double magnitude) { return float(magnitude * std::cos((theta - 60.0) * kDeg)); }

// The six limb leads from I and II.
double LimbLead(int lead, double i, double ii) {
  switch (lead) {
    case 1: return i;
    case 2: return ii;
    case 3: return ii - i;
    case 4: return -(i + ii) / 2;
    case 5: return i - ii / 2;
    default: return ii - i / 2;
  }
}

// A vector that turns through a loop, so that every lead moves.
double LoopAngle(int64_t position) { return 40.0 + 70.0 * std::sin(double(position) * 0.013); }
// Stays between 0.4 and 1.3, so the vector never vanishes and its direction is always defined. The
// angle swings between -30 and 110 degrees.
double LoopMagnitude(int64_t position) { return 0.4 + 0.9 * std::fabs(std::sin(double(position) * 0.021)); }
// Computed in double and rounded to float once. The recordings are filled from this same function,
// so an input lead can be compared exactly, while a derived lead needs a tolerance.
float LoopLead(int lead, int64_t position) {
  const double theta = LoopAngle(position), m = LoopMagnitude(position);
  return float(LimbLead(lead, m * std::cos(theta * kDeg), m * std::cos((theta - 60.0) * kDeg)));
}

// Mean of float samples as the extension forms it: a double sum in four lanes
// (sample i into lane i mod 4, a tail of fewer than four into lane 0, joined as
// (0 + 1) + (2 + 3)), rounded once. One pass in order can differ from it in the
// last place of the sum, and so, in a tie, in the float mean.
float FloatMean(const std::vector<float>& v) {
  double lane[4] = {0, 0, 0, 0};
  // With 10 samples whole is 8: samples 0 to 7 go round the four lanes twice, and samples 8 and 9
  // both land in lane 0. An empty vector would give 0 / 0, a NaN.
  const size_t whole = v.size() / 4 * 4;
  for (size_t i = 0; i < whole; ++i) lane[i % 4] += v[i];
  for (size_t i = whole; i < v.size(); ++i) lane[0] += v[i];
  const double sum = (lane[0] + lane[1]) + (lane[2] + lane[3]);
  return float(sum / double(v.size()));
}

// The first byte holds the length and the characters follow it; there is no terminating zero to
// rely on.
std::string PascalText(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

class ExtractTest : public DataTest {
 protected:
  // Six channels holding the six limb leads of the loop, in lead order.
  void AttachSixLeads(int64_t length, int32_t blockSamples = 32000) {
    // Sample functions number channels from 0, leads count from 1, hence the c + 1 below. The
    // services number channels from 1, so lead n is found on channel n.
    RecordingBuilder b;
    for (const char* name : {"I", "II", "III", "aVR", "aVL", "aVF"}) b.Channel(name, "mV");
    b.Segment(length, [](int c, int64_t p) { return LoopLead(c + 1, p); }, {}, true, blockSamples);
    Attach(b.Build());
  }
};

// Two samples are the least that can be read. The selection [10, 12) is valid with a count of 2,
// while [10, 11) and [10, 10) are treated as no selection and leave a count of 0.
TEST_F(ExtractTest, SelectionLengths) {
  AttachSixLeads(1000);
  struct Case {
    int64_t start, end;
    int16_t status;
    int32_t count;
  };
  for (Case c : {Case{10, 12, kDataValid, 2}, {10, 11, kDataNoSelection, 0}, {10, 10, kDataNoSelection, 0},
                 {0, 1000, kDataValid, 1000}}) {
    Select(c.start, c.end);
    // A new record per case starts without lead arrays, so an array found after the read was made
    // by that read and a missing one was not merely released.
    LocalDataHandle local = MakeLocal();
    Extract(local);
    EXPECT_EQ((*local)->dataStatus, c.status) << c.start << ".." << c.end;
    EXPECT_EQ((*local)->sampleCount, c.count);
    for (int lead = 1; lead <= 6; ++lead)
      EXPECT_EQ((*local)->leadSamples[lead - 1] != nullptr, c.status == kDataValid) << lead;
  }
}

// Nothing is selected here. The read has to settle its status before it looks up a block or opens
// a busy section, which the log would show.
TEST_F(ExtractTest, NoSelectionTouchesNoBlock) {
  AttachSixLeads(1000);
  LocalDataHandle local = MakeLocal();
  StartLog();
  Extract(local);
  StopLog();
  EXPECT_EQ((*local)->dataStatus, kDataNoSelection);
  EXPECT_EQ(Log()->Count("HostBlockOfSample"), 0u);
  EXPECT_EQ(Log()->Count("HostBeginBusy"), 0u);
}

TEST_F(ExtractTest, MoreThanTheLimitIsCutWithOneNote) {
  AttachSixLeads(20000);
  // One sample over the limit: [100, 16101) holds 16001 samples.
  Select(100, 100 + kMaxSampleCount + 1);
  LocalDataHandle local = MakeLocal();
  Extract(local);
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  EXPECT_EQ((*local)->sampleCount, kMaxSampleCount);
  // Taking the notes also empties the host's list, so the count of one after the second read
  // proves that the note was given again.
  const auto notes = host().TakeNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], kymo::PascalToUTF8(ListString((*local)->messageStrings, 10)));
  EXPECT_FALSE(notes[0].empty());
  for (int lead = 1; lead <= 6; ++lead) EXPECT_EQ(GetHandleSize((*local)->leadSamples[lead - 1]), kMaxSampleCount * 4);
  // The first 16000 samples of the selection; the note again, once.
  (*local)->removeOffset = false;
  (*local)->dataStatus = kDataStale;
  // Offset removal is off for this read, so the lead holds the recorded values: the first is that
  // of position 100 and the last that of 100 + 16000 - 1 = 16099.
  Extract(local);
  EXPECT_EQ(Lead(local, 1).front(), LoopLead(1, 100));
  EXPECT_EQ(Lead(local, 1).back(), LoopLead(1, 100 + kMaxSampleCount - 1));
  EXPECT_EQ(host().TakeNotes().size(), 1u);
  // Exactly the limit: no note.
  Select(0, kMaxSampleCount);
  (*local)->dataStatus = kDataStale;
  // A selection of exactly 16000 samples loses nothing, so the limit itself must not count as
  // exceeded.
  Extract(local);
  EXPECT_EQ((*local)->sampleCount, kMaxSampleCount);
  EXPECT_TRUE(host().TakeNotes().empty());
}

TEST_F(ExtractTest, DerivesEveryLeadFromEveryInputPair) {
  AttachSixLeads(600);
  Select(0, 600);
  // Goes through the 30 ordered pairs of different leads. Order matters, since each lead must be
  // derivable whichever of the two inputs is the primary.
  for (int p = 1; p <= 6; ++p) {
    for (int s = 1; s <= 6; ++s) {
      if (p == s) continue;
      LocalDataHandle local = MakeLocal();
      (*local)->leadChannel[0] = (*local)->leadChannel[1] = 0;
      (*local)->primaryLead = int16_t(p);
      (*local)->secondaryLead = int16_t(s);
      (*local)->leadChannel[p - 1] = int16_t(p);
      (*local)->leadChannel[s - 1] = int16_t(s);
      (*local)->removeOffset = false;
      // Offset removal has to be off: it would shift each input by its own first sample, and the
      // derived leads would no longer match the loop's values.
      Extract(local);
      ASSERT_EQ((*local)->dataStatus, kDataValid) << p << "," << s;
      for (int j = 1; j <= 6; ++j) {
        const std::vector<float> lead = Lead(local, j);
        ASSERT_EQ(lead.size(), 600u);
        // Every seventh sample is enough for a smooth curve. The tolerance allows for the rounding
        // of the float inputs and of the derivation.
        for (int i = 0; i < 600; i += 7)
          ASSERT_NEAR(lead[size_t(i)], LoopLead(j, i), 2e-6) << "lead " << j << " from " << p << "," << s;
      }
    }
  }
}

TEST_F(ExtractTest, UnequalScaleFactorsMeetInTheUnitsLead) {
  // The factors are what the recording states, the multipliers what the read must apply to the
  // recorded values, and the ratio is the primary's factor over the secondary's as the extension
  // receives them.
  struct Case {
    const char* what;
    const char *unitP, *unitS;
    double factorP, factorS;
    double expectP, expectS;  // multipliers of the recorded values
    const char* units;
    double ratio;  // the scale factors the extension is handed: voltages come in millivolts
  };
  // The input with the larger factor keeps its values and names the units; the other is multiplied
  // by the smaller factor over the larger. With 2000 and 1000 the secondary is halved, so a
  // recorded 0.5 becomes 0.25. In the voltage rows the host has already converted to millivolts,
  // so the ratio is 1 although the recorded values still change, as by 1e3 for volts.
  const Case cases[] = {
      {"equal", "kPa", "kPa", 1e3, 1e3, 1, 1, "kPa", 1},
      {"fP = 2 fS halves the secondary", "kPa", "Pa", 2e3, 1e3, 1, 0.5, "kPa", 2},
      {"fS = 2 fP halves the primary", "kPa", "Pa", 1e3, 2e3, 0.5, 1, "Pa", 0.5},
      {"kPa with Pa", "kPa", "Pa", 1e3, 1, 1, 1e-3, "kPa", 1e3},
      {"Pa with kPa", "Pa", "kPa", 1, 1e3, 1e-3, 1, "kPa", 1e-3},
      {"mV with uV", "mV", "uV", 1e-3, 1e-6, 1, 1e-3, "mV", 1},
      {"uV with mV", "uV", "mV", 1e-6, 1e-3, 1e-3, 1, "mV", 1},
      {"uV with uV: in millivolts", "uV", "uV", 1e-6, 1e-6, 1e-3, 1e-3, "mV", 1},
      {"V with mV", "V", "mV", 1, 1e-3, 1e3, 1, "mV", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The two channels start at 0.25 and 0.5 and rise by 0.125 per sample. These values are exact
    // in float and differ between the channels, so swapped inputs or a multiplier on the wrong one
    // would show.
    Attach(RecordingBuilder()
               .Channel("P", c.unitP)
               .Channel("S", c.unitS)
               .ScaleFactor(0, c.factorP)
               .ScaleFactor(1, c.factorS)
               .Segment(50, [](int ch, int64_t p) { return float(ch + 1) * 0.25f + float(p) * 0.125f; })
               .Build());
    Select(0, 50);
    LocalDataHandle local = MakeLocal();
    (*local)->removeOffset = false;
    Extract(local);
    ASSERT_EQ((*local)->dataStatus, kDataValid);
    const auto lead1 = Lead(local, 1), lead2 = Lead(local, 2);
    for (int i = 0; i < 50; ++i) {
      EXPECT_FLOAT_EQ(lead1[size_t(i)], float(double(0.25f + float(i) * 0.125f) * c.expectP));
      EXPECT_FLOAT_EQ(lead2[size_t(i)], float(double(0.5f + float(i) * 0.125f) * c.expectS));
    }
    EXPECT_EQ(PascalText((*local)->leadUnits.unitName), c.units);
    EXPECT_TRUE((*local)->leadUnits.conversionOn);
    EXPECT_DOUBLE_EQ((*local)->leadScaleRatio, c.ratio);
  }
}

// The host hands over raw units with the conversion switched off. After the read the record must
// have it on, with an offset of 0 and the base unit's name as its unit name, while PhysicalToData
// still gives the same results.
TEST_F(ExtractTest, RawUnitsAreNormalisedToAConversion) {
  Attach(RecordingBuilder()
             .Channel("I", "adu")
             .Channel("II", "adu")
             .Segment(20, [](int, int64_t p) { return float(p); })
             .Build());
  Select(0, 20);
  LocalDataHandle local = MakeLocal();
  Extract(local);
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  const UnitsRecord& u = (*local)->leadUnits;
  EXPECT_TRUE(u.conversionOn);
  EXPECT_EQ(u.displayField, 3);
  EXPECT_EQ(double(u.conversionOffset), 0.0);
  EXPECT_EQ(PascalText(u.unitName), "adu");
  // The same values as before the normalisation: raw values divided by the base divisor.
  for (double v : {0.0, 1.0, 37.5}) EXPECT_EQ(PhysicalToData(v, u), v / u.baseDivisor);
}

// No factor turns a pressure into a voltage, so the read has to stop after comparing the units.
// The counts of zero show that no samples were locked and no busy section was opened by then.
TEST_F(ExtractTest, IncompatibleUnitsReadNothing) {
  Attach(RecordingBuilder()
             .Channel("I", "mV")
             .Channel("BP", "mmHg")
             .Segment(100, [](int, int64_t p) { return float(p); })
             .Build());
  Select(0, 100);
  LocalDataHandle local = MakeLocal();
  StartLog();
  Extract(local);
  StopLog();
  EXPECT_EQ((*local)->dataStatus, kDataUnitsIncompatible);
  EXPECT_EQ(Log()->Count("HostLockChannelBlockData"), 0u);
  EXPECT_EQ(Log()->Count("HostBeginBusy"), 0u);
  for (Handle h : (*local)->leadSamples) EXPECT_EQ(h, nullptr);
}

TEST_F(ExtractTest, InputChannelMissingInTheFirstBlock) {
  Attach(RecordingBuilder()
             .Channel("I", "mV")
             .Channel("II", "mV")
             .Segment(100, [](int, int64_t p) { return float(p); }, {false, true}, true, 100)
             .Segment(100, [](int, int64_t p) { return float(p); }, {}, true, 100)
             .Build());
  // The selection starts in block 0, where channel 1 has no data. That it has data in block 1,
  // where the selection ends, does not help: the first block decides.
  Select(50, 150);
  LocalDataHandle local = MakeLocal();
  StartLog();
  Extract(local);
  StopLog();
  EXPECT_EQ((*local)->dataStatus, kDataNoChannelData);
  EXPECT_EQ((*local)->sampleCount, 0);
  for (Handle h : (*local)->leadSamples) EXPECT_EQ(h, nullptr);
  // The secondary's records and the block's are fetched all the same.
  const auto units = Log()->Only({"HostGetChannelUnits"});
  // The single request is for channel 2, so the units of the primary, which has no data here, are
  // not asked for. Argument 0 is the access reference and argument 1 the channel.
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].args[1], "2");
  EXPECT_EQ(Log()->Count("HostGetBlockInfo"), 1u);
  EXPECT_EQ(double((*local)->blockInfo.sampleInterval), 0.001);
  EXPECT_EQ(Log()->Count("HostLockChannelBlockData"), 0u);
}

TEST_F(ExtractTest, EndOnTheNextBlocksFirstSampleChecksThatBlock) {
  // Block 1 starts right after block 0 but does not join it.
  Attach(RecordingBuilder()
             .Channel("I", "mV")
             .Channel("II", "mV")
             .Segment(100, [](int, int64_t p) { return float(p); }, {}, true, 100)
             .Segment(100, [](int, int64_t p) { return float(p); }, {}, false, 100, 100)
             .Build());
  struct Case {
    int64_t end;
    int16_t status;
  };
  // The end position itself is looked up. With an end of 100 the samples 50 to 99 all lie in block
  // 0, yet 100 belongs to block 1, whose missing join rejects the read. With 99 the lookup stays
  // in block 0 and no join is asked about.
  for (Case c : {Case{100, kDataBlockNotJoined}, {99, kDataValid}}) {
    Select(50, c.end);
    LocalDataHandle local = MakeLocal();
    StartLog();
    Extract(local);
    StopLog();
    EXPECT_EQ((*local)->dataStatus, c.status) << c.end;
    const auto joins = Log()->Only({"HostBlockJoinsPrevious"});
    if (c.status == kDataBlockNotJoined) {
      ASSERT_EQ(joins.size(), 1u);
      EXPECT_EQ(joins[0].args[1], "1");
      EXPECT_EQ(Log()->Count("HostLockChannelBlockData"), 0u);
    } else {
      EXPECT_TRUE(joins.empty());
    }
  }
}

TEST_F(ExtractTest, ReadsAcrossJoinedBlocks) {
  // Blocks of 128 samples: the first selected position, 100, lies in block 0, and the last, 899,
  // lies in block 7, which starts at 896.
  AttachSixLeads(1000, 128);
  Select(100, 900);
  LocalDataHandle local = MakeLocal();
  (*local)->removeOffset = false;
  StartLog();
  Extract(local);
  StopLog();
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  // Blocks 0..7 hold positions 0..1023: the selection spans blocks 0 to 7.
  EXPECT_EQ(Log()->Count("HostBlockJoinsPrevious"), 7u);
  // Each of the two inputs locks each of the eight blocks once. The joins counted above are one
  // fewer than the blocks, since the first block needs none.
  EXPECT_EQ(Log()->Count("HostLockChannelBlockData"), 2u * 8u);
  EXPECT_EQ(Log()->Count("HostBeginBusy"), Log()->Count("HostEndBusy"));
  const auto lead1 = Lead(local, 1), lead2 = Lead(local, 2);
  // Exact equality over the whole range would reveal a sample lost or doubled at a seam, such as
  // the one between samples 27 and 28, where position 128 opens block 1.
  for (int i = 0; i < 800; ++i) {
    ASSERT_EQ(lead1[size_t(i)], LoopLead(1, 100 + i)) << i;
    ASSERT_EQ(lead2[size_t(i)], LoopLead(2, 100 + i)) << i;
  }
}

// Units whose conversion adds an offset, which Kymo's own units never do: removing the
// offset from the samples takes it out of the conversion too.
constexpr int kGetChannelUnits = 485;
// A quarter is exact in binary, so the offset can be compared for equality after it has passed
// through the record.
constexpr double kUnitsOffset = 0.25;
// Must be set before the table entry is replaced: the replacement forwards through it, and the
// entry is restored from it.
HostService gRealGetChannelUnits = nullptr;
// The real service fills the record first, and only then is the offset overwritten; the other way
// round it could be lost. The remaining fields stay as the host gave them.
void GetChannelUnitsWithAnOffset(uint32_t ref, int32_t channel, int32_t block, UnitsRecord* units) {
  reinterpret_cast<void (*)(uint32_t, int32_t, int32_t, UnitsRecord*)>(gRealGetChannelUnits)(ref, channel, block,
                                                                                             units);
  units->conversionOffset = kUnitsOffset;
}

TEST_F(ExtractTest, RemoveOffsetStartsBothInputsAtZero) {
  // The two inputs start at different levels, 0.35 and about 0.97, so subtracting one input's
  // first sample from both would be noticed.
  const auto dc = [](int c, int64_t p) {
    return float((c == 0 ? 0.35 : 0.8) + 0.2 * std::sin(double(p) * 0.05 + c));
  };
  Attach(RecordingBuilder().Channel("I", "mV").Channel("II", "mV").Segment(400, dc).Build());
  Select(0, 400);
  gRealGetChannelUnits = host().Table()->entry[kGetChannelUnits];
  host().Table()->entry[kGetChannelUnits] = reinterpret_cast<HostService>(&GetChannelUnitsWithAnOffset);
  // A destructor puts the entry back, because a failing ASSERT returns from the test early and
  // would skip a plain statement at its end.
  struct Restore {
    HostTable* table;
    ~Restore() { table->entry[kGetChannelUnits] = gRealGetChannelUnits; }
  } restore{host().Table()};
  struct Outcome {
    std::vector<float> lead1, lead2;
    float mean1, mean2;
    double axis;
  };
  Outcome with[2];
  // The first pass reads with the offset kept, the second with it removed. Each gets its own
  // record, so the changed units of one cannot reach the other.
  for (int removeOffset = 0; removeOffset <= 1; ++removeOffset) {
    LocalDataHandle local = MakeLocal();
    (*local)->removeOffset = Boolean(removeOffset);
    Extract(local);
    ASSERT_EQ((*local)->dataStatus, kDataValid);
    Outcome& o = with[removeOffset];
    o.lead1 = Lead(local, 1);
    o.lead2 = Lead(local, 2);
    o.mean1 = (*local)->leadMean[0];
    o.mean2 = (*local)->leadMean[1];
    o.axis = (*local)->meanAxis;
    // The means must be those of the final arrays, after the offset is removed, and the axis must
    // follow from these means.
    EXPECT_EQ(o.mean1, FloatMean(o.lead1));
    EXPECT_EQ(o.mean2, FloatMean(o.lead2));
    EXPECT_NEAR(o.axis, ComputeAxisAngle(o.mean1, o.mean2), 1e-12);
    EXPECT_EQ(double((*local)->leadUnits.conversionOffset), removeOffset ? 0.0 : kUnitsOffset);
  }
  // Off: the recorded values. On: each input lead less its first sample, exactly 0 at the start.
  EXPECT_EQ(with[1].lead1[0], 0.0f);
  EXPECT_EQ(with[1].lead2[0], 0.0f);
  // The expected values are float differences of the same two recorded floats, so they can be
  // compared exactly rather than within a tolerance.
  for (size_t i = 0; i < 400; ++i) {
    EXPECT_EQ(with[0].lead1[i], dc(0, int64_t(i)));
    EXPECT_EQ(with[1].lead1[i], dc(0, int64_t(i)) - dc(0, 0));
    EXPECT_EQ(with[1].lead2[i], dc(1, int64_t(i)) - dc(1, 0));
  }
  // The DC part moves the mean axis by many degrees.
  EXPECT_GT(std::fabs(with[0].axis - with[1].axis), 10.0);
}

// A missing sample leaves the means of the samples at which every lead is a number (one
// set for all six leads), not NaN; without one the means are the plain ones.
TEST_F(ExtractTest, MeansLeaveOutMissingSamples) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto f = [=](int c, int64_t p) {
    if ((c == 0 && p == 10) || (c == 1 && p == 20)) return nan;
    return c == 0 ? 0.5f + 0.01f * float(p) : 1.0f - 0.02f * float(p % 7);
  };
  Attach(RecordingBuilder().Channel("I", "mV").Channel("II", "mV").Segment(40, f).Build());
  Select(0, 40);
  LocalDataHandle local = MakeLocal();
  (*local)->removeOffset = false;
  Extract(local);
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  double sums[6] = {};
  int used = 0;
  for (int i = 0; i < 40; ++i) {
    // Both positions are left out for all six leads, also position 20 in lead I, which holds a
    // number there. That leaves 38 of the 40 samples.
    if (i == 10 || i == 20) continue;
    for (int k = 0; k < 6; ++k) sums[k] += double(Lead(local, k + 1)[size_t(i)]);
    ++used;
  }
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ((*local)->leadMean[k], float(sums[k] / used)) << "lead " << k + 1;
  EXPECT_NEAR((*local)->meanAxis, ComputeAxisAngle((*local)->leadMean[0], (*local)->leadMean[1]), 1e-12);
  EXPECT_TRUE(std::isfinite((*local)->meanAxis));
}

// Leading samples that are missing or infinite stay so; the offset is the first number's.
TEST_F(ExtractTest, RemoveOffsetSkipsLeadingSamplesThatAreNoNumber) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Channel 1 reads NaN, -infinity, 2, 3 and so on, so its offset is 2 and sample i becomes i - 2.
  // Channel 2 starts with the number 3, so its offset is simply its first sample.
  const auto f = [=](int c, int64_t p) {
    if (c == 0) return p == 0 ? nan : p == 1 ? -inf : float(p);
    return c == 1 ? 3.0f + float(p) : nan;  // channel 3: nothing but gaps
  };
  Attach(RecordingBuilder().Channel("I", "mV").Channel("II", "mV").Channel("none", "mV").Segment(50, f).Build());
  Select(0, 50);
  LocalDataHandle local = MakeLocal();
  Extract(local);
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  const auto lead1 = Lead(local, 1), lead2 = Lead(local, 2);
  EXPECT_TRUE(std::isnan(lead1[0]));
  EXPECT_EQ(lead1[1], -inf);
  for (size_t i = 2; i < 50; ++i) EXPECT_EQ(lead1[i], float(i) - 2.0f) << i;
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(lead2[i], float(i)) << i;

  (*local)->leadChannel[1] = 3;
  // The secondary now reads the channel made of gaps, which has no number to take as the offset.
  // The read must still succeed and leave the lead all NaN.
  Extract(local);
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  for (float v : Lead(local, 2)) EXPECT_TRUE(std::isnan(v));
}

TEST_F(ExtractTest, MeanAxisIsTheAxisOfTheMeanNotTheMeanOfAxes) {
  // Half the samples point along lead I with magnitude 2, half towards aVF with 0.2:
  // the mean vector lies near 5.7 degrees; the per-sample angles average 45.
  const auto f = [](int c, int64_t p) {
    // The first half gives I = 2 and II = 1, the second I = 0 and II of about 0.17. As vectors the
    // halves are (2, 0) and (0, 0.2), with the mean (1, 0.1), whose angle is atan(0.1), about 5.7
    // degrees.
    const bool first = p < 100;
    const double theta = first ? 0.0 : 90.0, m = first ? 2.0 : 0.2;
    return c == 0 ? LeadIOf(theta, m) : LeadIIOf(theta, m);
  };
  Attach(RecordingBuilder().Channel("I", "mV").Channel("II", "mV").Segment(200, f).Build());
  Select(0, 200);
  LocalDataHandle local = MakeLocal();
  (*local)->removeOffset = false;
  Extract(local);
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  double angleSum = 0;
  // Forms the wrong answer on purpose: the average of 0 and 90 degrees ignores how long the
  // vectors are. The last check makes sure that the two results lie far enough apart to be told
  // from each other.
  for (int64_t p = 0; p < 200; ++p) angleSum += ComputeAxisAngle(f(0, p), f(1, p));
  const double meanOfAngles = angleSum / 200;
  EXPECT_NEAR(meanOfAngles, 45.0, 1e-4);
  EXPECT_NEAR((*local)->meanAxis, std::atan(0.1) / kDeg, 1e-4);
  EXPECT_GT(std::fabs((*local)->meanAxis - meanOfAngles), 30.0);
}

TEST_F(ExtractTest, IdealHeartVectorAtEveryDegree) {
  LocalDataHandle local = nullptr;
  for (int deg = -179; deg <= 180; ++deg) {
    // The magnitude varies from sample to sample, the direction not.
    Attach(RecordingBuilder()
               .Channel("I", "mV")
               .Channel("II", "mV")
               .Segment(64, [deg](int c, int64_t p) {
                 // Runs from 0.5 to 1.4375 and repeats every 16 samples. Scaling a vector by a
                 // positive number keeps its direction, so the mean must point the same way as
                 // each sample.
                 const double m = 0.5 + double(p % 16) / 16.0;
                 return c == 0 ? LeadIOf(deg, m) : LeadIIOf(deg, m);
               })
               .Build());
    Select(0, 64);
    // One record serves all 360 directions, so each read also has to replace what the previous
    // direction left in the arrays and the axis.
    if (!local) local = MakeLocal();
    (*local)->removeOffset = false;
    (*local)->dataStatus = kDataStale;
    Extract(local);
    ASSERT_EQ((*local)->dataStatus, kDataValid) << deg;
    const double axis = (*local)->meanAxis;
    EXPECT_NEAR(axis, ComputeAxisAngle(FloatMean(Lead(local, 1)), FloatMean(Lead(local, 2))), 1e-12) << deg;
    // 180 and -180 degrees are the same direction, and the axis is reported as -180 there. The
    // other whole degrees are expected unchanged.
    const double expected = deg == 180 ? -180.0 : double(deg);
    EXPECT_NEAR(axis, expected, 1e-5) << deg;
    EXPECT_NEAR(Lead(local, 3)[5], Lead(local, 2)[5] - Lead(local, 1)[5], 1e-6) << deg;
  }
}

TEST_F(ExtractTest, OutOfMemoryForAnInputLead) {
  AttachSixLeads(500);
  Select(0, 500);
  LocalDataHandle local = MakeLocal();
  StartLog();
  // Set after MakeLocal, so that only the read meets the fault: the array of the first input
  // cannot be had.
  TBFailAllocationsTagged("HostNewDataHandle");
  Extract(local);
  TBResetAllocationFaults();
  StopLog();
  EXPECT_EQ((*local)->dataStatus, kDataNoMemory);
  for (Handle h : (*local)->leadSamples) EXPECT_EQ(h, nullptr);
  EXPECT_EQ((*local)->sampleCount, 0);
  // The failing path must close each busy section it opened. No block has been locked, because the
  // array is needed before any samples are fetched.
  EXPECT_EQ(Log()->Count("HostBeginBusy"), Log()->Count("HostEndBusy"));
  EXPECT_EQ(Log()->Count("HostLockChannelBlockData"), 0u);
}

TEST_F(ExtractTest, OutOfMemoryForTheSecondInputAfterTheFirstWasRead) {
  AttachSixLeads(500);
  Select(0, 500);
  // The host allocates its sample handles on the first lock and keeps them. This read gets that
  // done, so that the fault set below counts only the allocations for the second record's lead
  // arrays.
  LocalDataHandle warm = MakeLocal();
  Extract(warm);  // builds the host's sample handles
  LocalDataHandle local = MakeLocal();
  StartLog();
  // Lets one allocation succeed and fails the next: the primary gets its array, the secondary does
  // not. The primary's array must then be released too, leaving no half-read record.
  TBFailAllocationAfter(1);
  Extract(local);
  TBResetAllocationFaults();
  StopLog();
  EXPECT_EQ((*local)->dataStatus, kDataNoMemory);
  for (Handle h : (*local)->leadSamples) EXPECT_EQ(h, nullptr);
  // The primary was read, the secondary never.
  EXPECT_EQ(Log()->Count("HostLockChannelBlockData"), 1u);
  EXPECT_EQ(Log()->Count("HostBeginBusy"), Log()->Count("HostEndBusy"));
}

TEST_F(ExtractTest, OutOfMemoryForADerivedLead) {
  AttachSixLeads(500);
  Select(0, 500);
  struct Case {
    int16_t primary, secondary;
    int missing;       // the first derived lead: its allocation fails
    bool axisDefined;  // leads I and II both present
  };
  // With inputs 1 and 2 the first lead to derive is 3; with 3 and 6 it is lead 1, without which no
  // mean axis can be formed.
  for (Case c : {Case{1, 2, 3, true}, {3, 6, 1, false}}) {
    LocalDataHandle local = nullptr;
    // The first read builds the host's sample handles; the second meets the fault.
    for (int pass = 0; pass < 2; ++pass) {
      // The second pass needs a new record: arrays kept from the first would change the number of
      // allocations, and the fault would hit another lead or none.
      local = MakeLocal();
      (*local)->leadChannel[0] = (*local)->leadChannel[1] = 0;
      (*local)->primaryLead = c.primary;
      (*local)->secondaryLead = c.secondary;
      (*local)->leadChannel[c.primary - 1] = c.primary;
      (*local)->leadChannel[c.secondary - 1] = c.secondary;
      if (pass == 0) Extract(local);
    }
    (*local)->meanAxis = 77.0;
    // The two inputs take the allocations that succeed, so the third, for the first derived lead,
    // fails.
    TBFailAllocationAfter(2);
    Extract(local);
    TBResetAllocationFaults();
    EXPECT_EQ((*local)->dataStatus, kDataValid);
    // The failure costs that one lead only. The leads derived after it are present, and the data
    // still count as valid.
    for (int j = 1; j <= 6; ++j) EXPECT_EQ((*local)->leadSamples[j - 1] == nullptr, j == c.missing) << j;
    if (c.axisDefined)
      EXPECT_NEAR((*local)->meanAxis, ComputeAxisAngle((*local)->leadMean[0], (*local)->leadMean[1]), 1e-12);
    else
      EXPECT_EQ((*local)->meanAxis, 0.0);
  }
}

TEST_F(ExtractTest, ReusesArraysOnARepeatedRead) {
  AttachSixLeads(500);
  Select(0, 300);
  LocalDataHandle local = MakeLocal();
  Extract(local);
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  Select(0, 200);
  (*local)->dataStatus = kDataStale;
  Extract(local);
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  // The arrays held 300 samples after the first read. They must follow the new count, 200 floats
  // of 4 bytes or 800 bytes each, rather than keep their former size.
  for (int lead = 1; lead <= 6; ++lead) EXPECT_EQ(GetHandleSize((*local)->leadSamples[lead - 1]), 200 * 4);
}

TEST_F(ExtractTest, NullHandle) {
  AttachSixLeads(100);
  // A readable selection exists, so the empty log is due to the null handle alone: both functions
  // must return before they ask the host for anything.
  Select(0, 100);
  StartLog();
  ExtractLeadData(nullptr);
  InvalidateLeadData(true, true, nullptr);
  StopLog();
  EXPECT_TRUE(Log()->Calls().empty());
}

}  // namespace
}  // namespace datatest
