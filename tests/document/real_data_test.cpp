// The readers on the shared real recordings. The headers' checksums and
// initial values are the oracle for every sample the WFDB reader decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "doc_test_util.h"
#include "kymo/doc/open.h"
#include "kymo/doc/wfdb.h"

namespace {

using namespace kymo::doc;
using doctest::Concat;

// Back from physical values to ADC units; NaN is the format's reserved
// "no sample" value (formats 16 and 212 here), which the checksum counts.
std::vector<int32_t> Adc(const std::vector<float>& v, const WfdbSignal& s, int stride = 1) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < v.size(); i += stride) {
    if (std::isnan(v[i])) {
      out.push_back(s.format == 212 ? -2048 : -32768);
      continue;
    }
    out.push_back(static_cast<int32_t>(std::lround(static_cast<double>(v[i]) * s.gain + s.baseline)));
  }
  return out;
}

WfdbHeader HeaderOf(const std::string& path) { return ParseWfdbHeader(doctest::ReadFile(path), path); }

// Every signal's first sample and checksum agree with its header line.
void ExpectHeaderOracle(const Recording& r, const WfdbHeader& h, int hold) {
  ASSERT_EQ(r.ChannelCount(), static_cast<int>(h.signals.size()));
  for (size_t c = 0; c < h.signals.size(); ++c) {
    const WfdbSignal& s = h.signals[c];
    SCOPED_TRACE("signal " + s.description);
    const std::vector<int32_t> adc = Adc(Concat(r, static_cast<int>(c)), s, hold / s.samplesPerFrame);
    ASSERT_FALSE(adc.empty());
    EXPECT_EQ(adc.front(), s.initialValue);
    ASSERT_TRUE(s.checksum.has_value());
    EXPECT_EQ(doctest::Checksum(adc), *s.checksum);
  }
}

TEST(RealData, PtbLimbLeadsObeyEinthovenAndGoldberger) {
  REQUIRE_DATA(dir);
  const auto r = OpenRecording(dir + "/ptb/s0010_re.hea");
  EXPECT_EQ(r->FormatName(), "WFDB format 16");
  ASSERT_EQ(r->ChannelCount(), 15);
  EXPECT_EQ(r->EndPosition(), 38400);
  EXPECT_DOUBLE_EQ(r->SampleInterval(), 0.001);
  EXPECT_TRUE(r->Warnings().empty()) << r->Warnings().front();
  const char* names[] = {"i", "ii", "iii", "avr", "avl", "avf", "v1", "v2", "v3", "v4", "v5", "v6", "vx", "vy", "vz"};
  for (int c = 0; c < 15; ++c) {
    EXPECT_EQ(r->GetChannel(c).name, names[c]);
    EXPECT_EQ(r->GetChannel(c).unitText, "mV");
    EXPECT_DOUBLE_EQ(r->GetChannel(c).ScaleFactor(), 1e-3);
  }
  const auto i = Concat(*r, 0), ii = Concat(*r, 1), iii = Concat(*r, 2);
  const auto avr = Concat(*r, 3), avl = Concat(*r, 4), avf = Concat(*r, 5);
  ASSERT_EQ(i.size(), 38400u);
  // The device rounded its own derivations: 2 ADC units (0.001 mV) at most.
  const double tol = 0.001 + 1e-6;
  double worst[4] = {0, 0, 0, 0};
  for (size_t k = 0; k < i.size(); ++k) {
    const double a = i[k], b = ii[k];
    worst[0] = std::max(worst[0], std::fabs(iii[k] - (b - a)));
    worst[1] = std::max(worst[1], std::fabs(avr[k] + (a + b) / 2.0));
    worst[2] = std::max(worst[2], std::fabs(avl[k] - (a - b / 2.0)));
    worst[3] = std::max(worst[3], std::fabs(avf[k] - (b - a / 2.0)));
  }
  for (double w : worst) EXPECT_LE(w, tol);
  // And they are not trivially zero: the leads carry signal.
  double peak = 0;
  for (float v : ii) peak = std::max(peak, std::fabs(static_cast<double>(v)));
  EXPECT_GT(peak, 0.5);
}

