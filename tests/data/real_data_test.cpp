// The data path on real recordings (../shared/data): derived limb leads
// against the recorded ones, a multi-segment record read across its boundary,
// a long format-212 record, and values that are not numbers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>

#include "analysis/axis.h"
#include "data/extract.h"
#include "data_fixture.h"
#include "frame/host_services.h"
#include "kymo/doc/csv.h"
#include "kymo/doc/open.h"
#include "services/data_document.h"

namespace datatest {
namespace {

std::string DataFile(const std::string& relative) { return std::string(VERIMO_DATA_DIR) + "/" + relative; }

// Lead n in the basis of leads I and II.
struct Basis {
  double i, ii;
};
Basis LeadVector(int n) {
  const Basis v[7] = {{0, 0}, {1, 0}, {0, 1}, {-1, 1}, {-0.5, -0.5}, {1, -0.5}, {-0.5, 1}};
  return v[n];
}

// Lead j = kp * lead p + ks * lead s, solved here independently of the bundle's table.
void Coefficients(int j, int p, int s, double* kp, double* ks) {
  const Basis a = LeadVector(p), b = LeadVector(s), t = LeadVector(j);
  const double det = a.i * b.ii - b.i * a.ii;
  *kp = (t.i * b.ii - b.i * t.ii) / det;
  *ks = (a.i * t.ii - t.i * a.ii) / det;
}

class RealDataTest : public DataTest {
 protected:
  // Opens and attaches a recording of the shared data folder; false (and the
  // test skipped) when the folder is not there.
  bool Open(const std::string& relative) {
    const std::string path = DataFile(relative);
    if (!std::filesystem::exists(path)) return false;
    std::shared_ptr<kymo::doc::Recording> r = kymo::doc::OpenRecording(path);
    Attach(r);
    return true;
  }

  int Channel(const char* name) {
    const int c = recording_->FindChannel(name);
    EXPECT_GE(c, 0) << "no channel " << name;
    return c + 1;
  }

  // Leads p and s read from the given channels; the other leads derived.
  LocalDataHandle ReadPair(int16_t p, int channelP, int16_t s, int channelS) {
    LocalDataHandle local = MakeLocal();
    for (int16_t& c : (*local)->leadChannel) c = 0;
    (*local)->primaryLead = p;
    (*local)->secondaryLead = s;
    (*local)->leadChannel[p - 1] = int16_t(channelP);
    (*local)->leadChannel[s - 1] = int16_t(channelS);
    (*local)->removeOffset = false;
    ExtractLeadData(local);
    return local;
  }

  // Equal sample for sample; NaN (an invalid sample of the file) equals NaN.
  static void ExpectSameSamples(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      if (std::isnan(got[i]) && std::isnan(want[i])) continue;
      ASSERT_EQ(got[i], want[i]) << "sample " << i;
    }
  }

  // The recorded samples of a channel over [start, start + count).
  std::vector<float> Recorded(int channel, int32_t start, int32_t count) {
    std::vector<float> out;
    for (int32_t p = start; p < start + count; ++p) {
      const kymo::doc::Block& b = recording_->GetBlock(recording_->BlockOfSample(p));
      out.push_back(b.Data(channel - 1)[p - b.Start()]);
    }
    return out;
  }
};

#define SKIP_WITHOUT(file)                                                            \
  if (!Open(file)) GTEST_SKIP() << "no " << DataFile(file) << " (the shared data folder is absent)"

// The PTB record holds all six limb leads, each recorded at 2000 ADC units per
// mV. Its III, aVR, aVL and aVF are not exact: the device formed them from I
// and II and rounded them, so each lies up to 2 ADC units off the exact limb
// relation.
class PtbTest : public RealDataTest {
 protected:
  static constexpr int32_t kStart = 4000, kCount = 10000;  // ten seconds at 1000 Hz

  bool OpenPtb() {
    if (!Open("ptb/s0010_re.hea")) return false;
    const char* names[7] = {"", "i", "ii", "iii", "avr", "avl", "avf"};
    for (int lead = 1; lead <= 6; ++lead) {
      channel_[lead] = Channel(names[lead]);
      recorded_[lead] = Recorded(channel_[lead], kStart, kCount);
    }
    adcUnit_ = recording_->GetChannel(channel_[1] - 1).resolution;
    EXPECT_DOUBLE_EQ(adcUnit_, 1.0 / 2000);
    Select(kStart, kStart + kCount);
    return true;
  }