TEST(RealData, PtbSamplesMatchHeaderChecksumsInBothFiles) {
  REQUIRE_DATA(dir);
  const std::string path = dir + "/ptb/s0010_re.hea";
  const auto r = OpenRecording(path);
  ExpectHeaderOracle(*r, HeaderOf(path), 1);
  // The header and both signal files are the recording's, whatever path names them.
  for (const char* file : {"/ptb/s0010_re.hea", "/ptb/s0010_re.dat", "/ptb/../ptb/s0010_re.xyz"})
    EXPECT_TRUE(r->IsSourceFile(dir + file)) << file;
  EXPECT_EQ(r->SourceFiles().size(), 3u);
  EXPECT_FALSE(r->IsSourceFile(dir + "/mitdb/100.dat"));
  EXPECT_FALSE(r->IsSourceFile(dir + "/ptb/s0010_re.png"));
}

TEST(RealData, MitBih100Format212InJoiningBlocks) {
  REQUIRE_DATA(dir);
  const std::string path = dir + "/mitdb/100.hea";
  const auto r = OpenRecording(dir + "/mitdb/100");  // the record name alone
  EXPECT_EQ(r->FormatName(), "WFDB format 212");
  ASSERT_EQ(r->ChannelCount(), 2);
  EXPECT_EQ(r->GetChannel(0).name, "MLII");
  EXPECT_EQ(r->GetChannel(1).name, "V5");
  EXPECT_EQ(r->GetChannel(0).unitText, "mV");  // WFDB's default
  EXPECT_NEAR(r->SampleInterval(), 1.0 / 360, 1e-15);
  EXPECT_EQ(r->SampleCount(), 650000);
  ASSERT_EQ(r->BlockCount(), 21);
  int32_t expectStart = 0;
  for (int b = 0; b < r->BlockCount(); ++b) {
    const Block& blk = r->GetBlock(b);
    EXPECT_EQ(blk.Start(), expectStart);
    EXPECT_LE(blk.Count(), 32000);
    EXPECT_EQ(blk.JoinsPrevious(), b > 0);
    EXPECT_TRUE(blk.HasData(0) && blk.HasData(1));
    expectStart = blk.End();
  }
  EXPECT_EQ(r->GetBlock(20).Count(), 650000 - 20 * 32000);
  EXPECT_EQ(r->BlockOfSample(31999), 0);
  EXPECT_EQ(r->BlockOfSample(32000), 1);
  EXPECT_EQ(r->BlockOfSample(649999), 20);
  EXPECT_EQ(r->BlockOfSample(650000), 20);
  // First samples from the header's initial values: (995 - 1024) / 200 mV.
  EXPECT_FLOAT_EQ(r->GetBlock(0).Data(0)[0], -0.145f);
  EXPECT_FLOAT_EQ(r->GetBlock(0).Data(1)[0], (1011 - 1024) / 200.0f);
  EXPECT_TRUE(r->Warnings().empty());
  ExpectHeaderOracle(*r, HeaderOf(path), 1);
}

TEST(RealData, MultiSegment041sJoinsSegmentsAndHoldsSlowChannels) {
  REQUIRE_DATA(dir);
  const auto r = OpenRecording(dir + "/multiseg/041s.hea");
  EXPECT_EQ(r->FormatName(), "WFDB multi-segment format 212");
  for (const char* file : {"041s.hea", "041s01.hea", "041s01.dat", "041s02.hea", "041s02.dat"})
    EXPECT_TRUE(r->IsSourceFile(dir + "/multiseg/" + file)) << file;
  ASSERT_EQ(r->ChannelCount(), 7);
  const int ch1 = r->FindChannel("I"), ch3 = r->FindChannel("III"), abp = r->FindChannel("ABP");
  ASSERT_GE(ch1, 0);
  ASSERT_GE(ch3, 0);
  ASSERT_GE(abp, 0);
  EXPECT_EQ(r->GetChannel(abp).unit.dimension, "mmHg");
  // 125 frames a second, 4 samples of I and III per frame: 500 Hz.
  EXPECT_DOUBLE_EQ(r->SampleInterval(), 0.002);
  ASSERT_EQ(r->BlockCount(), 2);
  EXPECT_FALSE(r->GetBlock(0).JoinsPrevious());
  EXPECT_TRUE(r->GetBlock(1).JoinsPrevious());
  EXPECT_EQ(r->GetBlock(0).Count(), 4000);
  EXPECT_EQ(r->GetBlock(1).Start(), 4000);
  EXPECT_DOUBLE_EQ(r->GetBlock(1).StartTime(), 8.0);
  EXPECT_TRUE(r->Warnings().empty());

  // Held channels repeat each value for the 4 samples of its frame; the fast
  // ones do not.
  for (const Block& b : r->Blocks()) {
    const float* p = b.Data(abp);
    bool held = true;
    for (int k = 0; k < b.Count(); ++k) held = held && p[k] == p[k - k % 4];
    EXPECT_TRUE(held);
    const float* lead = b.Data(ch1);
    int changesInFrame = 0;
    for (int k = 0; k < b.Count(); ++k) changesInFrame += (k % 4 != 0 && lead[k] != lead[k - 1]);
    EXPECT_GT(changesInFrame, 100);
  }

  // A sample the monitor marked invalid (212's -2048) reads as NaN.
  const auto lead = r->GetBlock(1).Samples(ch1);
  EXPECT_EQ(std::count_if(lead.begin(), lead.end(), [](float v) { return std::isnan(v); }), 1);

  // Each segment's own header is the oracle for its block.
  for (int seg = 0; seg < 2; ++seg) {
    const WfdbHeader h = HeaderOf(dir + "/multiseg/041s0" + std::to_string(seg + 1) + ".hea");
    const Block& b = r->GetBlock(seg);
    for (size_t c = 0; c < h.signals.size(); ++c) {
      const WfdbSignal& s = h.signals[c];
      SCOPED_TRACE(s.description + " in segment " + std::to_string(seg + 1));
      const auto span = b.Samples(static_cast<int>(c));
      const auto adc = Adc(std::vector<float>(span.begin(), span.end()), s, 4 / s.samplesPerFrame);
      EXPECT_EQ(static_cast<int>(adc.size()), 1000 * s.samplesPerFrame);
      EXPECT_EQ(adc.front(), s.initialValue);
      EXPECT_EQ(doctest::Checksum(adc), *s.checksum);
    }
  }
}

// Two units are a Latin-1 degree sign, which EDF does not allow and EDFlib refuses: the
// file is read, those units as '°', with a warning for each; the samples are the file's
// own, decoded here from its bytes.
TEST(RealData, EdfWithNonAsciiUnitsIsReadWithWarnings) {
  REQUIRE_DATA(dir);
  const std::string path = dir + "/edf/test_generator_2.edf";
  const auto r = OpenRecording(path);
  EXPECT_EQ(r->FormatName(), "EDF+C");
  ASSERT_EQ(r->ChannelCount(), 11);  // the annotation signal is not a channel
  ASSERT_EQ(r->Warnings().size(), 2u);
  EXPECT_NE(r->Warnings()[0].find("signal header 9 (sine 15 Hz): the physical dimension"), std::string::npos)
      << r->Warnings()[0];
  const int sine = r->FindChannel("sine 15 Hz"), ecg = r->FindChannel("ECG");
  ASSERT_GE(sine, 0);
  ASSERT_GE(ecg, 0);
  EXPECT_EQ(r->GetChannel(sine).unitText, "\xC2\xB0");
  EXPECT_EQ(r->GetChannel(r->FindChannel("sine 17 Hz")).unitText, "\xC2\xB0");
  EXPECT_EQ(r->GetChannel(ecg).unitText, "uV");

  const std::string bytes = doctest::ReadFile(path);
  const int ns = std::stoi(bytes.substr(252, 4));
  auto field = [&](int offsetPerSignal, int width, int s) {
    return bytes.substr(256 + offsetPerSignal * ns + s * width, width);
  };
  int recordSamples = 0;
  std::vector<int> spr(ns);
  for (int s = 0; s < ns; ++s) recordSamples += spr[s] = std::stoi(field(216, 8, s));
  for (int s : {3, 8}) {  // ECG, sine 15 Hz
    SCOPED_TRACE(s);
    const double pmin = std::stod(field(104, 8, s)), pmax = std::stod(field(112, 8, s));
    const double dmin = std::stod(field(120, 8, s)), dmax = std::stod(field(128, 8, s));
    size_t before = 0;
    for (int k = 0; k < s; ++k) before += size_t(spr[k]);
    const auto samples = r->GetBlock(0).Samples(s);
    for (int record : {0, 7}) {
      for (int j = 0; j < spr[s]; j += 13) {
        const size_t at = 256 * size_t(ns + 1) + 2 * (size_t(record) * recordSamples + before + j);
        const int16_t digital = int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
        const double physical = pmin + (digital - dmin) * (pmax - pmin) / (dmax - dmin);
        EXPECT_NEAR(samples[size_t(record) * spr[s] + j], physical, 1e-3 * std::fabs(pmax - pmin) / 65535 + 1e-6);
      }
    }
  }
}

}  // namespace