  // Reads with leads p and s as the inputs; for every lead, the largest
  // difference from its recorded samples, in ADC units.
  std::array<double, 7> Deviations(int16_t p, int16_t s) {
    std::array<double, 7> worst{};
    LocalDataHandle local = ReadPair(p, channel_[p], s, channel_[s]);
    EXPECT_EQ((*local)->dataStatus, kDataValid) << p << "," << s;
    EXPECT_EQ((*local)->sampleCount, kCount) << p << "," << s;
    for (int j = 1; j <= 6; ++j) {
      const std::vector<float> lead = Lead(local, j);
      if (lead.size() != size_t(kCount)) {
        ADD_FAILURE() << "lead " << j << " from " << p << "," << s << " holds " << lead.size() << " samples";
        worst[size_t(j)] = HUGE_VAL;
        continue;
      }
      for (size_t i = 0; i < lead.size(); ++i)
        worst[size_t(j)] = std::max(worst[size_t(j)], std::fabs(double(lead[i]) - recorded_[j][i]) / adcUnit_);
    }
    // Released as they go, so that the scramble has little to move.
    InvalidateLeadData(true, false, local);
    return worst;
  }

  // The samples are floats in mV: their rounding is far below this.
  static constexpr double kFloatSlack = 0.02;  // ADC units

  int channel_[7] = {};
  std::vector<float> recorded_[7];
  double adcUnit_ = 0;
};

#define SKIP_WITHOUT_PTB() \
  if (!OpenPtb()) GTEST_SKIP() << "no " << DataFile("ptb/s0010_re.hea") << " (the shared data folder is absent)"

TEST_F(PtbTest, LeadsDerivedFromIAndIIMatchTheRecordedOnes) {
  SKIP_WITHOUT_PTB();
  for (auto [p, s] : {std::pair<int16_t, int16_t>{kLeadI, kLeadII}, {kLeadII, kLeadI}}) {
    const std::array<double, 7> worst = Deviations(p, s);
    EXPECT_EQ(worst[1], 0.0) << "lead I read from " << p << "," << s;
    EXPECT_EQ(worst[2], 0.0) << "lead II read from " << p << "," << s;
    for (int j = 3; j <= 6; ++j)
      EXPECT_LE(worst[size_t(j)], 2.0 + kFloatSlack)
          << "lead " << j << " from " << p << "," << s << ": " << worst[size_t(j)] << " ADC units off";
  }
}

TEST_F(PtbTest, DerivedLeadsMatchTheRecordedOnesForEveryInputPair) {
  SKIP_WITHOUT_PTB();
  // From any other pair the inputs carry the device's rounding themselves, and
  // a derived lead j = kp p + ks s carries it through its coefficients, which
  // reach 2 and 3 for some pairs; it also meets the rounding of the recorded j
  // it is compared with. So the bound is |kp| E(p) + |ks| E(s) + E(j), with E
  // = 0 for I and II and 2 ADC units for the others: 2 units from I and II, up
  // to 9 units from some pairs. The largest measured is 5 units (aVF from I
  // and aVR, bound 6).
  const auto recordedError = [](int lead) { return lead <= 2 ? 0.0 : 2.0; };
  for (int16_t p = 1; p <= 6; ++p) {
    for (int16_t s = 1; s <= 6; ++s) {
      if (p == s) continue;
      const std::array<double, 7> worst = Deviations(p, s);
      for (int j = 1; j <= 6; ++j) {
        if (j == p || j == s) {
          EXPECT_EQ(worst[size_t(j)], 0.0) << "input lead " << j << " of " << p << "," << s;
          continue;
        }
        double kp, ks;
        Coefficients(j, p, s, &kp, &ks);
        const double bound = std::fabs(kp) * recordedError(p) + std::fabs(ks) * recordedError(s) + recordedError(j);
        EXPECT_LE(worst[size_t(j)], bound + kFloatSlack)
            << "lead " << j << " derived from " << p << "," << s << ": largest deviation " << worst[size_t(j)]
            << " ADC units, bound " << bound << " (kp " << kp << ", ks " << ks << ")";
      }
    }
  }
}

TEST_F(RealDataTest, MultiSegmentRecordReadAcrossItsBoundary) {
  SKIP_WITHOUT("multiseg/041s.hea");
  ASSERT_GE(recording_->BlockCount(), 2);
  const int32_t boundary = recording_->GetBlock(1).Start();
  ASSERT_TRUE(recording_->GetBlock(1).JoinsPrevious());
  const double interval = recording_->GetBlock(0).Interval();
  // Two seconds on either side of the boundary, leads I and III as the input pair.
  const int32_t half = int32_t(std::lround(2.0 / interval));
  const int32_t start = boundary - half, count = 2 * half;
  Select(start, start + count);
  const int chI = Channel("I"), chIII = Channel("III");
  LocalDataHandle local = ReadPair(kLeadI, chI, kLeadIII, chIII);
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  ASSERT_EQ((*local)->sampleCount, count);
  const auto leadI = Lead(local, 1), leadIII = Lead(local, 3), leadII = Lead(local, 2);
  ExpectSameSamples(leadI, Recorded(chI, start, count));
  ExpectSameSamples(leadIII, Recorded(chIII, start, count));
  // The record has one invalid sample of lead I just after the boundary; what
  // is derived from it is not a number either, and the means leave it out.
  int invalid = 0;
  double sumI = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    if (std::isnan(leadI[size_t(i)])) {
      ++invalid;
      EXPECT_TRUE(std::isnan(leadII[size_t(i)]));
      continue;
    }
    sumI += leadI[size_t(i)];
    ASSERT_NEAR(leadII[size_t(i)], double(leadI[size_t(i)]) + leadIII[size_t(i)], 1e-6) << i;
  }
  EXPECT_EQ(invalid, 1);
  EXPECT_FLOAT_EQ((*local)->leadMean[0], float(sumI / (count - 1)));
  EXPECT_TRUE(std::isfinite((*local)->meanAxis));
  // Up to that sample the mean axis is a number.
  InvalidateLeadData(true, false, local);
  Select(start, boundary + 150);
  ExtractLeadData(local);
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  EXPECT_TRUE(std::isfinite((*local)->meanAxis));
}

TEST_F(RealDataTest, MitBih100) {
  SKIP_WITHOUT("mitdb/100.hea");
  ASSERT_GE(recording_->BlockCount(), 2);
  const int chII = Channel("MLII"), chV5 = Channel("V5");
  // 16000 samples across the first block boundary; MLII as lead II and V5 as
  // lead I only to exercise a long format-212 read.
  const int32_t boundary = recording_->GetBlock(1).Start(), start = boundary - 7000;
  Select(start, start + 20000);
  LocalDataHandle local = ReadPair(kLeadII, chII, kLeadI, chV5);
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  EXPECT_EQ((*local)->sampleCount, kMaxSampleCount);
  EXPECT_EQ(host().TakeNotes().size(), 1u);
  ExpectSameSamples(Lead(local, 2), Recorded(chII, start, kMaxSampleCount));
  ExpectSameSamples(Lead(local, 1), Recorded(chV5, start, kMaxSampleCount));
  EXPECT_NEAR(double((*local)->blockInfo.sampleInterval), 1.0 / 360, 1e-12);
}

TEST_F(RealDataTest, ValuesThatAreNotNumbers) {
  const std::string csv =
      "time (s),I (mV),II (mV)\n"
      "0.000,0.10,0.20\n"
      "0.001,nan,0.25\n"
      "0.002,inf,0.30\n"
      "0.003,-inf,\n"
      "0.004,0.12,0.22\n";
  std::shared_ptr<kymo::doc::Recording> r = kymo::doc::ParseCsv(csv, "bad.csv");
  Attach(r);
  Select(0, 5);
  LocalDataHandle local = MakeLocal();
  ExtractLeadData(local);
  ASSERT_EQ((*local)->dataStatus, kDataValid);
  const auto leadI = Lead(local, 1);
  ASSERT_EQ(leadI.size(), 5u);
  EXPECT_TRUE(std::isnan(leadI[1]));
  EXPECT_FALSE(std::isfinite((*local)->leadMean[0]));
  // What the panels would show for each sample of lead I.
  Str255 text;
  for (size_t i = 1; i <= 3; ++i) {
    UnitsRecord units = (*local)->leadUnits;
    HostFormatDataValue(double(leadI[i]), &units, true, true, true, text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), "?") << i;
  }
  UnitsRecord units = (*local)->leadUnits;
  HostFormatDataValue(double(leadI[4]), &units, true, true, true, text);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), "0.020 mV");
  // The axis of a sample that is not a number is not a number; nothing traps.
  EXPECT_TRUE(std::isnan(ComputeAxisAngle(leadI[1], Lead(local, 2)[1])));
}

}  // namespace
}  // namespace datatest
