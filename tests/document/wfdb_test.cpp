// WFDB reader on small records written into a scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "doc_test_util.h"
#include "kymo/doc/open.h"
#include "kymo/doc/wfdb.h"

namespace {

using namespace kymo::doc;
using doctest::TempDir;
using doctest::WriteFile;
using doctest::Concat;

// Keeps zero bytes, as the string is built from the range and not from a C string. Tests use it to
// join encoded samples with other bytes or to cut them short.
std::string Str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// ---- header parsing ----

TEST(WfdbHeader, RecordAndSignalFieldsWithDefaults) {
  // The text mixes comments, a blank line and CRLF endings into the header. They must not disturb
  // the fields, yet they still count as lines for the line numbers in messages.
  const std::string text =
      "# a comment before the record line\r\n"
      "\r\n"
      "rec 3 360/10(3) 1000 10:20:30 01/02/2003\r\n"
      "rec.dat 212x4:2+512 2000(-7)/uV 12 5 99 -1234 0 lead I\r\n"
      "   # a comment among the signal lines\r\n"
      "rec.dat 212 0\r\n"
      "other.dat 16\r\n"
      "# age: 60\r\n"
      "#sex: M\r\n";
  const WfdbHeader h = ParseWfdbHeader(text, "rec.hea");
  EXPECT_EQ(h.recordName, "rec");
  // Zero segments marks an ordinary record, one whose lines after the record line are signals.
  EXPECT_EQ(h.segmentCount, 0);
  EXPECT_EQ(h.signalCount, 3);
  EXPECT_DOUBLE_EQ(h.frequency, 360);
  EXPECT_DOUBLE_EQ(h.counterFrequency, 10);
  EXPECT_DOUBLE_EQ(h.baseCounter, 3);
  EXPECT_EQ(h.samples, 1000);
  EXPECT_EQ(h.baseTime, "10:20:30");
  EXPECT_EQ(h.baseDate, "01/02/2003");
  ASSERT_EQ(h.signals.size(), 3u);
  const WfdbSignal& a = h.signals[0];
  EXPECT_EQ(a.line, 4);
  EXPECT_EQ(a.fileName, "rec.dat");
  // The field 212x4:2+512 splits into format 212, 4 samples per frame, a skew of 2 frames and a
  // byte offset of 512.
  EXPECT_EQ(a.format, 212);
  EXPECT_EQ(a.samplesPerFrame, 4);
  EXPECT_EQ(a.skew, 2);
  EXPECT_EQ(a.byteOffset, 512);
  // In 2000(-7)/uV the gain comes first, then the baseline in parentheses and the units after the
  // slash.
  EXPECT_DOUBLE_EQ(a.gain, 2000);
  EXPECT_TRUE(a.gainGiven);
  EXPECT_EQ(a.baseline, -7);
  EXPECT_EQ(a.units, "uV");
  EXPECT_EQ(a.adcResolution, 12);
  EXPECT_EQ(a.adcZero, 5);
  EXPECT_EQ(a.initialValue, 99);
  ASSERT_TRUE(a.checksum.has_value());
  EXPECT_EQ(*a.checksum, -1234);
  EXPECT_EQ(a.description, "lead I");
  // A zero gain is "uncalibrated": WFDB's 200. Missing fields take the defaults.
  const WfdbSignal& b = h.signals[1];
  EXPECT_DOUBLE_EQ(b.gain, 200);
  EXPECT_FALSE(b.gainGiven);
  EXPECT_EQ(b.units, "mV");
  const WfdbSignal& c = h.signals[2];
  EXPECT_DOUBLE_EQ(c.gain, 200);
  EXPECT_EQ(c.baseline, 0);
  EXPECT_FALSE(c.checksum.has_value());
  EXPECT_EQ(c.description, "");
  // The largest count among the signals sets how many sample positions a frame takes: 4 here,
  // though the other two signals have one sample each.
  EXPECT_EQ(h.MaxSamplesPerFrame(), 4);
  // Only the comments after the last signal line end up here. The text after the # is kept as
  // written, so the first entry still has its leading space.
  EXPECT_EQ(h.info, (std::vector<std::string>{" age: 60", "sex: M"}));
}

TEST(WfdbHeader, BaselineDefaultsToAdcZeroAndChecksumMayBeUnsigned) {
  const WfdbHeader h = ParseWfdbHeader("r 1\nr.dat 16 100 12 1024 1000 65535 0 x\n", "r.hea");
  EXPECT_DOUBLE_EQ(h.frequency, 250);  // WFDB's default
  EXPECT_EQ(h.samples, 0);
  // No baseline stands in parentheses after the gain, so the ADC zero of 1024 is used for it.
  EXPECT_EQ(h.signals[0].baseline, 1024);
  EXPECT_EQ(h.signals[0].initialValue, 1000);
  // Checksums are 16-bit values. Written without a sign, 65535 has the same bits as -1, and the
  // signed form is the one kept.
  EXPECT_EQ(*h.signals[0].checksum, -1);
}

TEST(WfdbHeader, MultiSegmentLines) {
  // The /3 announces three segment lines in place of signal lines. Their lengths 0, 40 and 50 add
  // up to the 90 samples of the record line, and the segment named ~ has a length but no data.
  const WfdbHeader h = ParseWfdbHeader("big/3 2 125 90\nbig_layout 0\n~ 40\nseg1 50\n", "big.hea");
  EXPECT_EQ(h.segmentCount, 3);
  ASSERT_EQ(h.segments.size(), 3u);
  EXPECT_EQ(h.segments[0].name, "big_layout");
  EXPECT_TRUE(h.segments[1].IsNull());
  EXPECT_EQ(h.segments[1].samples, 40);
  EXPECT_EQ(h.segments[2].samples, 50);
}

struct BadHeader {
  const char* text;
  const char* message;  // what() must contain this
};

class WfdbBadHeader : public ::testing::TestWithParam<BadHeader> {};

// Parses the bad text and looks for the expected words inside the message, so a table entry may
// give just the part that matters. FAIL runs only if the parser accepts the text.
TEST_P(WfdbBadHeader, NamesFileLineAndProblem) {
  try {
    ParseWfdbHeader(GetParam().text, "rec.hea");
    FAIL() << "accepted: " << GetParam().text;
  } catch (const RecordingError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    EXPECT_EQ(e.File(), "rec.hea");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WfdbBadHeader,
    ::testing::Values(
        BadHeader{"", "rec.hea: the header has no record line"},
        BadHeader{"# only\n#comments\n", "has no record line"},
        BadHeader{"rec\n", "rec.hea: line 1: the record line has no number of signals"},
        BadHeader{"rec two 250\n", "line 1: the number of signals 'two' is not a count"},
        BadHeader{"rec 1 0 10\nrec.dat 16\n", "rec.hea: line 1: the sample frequency '0' is not a positive number"},
        BadHeader{"rec 1 -360 10\nrec.dat 16\n", "line 1: the sample frequency '-360' is not a positive number"},
        BadHeader{"rec 1 abc 10\nrec.dat 16\n", "line 1: the sample frequency 'abc' is not a positive number"},
        BadHeader{"rec 1 nan 10\nrec.dat 16\n", "the sample frequency 'nan' is not a positive number"},
        BadHeader{"rec 1 250 -5\nrec.dat 16\n", "line 1: the number of samples '-5' is not a count"},
        BadHeader{"rec 1 250 10\n\nrec.dat 99\n", "rec.hea: line 3: unknown signal format 99"},
        BadHeader{"rec 1 250 10\nrec.dat 16q\n", "line 2: cannot read the format field '16q'"},
        BadHeader{"rec 1 250 10\nrec.dat 16x0\n", "line 2: the samples per frame in '16x0' must be at least 1"},
        BadHeader{"rec 1 250 10\nrec.dat x4\n", "line 2: cannot read the format field 'x4'"},
        BadHeader{"rec 1 250 10\nrec.dat 16 abc\n", "line 2: the ADC gain 'abc' is not a number"},
        BadHeader{"rec 1 250 10\nrec.dat 16 200(x)\n", "line 2: the baseline 'x' is not an integer"},
        BadHeader{"rec 1 250 10\nrec.dat 16 200(3\n", "lacks its ')'"},
        BadHeader{"rec 1 250 10\nrec.dat 16 200 12 0 0 99999\n", "the checksum '99999' is not a 16-bit value"},
        BadHeader{"rec 1 250 10\nrec.dat\n", "line 2: a signal line needs at least a file name and a format"},
        BadHeader{"rec 2 250 10\nrec.dat 16\n", "the record line announces 2 signals but the header has 1 signal line"},
        BadHeader{"rec 1 250 10\na.dat 16\nb.dat 16\n", "line 3: more signal lines than the 1 signals"},
        BadHeader{"rec/0 1 250\n", "line 1: the number of segments '0' is not a count"},
        BadHeader{"rec/2 1 250\nseg1 10\n", "announces 2 segments but the header has 1 segment line"},
        BadHeader{"rec/1 1 250\nseg1 many\n", "line 2: the segment's number of samples 'many' is not a count"},
        // Counts a recording's int32 positions cannot hold, alone or multiplied.
        BadHeader{"rec 1 250 9223372036854775807\nrec.dat 16\n",
                  "line 1: the number of samples '9223372036854775807' exceeds the 2^31 sample positions"},
        BadHeader{"rec 1 250 2147483648\nrec.dat 16\n", "line 1: the number of samples '2147483648' exceeds"},
        BadHeader{"rec 1 250 1000000000\nrec.dat 16x4\n",
                  "line 1: 1000000000 frames of up to 4 samples make 4000000000 sample positions, more than the 2^31"},
        BadHeader{"rec/1 1 250\nseg1 4611686018427387904\n",
                  "line 2: the segment's number of samples '4611686018427387904' exceeds the 2^31"},
        BadHeader{"rec/3 1 250\nsa 2000000000\n~ 100000000\nsb 100000000\n",
                  "line 4: the segments up to this one hold 2200000000 samples, more than the 2^31"}));

// ---- signal files ----

struct FormatCase {
  // Besides choosing the encoder, this number names the test instance, so no two entries of the
  // table may share it.
  int format;
  std::vector<int32_t> a, b;  // two signals, 7 frames
};

class WfdbFormats : public ::testing::TestWithParam<FormatCase> {};

// Every format decodes what its description says, including the final
// partial group of the packed formats (7 frames of 2 signals = 14 samples).
TEST_P(WfdbFormats, DecodeToPhysicalValuesWithChecksums) {
  const FormatCase& fc = GetParam();
  TempDir dir;
  // The samples alternate between the signals, a0, b0, a1, b1 and so on, which is the order of
  // frames in a signal file.
  std::vector<int32_t> stream;
  for (size_t f = 0; f < fc.a.size(); ++f) {
    stream.push_back(fc.a[f]);
    stream.push_back(fc.b[f]);
  }
  // Format 8 stores differences, so its decoder needs a start value from the header: 3 and -2,
  // equal to the first samples, which makes both first differences 0. The other formats store the
  // values themselves, and the header repeats the first one.
  const int32_t initA = fc.format == 8 ? 3 : fc.a[0], initB = fc.format == 8 ? -2 : fc.b[0];
  const auto bytes = fc.format == 8 ? doctest::EncodeWfdb8(stream, 2, {initA, initB}) : doctest::EncodeWfdb(fc.format, stream);
  WriteFile(dir / "rec.dat", bytes);
  const std::string fmt = std::to_string(fc.format);
  // Signal a has gain 100 and baseline 5, so a raw 10 becomes (10 - 5) / 100 = 0.05 uV. Signal b
  // gives no baseline and has an ADC zero of 0, so its raw values are just divided by 50.
  WriteFile(dir / "rec.hea", "rec 2 250 7\n"
                             "rec.dat " + fmt + " 100(5)/uV 12 0 " + std::to_string(initA) + " " +
                                 std::to_string(doctest::Checksum(fc.a)) + " 0 a\n"
                             "rec.dat " + fmt + " 50 12 0 " + std::to_string(initB) + " " +
                                 std::to_string(doctest::Checksum(fc.b)) + " 0 b\n");
  const auto r = OpenRecording(dir / "rec.hea");
  EXPECT_EQ(r->FormatName(), "WFDB format " + fmt);
  ASSERT_EQ(r->ChannelCount(), 2);
  EXPECT_EQ(r->GetChannel(0).unitText, "uV");
  // The scale factor turns the channel's unit into volts, 1e-6 for uV, while the resolution is the
  // size of one raw step, 1/100.
  EXPECT_DOUBLE_EQ(r->GetChannel(0).ScaleFactor(), 1e-6);
  EXPECT_DOUBLE_EQ(r->GetChannel(0).resolution, 0.01);
  EXPECT_EQ(r->GetChannel(1).unitText, "mV");
  ASSERT_EQ(r->BlockCount(), 1);
  ASSERT_EQ(r->GetBlock(0).Count(), 7);
  for (int f = 0; f < 7; ++f) {
    // The expected value is computed in double and rounded to float once at the end, since a
    // recording's samples are floats.
    EXPECT_FLOAT_EQ(r->GetBlock(0).Data(0)[f], static_cast<float>((fc.a[f] - 5) / 100.0)) << "frame " << f;
    EXPECT_FLOAT_EQ(r->GetBlock(0).Data(1)[f], static_cast<float>(fc.b[f] / 50.0)) << "frame " << f;
  }
  // No warnings also means that both checksums matched. The text after << is evaluated only on
  // failure, so front is not called on an empty list.
  EXPECT_TRUE(r->Warnings().empty()) << r->Warnings().front();
}

// The values reach the ends of each format's range but stay off the lowest one, which is reserved:
// format 212 goes to -2047 and not to -2048. In format 8 successive samples differ by at most 127,
// so a difference fits in a signed byte.
INSTANTIATE_TEST_SUITE_P(
    Table, WfdbFormats,
    ::testing::Values(
        FormatCase{8, {3, 10, 130, 20, -100, -90, -91}, {-2, -2, 125, 0, -127, -10, 50}},
        FormatCase{16, {0, 1, -1, 32767, -32767, 12345, -300}, {7, -7, 1000, -1000, 2, 3, 4}},
        FormatCase{61, {0, 1, -1, 32767, -32767, 12345, -300}, {7, -7, 1000, -1000, 2, 3, 4}},
        FormatCase{160, {0, 1, -1, 32767, -32767, 12345, -300}, {7, -7, 1000, -1000, 2, 3, 4}},
        FormatCase{24, {0, 1, -1, 8388607, -8388607, 123456, -300}, {7, -7, 1000, -1000, 2, 3, 4}},
        FormatCase{32, {0, 1, -1, 2147483647, -2147483640, 123456789, -300}, {7, -7, 1000, -1000, 2, 3, 4}},
        FormatCase{80, {0, 1, -1, 127, -127, 100, -30}, {7, -7, 50, -50, 2, 3, 4}},
        FormatCase{212, {0, 1, -1, 2047, -2047, 1234, -300}, {7, -7, 1000, -1000, 2, 3, 4}},
        FormatCase{310, {0, 1, -1, 511, -511, 123, -300}, {7, -7, 400, -400, 2, 3, 4}},
        FormatCase{311, {0, 1, -1, 511, -511, 123, -300}, {7, -7, 400, -400, 2, 3, 4}}),
    [](const auto& info) { return "format" + std::to_string(info.param.format); });

// Format 8's running sum of differences may leave the int32 range (a hostile
// file: 17 million differences of +127 from 0 do it too); it is summed
// exactly, and the format has no reserved value, so INT32_MIN is a sample.
TEST(WfdbReader, Format8SumsDifferencesPastTheInt32Range) {
  TempDir dir;
  // Signal a: +127 three times, then -127, from 2147483600. Signal b: -128
  // from -2147483520 reaches INT32_MIN, then 0, +127, -127.
  WriteFile(dir / "d.dat", std::string("\x7F\x80\x7F\x00\x7F\x7F\x81\x81", 8));
  // The baselines equal the start values, which leaves small results that a float holds exactly.
  // The checksums are the low 16 bits of the exact sums. Signal a adds up to 4 * 2147483600 + 127
  // + 254 + 381 + 254, and as 2147483600 is 2^31 - 48, that leaves -192 + 1016 = 824. Signal b
  // leaves 4 * 128 - 385 = 127.
  WriteFile(dir / "d.hea", "d 2 250 4\n"
                           "d.dat 8 1(2147483600) 32 0 2147483600 824 0 a\n"
                           "d.dat 8 1(-2147483520) 32 0 -2147483520 127 0 b\n");
  const auto r = OpenRecording(dir / "d.hea");
  EXPECT_EQ(Concat(*r, 0), (std::vector<float>{127, 254, 381, 254}));
  EXPECT_EQ(Concat(*r, 1), (std::vector<float>{-128, -128, -1, -128}));
  EXPECT_TRUE(r->Warnings().empty()) << r->Warnings().front();  // the checksums of the exact sums
}

TEST(WfdbReader, ReservedSampleValuesReadAsNaN) {
  TempDir dir;
  // In two's complement the lowest value of a width is the reserved one: -2048 for the 12 bits of
  // format 212 and -32768 for format 16. The four values are two frames of two signals, so -2048
  // is the second signal's first sample.
  WriteFile(dir / "r.dat", doctest::EncodeWfdb(212, {5, -2048, 6, 7}));
  WriteFile(dir / "a.dat", doctest::EncodeWfdb(16, {-32768, 1}));
  WriteFile(dir / "r.hea", "r 3 100 2\nr.dat 212 200 12 0 5\nr.dat 212\na.dat 16\n");
  const auto r = OpenRecording(dir / "r.hea");
  const Block& b = r->GetBlock(0);
  // The raw 5 is divided by the gain of 200. The third signal names no gain and gets the default,
  // also 200, so its raw 1 reads as 0.005.
  EXPECT_FLOAT_EQ(b.Data(0)[0], 0.025f);
  EXPECT_TRUE(std::isnan(b.Data(1)[0]));
  EXPECT_TRUE(std::isnan(b.Data(2)[0]));
  EXPECT_FLOAT_EQ(b.Data(2)[1], 0.005f);
}

// Format 16 is decoded four frames at a time; format 61 holds the same samples big-endian
// and is decoded one at a time. Three signals (each sample a frame apart), frame counts
// around multiples of four, reserved values in every position, a baseline and gain whose
// products round: the same floats, bit for bit, and checksums that match, both when a
// block is decoded as it is first read and when a segment of a multi-segment record is
// decoded (and summed) as it is opened.
TEST(WfdbReader, Format16ReadsAsTheOneSampleAtATimeDecoder) {
  for (int frames : {1, 3, 4, 5, 8, 11, 64, 67}) {
    std::vector<int32_t> samples;
    for (int f = 0; f < frames; ++f)
      for (int k = 0; k < 3; ++k) samples.push_back((f * 7 + k * 5) % 9 == 0 ? -32768 : (f * 1237 + k * 311) % 60001 - 30000);
    int32_t sums[3] = {0, 0, 0};
    // The plain sums fit easily, as 67 samples of -32768 come to about -2.2 million. The header
    // gets their low 16 bits through the int16_t cast.
    for (size_t i = 0; i < samples.size(); ++i) sums[i % 3] += samples[i];
    // Keyed by header name and format, such as r.hea16. The floats are kept as bit patterns
    // because NaN does not equal NaN, and a comparison of floats would fail on the reserved
    // samples.
    std::map<std::string, std::vector<std::vector<uint32_t>>> bits;
    for (int format : {16, 61}) {
      TempDir dir;
      WriteFile(dir / "r.dat", doctest::EncodeWfdb(format, samples));
      std::string header = "r 3 500 " + std::to_string(frames) + "\n";
      for (int k = 0; k < 3; ++k)
        header += "r.dat " + std::to_string(format) + " 3.7(-13)/mV 16 0 " + std::to_string(samples[size_t(k)]) + " " +
                  std::to_string(int16_t(sums[k])) + " 0 s" + std::to_string(k) + "\n";
      WriteFile(dir / "r.hea", header);
      // Wraps the same record as the single segment of a multi-segment one, so the same samples
      // also go through the path that decodes while opening.
      WriteFile(dir / "m.hea", "m/1 3 500 " + std::to_string(frames) + "\nr " + std::to_string(frames) + "\n");
      for (const char* name : {"r.hea", "m.hea"}) {
        const auto r = OpenRecording(dir / name);
        EXPECT_TRUE(r->Warnings().empty()) << name << " in format " << format << ", " << frames << " frames";
        for (int k = 0; k < 3; ++k) {
          const std::vector<float> values = Concat(*r, k);
          ASSERT_EQ(values.size(), size_t(frames));
          std::vector<uint32_t> b(values.size());
          std::memcpy(b.data(), values.data(), values.size() * sizeof(float));
          bits[std::string(name) + std::to_string(format)].push_back(b);
        }
      }
    }
    // The first two comparisons set format 16 against format 61 on each path, and the third sets
    // the two paths against each other.
    EXPECT_EQ(bits["r.hea16"], bits["r.hea61"]) << frames << " frames";
    EXPECT_EQ(bits["m.hea16"], bits["m.hea61"]) << frames << " frames";
    EXPECT_EQ(bits["m.hea16"], bits["r.hea16"]) << frames << " frames";
  }
}

TEST(WfdbReader, ByteOffsetSkipsAPrologue) {
  TempDir dir;
  // Four bytes stand before the samples, and the +4 after the format skips them. Read as samples,
  // they would change both the values and the checksum of 400 - 400 + 200 = 200.
  WriteFile(dir / "r.dat", "JUNK" + Str(doctest::EncodeWfdb(16, {400, -400, 200})));
  WriteFile(dir / "r.hea", "r 1 100 3\nr.dat 16+4 200 16 0 400 200 0 x\n");
  const auto r = OpenRecording(dir / "r.hea");
  EXPECT_EQ(Concat(*r, 0), (std::vector<float>{2.0f, -2.0f, 1.0f}));
  EXPECT_TRUE(r->Warnings().empty());
}

TEST(WfdbReader, SeveralSignalFilesEachInterleavedOnItsOwn) {
  TempDir dir;
  // Like PTB: twelve leads in .dat and three in .xyz; here 2 + 1, two formats.
  WriteFile(dir / "p.dat", doctest::EncodeWfdb(16, {1, 2, 3, 4, 5, 6}));
  // The second file holds one signal, so its samples are not interleaved with those of p.dat.
  // Checksums too go by signal: 1 + 3 + 5 = 9, 2 + 4 + 6 = 12 and -6.
  WriteFile(dir / "p.xyz", doctest::EncodeWfdb(212, {-1, -2, -3}));
  WriteFile(dir / "p.hea", "p 3 1000 3\np.dat 16 1 16 0 1 9 0 i\np.dat 16 1 16 0 2 12 0 ii\n"
                           "p.xyz 212 1 12 0 -1 -6 0 vx\n");
  // The path has no extension here: the record's name alone is enough to find p.hea.
  const auto r = OpenRecording(dir / "p");
  EXPECT_EQ(r->FormatName(), "WFDB formats 16, 212");
  EXPECT_EQ(Concat(*r, 0), (std::vector<float>{1, 3, 5}));
  EXPECT_EQ(Concat(*r, 1), (std::vector<float>{2, 4, 6}));
  EXPECT_EQ(Concat(*r, 2), (std::vector<float>{-1, -2, -3}));
  EXPECT_TRUE(r->Warnings().empty());
}

TEST(WfdbReader, LowerRateSignalsAreHeldToTheHighestRate) {
  TempDir dir;
  // Each frame: three samples of "fast", then one of "slow", whose value
  // fills the frame's three positions.
  const std::vector<int32_t> stream = {1, 2, 3, 100, 4, 5, 6, 200};
  WriteFile(dir / "m.dat", doctest::EncodeWfdb(16, stream));
  // The checksums cover the samples stored in the file and not the held copies: 1 to 6 add up to
  // 21, and 100 + 200 is 300, although the slow signal fills six positions.
  WriteFile(dir / "m.hea", "m 2 100 2\nm.dat 16x3 1 16 0 1 21 0 fast\nm.dat 16 1 16 0 100 300 0 slow\n");
  const auto r = OpenRecording(dir / "m.hea");
  // 100 frames a second with up to three samples each make 300 positions a second.
  EXPECT_NEAR(r->SampleInterval(), 1.0 / 300, 1e-15);
  EXPECT_EQ(Concat(*r, 0), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Concat(*r, 1), (std::vector<float>{100, 100, 100, 200, 200, 200}));
  EXPECT_TRUE(r->Warnings().empty());
}

TEST(WfdbReader, NonDividingRatesHoldTheLatestSample) {
  TempDir dir;
  // 2 and 3 samples per frame: positions 0,1,2 of the x3 signal see the x2
  // signal's samples 0,0,1.
  WriteFile(dir / "h.dat", doctest::EncodeWfdb(16, {10, 11, 1, 2, 3}));
  WriteFile(dir / "h.hea", "h 2 10 1\nh.dat 16x2 1\nh.dat 16x3 1\n");
  const auto r = OpenRecording(dir / "h.hea");
  // Position p of a frame takes sample p * 2 / 3, rounded down: 0, 0 and 1, which read as 10, 10
  // and 11.
  EXPECT_EQ(Concat(*r, 0), (std::vector<float>{10, 10, 11}));
  EXPECT_EQ(Concat(*r, 1), (std::vector<float>{1, 2, 3}));
}

TEST(WfdbReader, WithoutSampleCountReadsWhatTheFileHolds) {
  TempDir dir;
  // 5 whole frames of two 16-bit signals and 3 bytes of a sixth.
  std::string bytes = Str(doctest::EncodeWfdb(16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // A frame of two 16-bit signals takes 4 bytes. The file now has 23, which is five frames and a
  // rest of 3.
  bytes += "\x01\x02\x03";
  WriteFile(dir / "n.dat", bytes);
  // The record line stops after the frequency, so the length has to come from the size of the
  // signal file.
  WriteFile(dir / "n.hea", "n 2 100\nn.dat 16 1\nn.dat 16 1\n");
  const auto r = OpenRecording(dir / "n.hea");
  EXPECT_EQ(r->SampleCount(), 5);
  EXPECT_EQ(Concat(*r, 1), (std::vector<float>{2, 4, 6, 8, 10}));
  ASSERT_EQ(r->Warnings().size(), 1u);
  EXPECT_NE(r->Warnings()[0].find("n.dat: ignores 3 bytes"), std::string::npos) << r->Warnings()[0];

  // Two signal files of different lengths: the record ends with the shorter, and the
  // frames the longer holds beyond it are said to be left.
  WriteFile(dir / "a.dat", doctest::EncodeWfdb(16, {1, 2, 3, 4, 5, 6}));
  WriteFile(dir / "b.dat", doctest::EncodeWfdb(16, {7, 8, 9, 10}));
  WriteFile(dir / "two.hea", "two 2 100\na.dat 16 1\nb.dat 16 1\n");
  const auto two = OpenRecording(dir / "two.hea");
  // The record can go no further than b.dat, because past frame 4 the second signal would have no
  // samples.
  EXPECT_EQ(two->SampleCount(), 4);
  ASSERT_EQ(two->Warnings().size(), 1u);
  EXPECT_EQ(two->Warnings()[0],
            "a.dat: ignores the last 2 of its 6 frames: another signal file of two.hea ends after 4");
}

TEST(WfdbReader, ChecksumMismatchWarnsOrFails) {
  TempDir dir;
  WriteFile(dir / "c.dat", doctest::EncodeWfdb(16, {1, 2, 3}));
  WriteFile(dir / "c.hea", "c 1 100 3\nc.dat 16 200 16 0 1 7 0 lead\n");  // the sum is 6
  const auto r = OpenRecording(dir / "c.hea");
  ASSERT_EQ(r->Warnings().size(), 1u);
  EXPECT_EQ(r->Warnings()[0],
            "c.dat: signal 1 (lead): the samples add up to checksum 6, but c.hea gives 7 (the file may be damaged)");
  OpenOptions strict;
  // The same damaged file that opens with a warning under the default options is refused under
  // this one.
  strict.strictChecksums = true;
  EXPECT_THROW(OpenRecording(dir / "c.hea", strict), RecordingError);
}

TEST(WfdbReader, NullSignalHasNoData) {
  TempDir dir;
  WriteFile(dir / "z.dat", doctest::EncodeWfdb(16, {1, 2}));
  // The signal named ~ takes no room in a signal file, so z.dat holds the samples of the second
  // signal alone, with the checksum 1 + 2 = 3.
  WriteFile(dir / "z.hea", "z 2 100 2\n~ 0 200 12 0 0 0 0 missing\nz.dat 16 1 16 0 1 3 0 here\n");
  const auto r = OpenRecording(dir / "z.hea");
  ASSERT_EQ(r->ChannelCount(), 2);
  // The null signal still counts as a channel. Its block data is a null pointer, so callers must
  // check HasData or the pointer before reading.
  EXPECT_FALSE(r->GetBlock(0).HasData(0));
  EXPECT_EQ(r->GetBlock(0).Data(0), nullptr);
  EXPECT_EQ(Concat(*r, 1), (std::vector<float>{1, 2}));
}

TEST(WfdbReader, LongRecordsSplitIntoJoiningBlocks) {
  TempDir dir;
  std::vector<int32_t> v(20);
  for (int i = 0; i < 20; ++i) v[i] = i;
  WriteFile(dir / "l.dat", doctest::EncodeWfdb(16, v));
  WriteFile(dir / "l.hea", "l 1 100 20\nl.dat 16 1\n");
  OpenOptions o;
  // Twenty samples in blocks of at most 8 split into 8, 8 and 4. The third block starts at sample
  // 16, or 0.16 seconds at 100 Hz, and its index 3 is sample 19 of the record.
  o.maxBlockSamples = 8;
  const auto r = OpenRecording(dir / "l.hea", o);
  ASSERT_EQ(r->BlockCount(), 3);
  EXPECT_EQ(r->GetBlock(0).Count(), 8);
  EXPECT_EQ(r->GetBlock(2).Start(), 16);
  EXPECT_EQ(r->GetBlock(2).Count(), 4);
  EXPECT_TRUE(r->GetBlock(1).JoinsPrevious());
  EXPECT_TRUE(r->GetBlock(2).JoinsPrevious());
  EXPECT_DOUBLE_EQ(r->GetBlock(2).StartTime(), 0.16);
  EXPECT_EQ(r->GetBlock(2).Data(0)[3], 19.0f);
}

// Blocks are decoded one after another from the same sample stream: every format's
// stream state (format 8's running sums, the packed formats' position within a group
// of samples, the checksums) carries from block to block, held signals included.
struct PieceCase {
  int format;
  // One entry for each signal, so the length of this list is also the number of signals.
  std::vector<int> samplesPerFrame;
};

class WfdbBlockPieces : public ::testing::TestWithParam<PieceCase> {};

// Reads one record as a single block and then again with several small block limits. The results
// must agree bit for bit, and at the end signal 0 is checked against the raw samples, so an error
// common to both readings would show as well.
TEST_P(WfdbBlockPieces, MatchTheValuesOfOneBlock) {
  const PieceCase& pc = GetParam();
  // Sample width of the format: 310 and 311 have 10 bits, and 16, 61 and 160 fall through to the
  // final 16. Format 212 is tested by its own number before the comparison with 310.
  const int bits = pc.format == 8 || pc.format == 80 ? 8 : pc.format == 212 ? 12 : pc.format >= 310 ? 10
                   : pc.format == 24 ? 24 : pc.format == 32 ? 32 : 16;
  // The 32-bit limits are spelled out because shifting a signed 1 by 31 places would not give a
  // usable positive limit. For 12 bits the formula gives -2048 and 2047.
  const int32_t lo = bits == 32 ? INT32_MIN : -(1 << (bits - 1)), hi = bits == 32 ? INT32_MAX : (1 << (bits - 1)) - 1;
  // 41 is a multiple of neither 6 nor 7, so the last block comes out short. It also leaves packed
  // formats with unfinished groups: three signals of format 212 make 123 samples, an odd number,
  // where the format packs them in pairs.
  constexpr int kFrames = 41;
  const size_t n = pc.samplesPerFrame.size();
  std::vector<std::vector<int32_t>> values(n);
  std::vector<int32_t> stream;
  uint32_t seed = 12345;
  for (int f = 0; f < kFrames; ++f) {
    for (size_t k = 0; k < n; ++k) {
      for (int j = 0; j < pc.samplesPerFrame[k]; ++j) {
        // A small generator on unsigned arithmetic, where overflow wraps by definition, so the
        // record is the same in each run.
        seed = seed * 1103515245u + 12345u;
        // Format 8 steps by at most 127 from the last value; the others range over
        // their whole width, with the reserved lowest value now and then.
        int32_t v;
        if (pc.format == 8) {
          v = (values[k].empty() ? 0 : values[k].back()) + int32_t(seed >> 24) - 128;
        } else {
          // One draw in sixteen, when the top four bits are zero, gives the reserved lowest value.
          // The range is worked out in 64 bits because for format 32 it counts 2^32 values, one
          // more than the largest uint32_t.
          v = (seed >> 28) == 0 ? lo : int32_t(int64_t(lo) + int64_t((seed >> 1) % (uint64_t(hi) - uint64_t(int64_t(lo)) + 1)));
        }
        values[k].push_back(v);
        stream.push_back(v);
      }
    }
  }
  TempDir dir;
  if (pc.format == 8) {
    // First differences, each signal's from its own previous value (from 0).
    std::vector<uint8_t> bytes;
    // A separate previous value for each signal, starting from 0. The header below must then give
    // 0 as the initial value for format 8, or the decoded signals would be shifted.
    std::vector<int32_t> prev(n, 0);
    size_t at = 0;
    for (int f = 0; f < kFrames; ++f)
      for (size_t k = 0; k < n; ++k)
        for (int j = 0; j < pc.samplesPerFrame[k]; ++j, ++at) {
          // The decoder adds these signed bytes back up, so prev must follow the signal after each
          // sample, also within a frame that holds several samples of it.
          bytes.push_back(uint8_t(int8_t(stream[at] - prev[k])));
          prev[k] = stream[at];
        }
    WriteFile(dir / "p.dat", bytes);
  } else {
    WriteFile(dir / "p.dat", doctest::EncodeWfdb(pc.format, stream));
  }
  std::string header = "p " + std::to_string(n) + " 100 " + std::to_string(kFrames) + "\n";
  for (size_t k = 0; k < n; ++k) {
    const int spf = pc.samplesPerFrame[k];
    // The baseline differs by signal, -3 for the first, then -2 and so on, so values credited to
    // the wrong signal would show. The x part is written only for more than one sample per frame,
    // as 1 is the default.
    header += "p.dat " + std::to_string(pc.format) + (spf > 1 ? "x" + std::to_string(spf) : "") + " 25(" +
              std::to_string(int(k) - 3) + ") " + std::to_string(bits) + " 0 " +
              std::to_string(pc.format == 8 ? 0 : values[k][0]) + " " + std::to_string(doctest::Checksum(values[k])) +
              " 0 s" + std::to_string(k) + "\n";
  }
  WriteFile(dir / "p.hea", header);

  OpenOptions whole;
  // The longest record here has 41 * 3 = 123 positions, so this limit puts it in one block, the
  // reference for the loop below.
  whole.maxBlockSamples = 32000;
  const auto one = OpenRecording(dir / "p.hea", whole);
  ASSERT_EQ(one->BlockCount(), 1);
  EXPECT_TRUE(one->Warnings().empty()) << one->Warnings().front();
  // Blocks of whole frames (decoded piece by piece) and blocks that split frames.
  for (int32_t block : {6, 7, 1}) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    OpenOptions o;
    o.maxBlockSamples = block;
    // A checksum that went wrong because of the block size would now throw and end the test.
    o.strictChecksums = true;
    const auto r = OpenRecording(dir / "p.hea", o);
    // Division rounded up: 82 positions in blocks of 7 give (82 + 6) / 7 = 12 blocks.
    EXPECT_EQ(r->BlockCount(), (one->EndPosition() + block - 1) / block);
    for (int c = 0; c < int(n); ++c) {
      const std::vector<float> got = Concat(*r, c), want = Concat(*one, c);
      ASSERT_EQ(got.size(), want.size());
      // Compares bytes, so two NaN samples with the same bits count as equal, which a comparison
      // of floats would deny.
      EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0) << "signal " << c;
    }
    for (int b = 1; b < r->BlockCount(); ++b) {
      EXPECT_TRUE(r->GetBlock(b).JoinsPrevious());
      EXPECT_DOUBLE_EQ(r->GetBlock(b).StartTime(), r->GetBlock(b).Start() * one->SampleInterval());
    }
  }
  // And the values are the samples' own (the reserved value as NaN).
  const int hold = *std::max_element(pc.samplesPerFrame.begin(), pc.samplesPerFrame.end());
  const float* first = one->GetBlock(0).Data(0);
  for (int i = 0; i < kFrames * hold; ++i) {
    // Undoes the holding: position i belongs to raw sample i * spf / hold, rounded down. With 1, 2
    // and 3 samples per frame hold is 3, so position 5 of signal 0 shows raw sample 1.
    const int32_t raw = values[0][size_t(i) * size_t(pc.samplesPerFrame[0]) / size_t(hold)];
    if (pc.format != 8 && raw == lo)
      EXPECT_TRUE(std::isnan(first[i])) << i;
    else
      EXPECT_EQ(first[i], float((double(raw) + 3) / 25)) << i;
  }
}

// Signals of equal and of unequal rates are paired with the formats. Some frames end inside a
// packed group: three samples of format 212 take four and a half bytes, so a block can start in
// the middle of a byte.
INSTANTIATE_TEST_SUITE_P(
    Table, WfdbBlockPieces,
    ::testing::Values(PieceCase{16, {1, 1, 1}}, PieceCase{16, {2, 1}}, PieceCase{8, {1, 1}}, PieceCase{8, {1, 2, 3}},
                      PieceCase{80, {1}}, PieceCase{61, {3, 1}}, PieceCase{160, {1, 1}}, PieceCase{24, {1, 1, 1}},
                      PieceCase{32, {2, 2}}, PieceCase{212, {1, 1, 1}}, PieceCase{212, {1, 2}},
                      PieceCase{310, {1, 1}}, PieceCase{310, {1, 3}}, PieceCase{311, {1, 1, 1, 1}},
                      PieceCase{311, {2, 1}}),
    [](const auto& info) {
      // GoogleTest needs distinct names made of letters, digits and underscores. Format 8 with 1,
      // 2 and 3 samples per frame becomes format8_spf123.
      std::string name = "format" + std::to_string(info.param.format) + "_spf";
      for (int s : info.param.samplesPerFrame) name += std::to_string(s);
      return name;
    });

// A record's blocks are decoded when first read, in any order, each from its own
// place in the signal file; the checksums were verified when it was opened (also
// eight frames at a time, for format 16 with a number of signals that does not
// divide eight).
TEST(WfdbReader, BlocksReadInAnyOrderAndChecksumsAtOpen) {
  TempDir dir;
  // Neither 13 signals nor 1003 frames is a multiple of eight, so a decoder that works in groups
  // of eight is left with a remainder.
  constexpr int kSignals = 13, kFrames = 1003;
  std::vector<std::vector<int32_t>> values(kSignals);
  std::vector<int32_t> stream;
  for (int f = 0; f < kFrames; ++f)
    for (int k = 0; k < kSignals; ++k) {
      const int32_t v = (f * 7919 + k * 104729) % 65535 - 32767;  // never the reserved -32768
      values[size_t(k)].push_back(v);
      stream.push_back(v);
    }
  WriteFile(dir / "b.dat", doctest::EncodeWfdb(16, stream));
  std::string header = "b " + std::to_string(kSignals) + " 500 " + std::to_string(kFrames) + "\n";
  for (int k = 0; k < kSignals; ++k) {
    // Signal 9's checksum is one off.
    const int checksum = doctest::Checksum(values[size_t(k)]) + (k == 8 ? 1 : 0);
    // The cast keeps the low 16 bits, so the altered sum is still a valid checksum that the parser
    // accepts, and the fault appears only when the samples are added up.
    header += "b.dat 16 100 16 0 " + std::to_string(values[size_t(k)][0]) + " " +
              std::to_string(int16_t(checksum)) + " 0 lead" + std::to_string(k + 1) + "\n";
  }
  WriteFile(dir / "b.hea", header);
  OpenOptions o;
  // 1003 samples in blocks of 100 make the 11 blocks expected below, the last one with 3 samples.
  o.maxBlockSamples = 100;
  const auto r = OpenRecording(dir / "b.hea", o);
  ASSERT_EQ(r->Warnings().size(), 1u);
  EXPECT_NE(r->Warnings()[0].find("b.dat: signal 9 (lead9): the samples add up to checksum"), std::string::npos)
      << r->Warnings()[0];
  // The damage must be found while opening, as no block is read in this call. The recording r
  // opened earlier stays in use for the rest of the test.
  o.strictChecksums = true;
  EXPECT_THROW(OpenRecording(dir / "b.hea", o), RecordingError);
  ASSERT_EQ(r->BlockCount(), 11);
  // Goes from the last block to the first and takes the signals out of order, so a decoder that
  // relied on the block before it would return wrong samples.
  for (int b = r->BlockCount() - 1; b >= 0; --b) {
    for (int k : {12, 0, 5}) {
      const Block& block = r->GetBlock(b);
      const float* d = block.Data(k);
      ASSERT_NE(d, nullptr);
      // Adding Start turns the index within the block into a position in the record, and the sum
      // picks the raw sample to compare.
      for (int i = 0; i < block.Count(); ++i)
        ASSERT_EQ(d[i], float(values[size_t(k)][size_t(block.Start() + i)] / 100.0)) << b << " " << k << " " << i;
    }
  }
}

// A signal file cut short after the record was opened has lost the samples not yet
// read: they read as NaN, not as a fault.
TEST(WfdbReader, SignalFileCutShortAfterOpeningReadsAsNaN) {
  TempDir dir;
  std::vector<int32_t> v(200);
  for (int i = 0; i < 200; ++i) v[size_t(i)] = i;
  WriteFile(dir / "t.dat", doctest::EncodeWfdb(16, v));
  WriteFile(dir / "t.hea", "t 1 100 200\nt.dat 16 1\n");
  OpenOptions o;
  // Splits the 200 samples into four blocks, of which one is read before the file is cut.
  o.maxBlockSamples = 50;
  const auto r = OpenRecording(dir / "t.hea", o);
  EXPECT_EQ(r->GetBlock(0).Data(0)[49], 49.0f);  // read before the cut: kept
  // Ten bytes leave five samples. Blocks 1 to 3 start at byte 100 or later, so nothing of them
  // remains, while block 0 must still give the values decoded earlier.
  ASSERT_EQ(::truncate((dir / "t.dat").c_str(), 10), 0);
  ASSERT_EQ(r->BlockCount(), 4);
  EXPECT_EQ(r->GetBlock(0).Data(0)[3], 3.0f);
  for (int b = 1; b < 4; ++b) EXPECT_TRUE(std::isnan(r->GetBlock(b).Data(0)[0])) << b;
}

// A multi-segment record with a layout header, a null segment (a gap) and a
// segment that lacks one of the signals and writes the other in other units.
TEST(WfdbReader, VariableLayoutSegmentsGapsAndUnits) {
  TempDir dir;
  // The segment lengths 0, 20, 10 and 30 add up to 60. The zero-length first segment is the
  // layout, which describes the channels and holds no samples.
  WriteFile(dir / "ms.hea", "ms/4 2 100 60\nms_layout 0\nseg1 20\n~ 10\nseg2 30\n");
  // Both layout signals are null signals: they give names, units and order to the channels, and
  // the samples come from the segments.
  WriteFile(dir / "ms_layout.hea", "ms_layout 2 100 0\n~ 0 200/mV 12 0 0 0 0 ECG\n~ 0 100/mmHg 12 0 0 0 0 ABP\n");
  std::vector<int32_t> s1, ecg1, abp1, ecg2;
  for (int i = 0; i < 20; ++i) {
    ecg1.push_back(i * 10);
    abp1.push_back(1000 + i);
    s1.push_back(ecg1.back());
    s1.push_back(abp1.back());
  }
  // In seg2 the gain is 1 per uV, so the last raw value is -29000 uV, which has to read as -29 in
  // the channel's mV.
  for (int i = 0; i < 30; ++i) ecg2.push_back(-i * 1000);
  WriteFile(dir / "seg1.dat", doctest::EncodeWfdb(16, s1));
  WriteFile(dir / "seg1.hea", "seg1 2 100 20\nseg1.dat 16 200/mV 16 0 0 " + std::to_string(doctest::Checksum(ecg1)) +
                                  " 0 ECG\nseg1.dat 16 100/mmHg 16 0 1000 " +
                                  std::to_string(doctest::Checksum(abp1)) + " 0 ABP\n");
  WriteFile(dir / "seg2.dat", doctest::EncodeWfdb(16, ecg2));
  WriteFile(dir / "seg2.hea", "seg2 1 100 30\nseg2.dat 16 1/uV 16 0 0 " + std::to_string(doctest::Checksum(ecg2)) +
                                  " 0 ECG\n");
  const auto r = OpenRecording(dir / "ms.hea");
  EXPECT_TRUE(r->Warnings().empty()) << r->Warnings().front();
  ASSERT_EQ(r->ChannelCount(), 2);
  EXPECT_EQ(r->GetChannel(0).name, "ECG");
  EXPECT_EQ(r->GetChannel(1).unitText, "mmHg");
  ASSERT_EQ(r->BlockCount(), 2);
  const Block& a = r->GetBlock(0);
  const Block& b = r->GetBlock(1);
  EXPECT_EQ(a.Start(), 0);
  EXPECT_EQ(a.Count(), 20);
  EXPECT_TRUE(a.HasData(0) && a.HasData(1));
  // Raw 190 at 200 per mV is 0.95, and raw 1019 at 100 per mmHg is 10.19.
  EXPECT_FLOAT_EQ(a.Data(0)[19], 0.95f);
  EXPECT_FLOAT_EQ(a.Data(1)[19], 10.19f);
  // After the 10-sample gap: later, not joining, ABP absent, µV brought to mV.
  EXPECT_EQ(b.Start(), 30);
  EXPECT_EQ(b.Count(), 30);
  EXPECT_FALSE(b.JoinsPrevious());
  // Positions count the gap too, so the block starts at sample 30, which is 0.3 seconds at 100 Hz.
  EXPECT_DOUBLE_EQ(b.StartTime(), 0.3);
  EXPECT_TRUE(b.HasData(0));
  EXPECT_FALSE(b.HasData(1));
  EXPECT_FLOAT_EQ(b.Data(0)[29], -29.0f);
  EXPECT_EQ(r->BlockOfSample(19), 0);
  EXPECT_EQ(r->BlockOfSample(20), 1);  // in the gap: the next block
  EXPECT_EQ(r->BlockOfSample(29), 1);
  EXPECT_EQ(r->BlockOfSample(30), 1);
  EXPECT_EQ(r->EndPosition(), 60);
}

// A segment may record a signal at more samples a frame than the layout header says:
// the channel's own rate is then the segments', or none when they differ.
TEST(WfdbReader, ChannelRatesComeFromTheSegments) {
  TempDir dir;
  WriteFile(dir / "ms.hea", "ms/3 2 100 5\nms_layout 0\nseg1 2\nseg2 3\n");
  WriteFile(dir / "ms_layout.hea", "ms_layout 2 100 0\n~ 0 200/mV 12 0 0 0 0 ECG\n~ 0 100/mmHg 12 0 0 0 0 ABP\n");
  // The signals stand in the opposite order to the layout, ABP before ECG, and so have to be
  // matched by description. A frame holds two ABP samples and one ECG sample, which makes six for
  // two frames.
  WriteFile(dir / "seg1.hea", "seg1 2 100 2\nseg1.dat 16x2 1/mmHg 16 0 0 0 0 ABP\nseg1.dat 16 1/mV 16 0 0 0 0 ECG\n");
  WriteFile(dir / "seg1.dat", doctest::EncodeWfdb(16, {1, 2, 3, 4, 5, 6}));
  WriteFile(dir / "seg2.hea", "seg2 2 100 3\nseg2.dat 16x2 1/mmHg 16 0 0 0 0 ABP\nseg2.dat 16x2 1/mV 16 0 0 0 0 ECG\n");
  WriteFile(dir / "seg2.dat", doctest::EncodeWfdb(16, std::vector<int32_t>(12, 7)));
  const auto r = OpenRecording(dir / "ms.hea");
  ASSERT_EQ(r->ChannelCount(), 2);
  // A rate of 0 means that no single rate applies, and rateVaries tells why. The layout header's
  // 100 Hz is not used as a fallback.
  EXPECT_EQ(r->GetChannel(0).recordedRate, 0.0) << "ECG: 100 Hz in seg1, 200 Hz in seg2";
  EXPECT_TRUE(r->GetChannel(0).rateVaries);
  EXPECT_EQ(r->GetChannel(1).recordedRate, 200.0) << "ABP: 200 Hz in both, though the layout says 100";
  EXPECT_FALSE(r->GetChannel(1).rateVaries);
}

TEST(WfdbReader, FixedLayoutSegmentsJoin) {
  TempDir dir;
  // The first segment has samples of its own, so there is no layout and the segments describe the
  // signals themselves. The lengths 2 and 3 make up the record's 5.
  WriteFile(dir / "fx.hea", "fx/2 1 100 5\nfa 2\nfb 3\n");
  WriteFile(dir / "fa.hea", "fa 1 100 2\nfa.dat 16 1 16 0 1 3 0 I\n");
  WriteFile(dir / "fb.hea", "fb 1 100 3\nfb.dat 16 1 16 0 3 12 0 I\n");
  WriteFile(dir / "fa.dat", doctest::EncodeWfdb(16, {1, 2}));
  WriteFile(dir / "fb.dat", doctest::EncodeWfdb(16, {3, 4, 5}));
  const auto r = OpenRecording(dir / "fx.hea");
  // Segments stay separate blocks even when nothing lies between them. JoinsPrevious is what tells
  // a reader that the signal runs on.
  ASSERT_EQ(r->BlockCount(), 2);
  EXPECT_TRUE(r->GetBlock(1).JoinsPrevious());
  EXPECT_EQ(Concat(*r, 0), (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(r->Warnings().empty());
}

struct BadRecord {
  // Becomes the name of the test instance, so it has to be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::map<std::string, std::string> files;  // name -> contents; "rec.hea" is opened
  // Words that the error's what() has to contain. The entries give file, line and numbers where
  // those matter, so a change of wording in the reader means a change here.
  const char* message;
  std::vector<std::string> pipes = {};  // names made as named pipes (FIFOs)
};

class WfdbBadRecord : public ::testing::TestWithParam<BadRecord> {};

// Builds the folder that the entry describes, opens rec.hea and expects a RecordingError with the
// given words. An exception of another type is not caught and fails the test.
TEST_P(WfdbBadRecord, ClearError) {
  TempDir dir;
  for (const auto& [name, bytes] : GetParam().files) WriteFile(dir / name, bytes);
  // Made after the files and under names that the files do not use, since mkfifo fails if the name
  // exists.
  for (const std::string& name : GetParam().pipes) ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0) << name;
  try {
    OpenRecording(dir / "rec.hea");
    FAIL() << "accepted";
  } catch (const RecordingError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// 200 samples of 2 bytes give a 400-byte signal file, the size that several messages in the table
// quote. It is defined ahead of the table so that it is initialised first.
const std::string k400 = Str(doctest::EncodeWfdb(16, std::vector<int32_t>(200, 1)));

// The numbers in the messages follow from the files. With 4 bytes to a frame, 399 bytes hold 99
// whole frames, one short of the 100 claimed. 600000000 segment samples at 4 per frame make
// 2400000000 positions, past 2^31. Sixteen signals of 100000000 samples give 1600000000 values,
// which is below 2^31 but over the separate limit on values.
INSTANTIATE_TEST_SUITE_P(
    Table, WfdbBadRecord,
    ::testing::Values(
        BadRecord{"TruncatedMidFrame",
                  {{"rec.hea", "rec 2 100 100\nrec.dat 16\nrec.dat 16\n"}, {"rec.dat", k400.substr(0, 399)}},
                  "rec.dat: the file is truncated: it holds 399 bytes of samples (99 frames of 2 samples), but "
                  "rec.hea claims 100 samples per signal (400 bytes)"},
        BadRecord{"HeaderClaimsMore",
                  {{"rec.hea", "rec 2 100 1000\nrec.dat 16\nrec.dat 16\n"}, {"rec.dat", k400}},
                  "rec.dat: the file is truncated: it holds 400 bytes of samples (100 frames of 2 samples), but "
                  "rec.hea claims 1000 samples per signal (4000 bytes)"},
        BadRecord{"UnknownFormat", {{"rec.hea", "rec 1 100 10\nrec.dat 99\n"}}, "rec.hea: line 2: unknown signal format 99"},
        BadRecord{"FlacFormat", {{"rec.hea", "rec 1 100 10\nrec.dat 516\n"}},
                  "rec.hea: line 2: signal format 516 (FLAC-compressed) is not read: convert the record to format 16"},
        BadRecord{"ZeroRate", {{"rec.hea", "rec 1 0 10\nrec.dat 16\n"}}, "rec.hea: line 1: the sample frequency '0'"},
        BadRecord{"NegativeRate", {{"rec.hea", "rec 1 -1 10\nrec.dat 16\n"}}, "the sample frequency '-1' is not a positive"},
        BadRecord{"MissingSignalFile", {{"rec.hea", "rec 1 100 10\nmissing.dat 16\n"}},
                  "missing.dat: cannot open the file '"},
        BadRecord{"MixedFormatsInOneFile", {{"rec.hea", "rec 2 100 10\nrec.dat 16\nrec.dat 212\n"}, {"rec.dat", k400}},
                  "line 3: signal file 'rec.dat' mixes formats 16 and 212"},
        BadRecord{"FileNotAdjacent",
                  {{"rec.hea", "rec 3 100 10\na.dat 16\nb.dat 16\na.dat 16\n"}, {"a.dat", k400}, {"b.dat", k400}},
                  "line 4: the signals of file 'a.dat' are not on adjacent lines"},
        BadRecord{"OffsetPastEnd", {{"rec.hea", "rec 1 100\nrec.dat 16+500\n"}, {"rec.dat", k400}},
                  "places the samples at byte 500, past the end of the file (400 bytes)"},
        BadRecord{"TooManyPositions",
                  {{"rec.hea", "rec/1 1 100\nsa 600000000\n"}, {"sa.hea", "sa 1 100\nsa.dat 16x4\n"}, {"sa.dat", k400}},
                  "rec.hea: the record is too long: 2400000000 samples per channel exceed the 2^31"},
        BadRecord{"HugeSampleCount",
                  {{"rec.hea", "rec 1 250 9223372036854775807\nrec.dat 16x1048576\n"}, {"rec.dat", k400}},
                  "rec.hea: line 1: the number of samples '9223372036854775807' exceeds the 2^31"},
        BadRecord{"HugeSegmentSampleCount",
                  {{"rec.hea", "rec/1 1 250 10\nsa 4611686018427387904\n"}, {"sa.hea", "sa 1 250\nsa.dat 16x4\n"},
                   {"sa.dat", k400}},
                  "rec.hea: line 2: the segment's number of samples '4611686018427387904' exceeds the 2^31"},
        BadRecord{"TooManyValues",
                  {{"rec.hea", "rec 16 100 100000000\n" + [] {
                      std::string s;
                      // The record line announces 16 signals, and a different number of signal
                      // lines would be refused for that reason before the size is looked at.
                      for (int i = 0; i < 16; ++i) s += "rec.dat 16\n";
                      return s;
                    }()},
                   {"rec.dat", k400}},
                  "rec.hea: the record is too large: 1600000000 sample values exceed the limit"},
        BadRecord{"NoSamples", {{"rec.hea", "rec 1 100\nrec.dat 16\n"}, {"rec.dat", ""}}, "rec.hea: the record holds no samples"},
        BadRecord{"NoSignals", {{"rec.hea", "rec 0 250 724\n"}}, "rec.hea: the record has no signals"},
        BadRecord{"OnlyNullSignals", {{"rec.hea", "rec 2 250 10\n~ 16\nrec.dat 0\n"}},
                  "rec.hea: the record holds no samples: every signal is a null signal"},
        BadRecord{"SegmentsOfOnlyNullSignals",
                  {{"rec.hea", "rec/2 1 100 20\nsa 10\n~ 10\n"}, {"sa.hea", "sa 1 100 10\n~ 16\n"}},
                  "rec.hea: the record holds no samples: every signal is a null signal"},
        // Signal files stay in the record's folder.
        BadRecord{"AbsoluteSignalFile", {{"rec.hea", "rec 1 250 10\n/etc/hostname 80\n"}},
                  "rec.hea: line 2: signal file '/etc/hostname' is an absolute path; signal files must be in the "
                  "record's folder"},
        BadRecord{"ParentFolderSignalFile", {{"rec.hea", "rec 1 100 10\n../rec.dat 16\n"}, {"rec.dat", k400}},
                  "rec.hea: line 2: signal file '../rec.dat' leads out of the record's folder ('..')"},
        BadRecord{"ParentFolderInsideSignalFile",
                  {{"rec.hea", "rec 2 100 10\nrec.dat 16\nsub/../../x.dat 16\n"}, {"rec.dat", k400}},
                  "rec.hea: line 3: signal file 'sub/../../x.dat' leads out of the record's folder"},
        BadRecord{"StandardInputSignalFile", {{"rec.hea", "rec 1 100 10\n- 16\n"}},
                  "rec.hea: line 2: signal file '-' means standard input, which a recording is not read from"},
        BadRecord{"SegmentSignalFileOutside",
                  {{"rec.hea", "rec/1 1 100 10\nsg 10\n"}, {"sg.hea", "sg 1 100 10\n/dev/zero 16\n"}},
                  "sg.hea: line 2: signal file '/dev/zero' is an absolute path"},
        // Opening a named pipe would wait for a writer for ever.
        BadRecord{"SignalFileIsAPipe", {{"rec.hea", "rec 1 100 10\nrec.dat 16\n"}},
                  "rec.dat: is a named pipe, not a recording file", {"rec.dat"}},
        BadRecord{"SegmentHeaderIsAPipe", {{"rec.hea", "rec/1 1 100 10\nsg 10\n"}},
                  "sg.hea: is a named pipe, not a recording file", {"sg.hea"}},
        BadRecord{"MissingSegmentHeader", {{"rec.hea", "rec/1 1 100 10\nnothere 10\n"}},
                  "No such file or directory (segment 'nothere', line 2 of rec.hea)"},
        BadRecord{"SegmentRateDiffers",
                  {{"rec.hea", "rec/1 1 100 10\nsg 10\n"}, {"sg.hea", "sg 1 250 10\nsg.dat 16\n"}},
                  "sg.hea: the sample frequency 250 differs from the record's 100"},
        BadRecord{"SegmentSignalCountDiffers",
                  {{"rec.hea", "rec/2 1 100 20\nsa 10\nsb 10\n"},
                   {"sa.hea", "sa 1 100 10\nsa.dat 16\n"},
                   {"sb.hea", "sb 2 100 10\nsb.dat 16\nsb.dat 16\n"},
                   {"sa.dat", k400}, {"sb.dat", k400}},
                  "sb.hea: has 2 signals, the record's other segments 1"},
        BadRecord{"SegmentUnitsIncompatible",
                  {{"rec.hea", "rec/2 1 100 20\nsa 10\nsb 10\n"},
                   {"sa.hea", "sa 1 100 10\nsa.dat 16 200/mV\n"},
                   {"sb.hea", "sb 1 100 10\nsb.dat 16 200/mmHg\n"},
                   {"sa.dat", k400}, {"sb.dat", k400}},
                  "sb.hea: line 2: signal 'signal 1' is in 'mmHg', which cannot be converted to the record's 'mV'"},
        BadRecord{"NestedSegments",
                  {{"rec.hea", "rec/1 1 100 10\nsg 10\n"}, {"sg.hea", "sg/1 1 100 10\nx 10\n"}},
                  "sg.hea: a segment cannot itself have segments"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the refused paths in the table above: a subfolder and a . component stay
// within the record's folder, so this name has to be accepted.
TEST(WfdbReader, SignalFileMayBeInASubfolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "sub/s.dat", doctest::EncodeWfdb(16, {1, 2}));
  WriteFile(dir / "s.hea", "s 1 100 2\nsub/./s.dat 16 1\n");
  EXPECT_EQ(Concat(*OpenRecording(dir / "s.hea"), 0), (std::vector<float>{1, 2}));
}

TEST(WfdbReader, SkewIsReportedNotApplied) {
  TempDir dir;
  WriteFile(dir / "s.dat", doctest::EncodeWfdb(16, {1, 2}));
  // The :3 after the format is the skew. Applying it would move the samples by three frames, more
  // than this record has, so unchanged values show that it was left alone.
  WriteFile(dir / "s.hea", "s 1 100 2\ns.dat 16:3 1\n");
  const auto r = OpenRecording(dir / "s.hea");
  EXPECT_EQ(Concat(*r, 0), (std::vector<float>{1, 2}));
  EXPECT_EQ(r->Warnings(), (std::vector<std::string>{"s.hea: line 2: the skew of 3 frames is not applied"}));
}

TEST(WfdbReader, ZeroGainReadsAsTheDefault200) {
  TempDir dir;
  WriteFile(dir / "g.dat", doctest::EncodeWfdb(16, {400}));
  // A gain of 0 must not be used as the divisor. With 200 in its place the raw 400 reads as 2.
  WriteFile(dir / "g.hea", "g 1 100 1\ng.dat 16 0/mV\n");
  EXPECT_FLOAT_EQ(OpenRecording(dir / "g.hea")->GetBlock(0).Data(0)[0], 2.0f);
}

// Someone may pick the signal file instead of the header, so opening d.dat has to lead to d.hea.
TEST(WfdbReader, DatFileNameOpensItsHeader) {
  TempDir dir;
  WriteFile(dir / "d.dat", doctest::EncodeWfdb(16, {1, 2}));
  WriteFile(dir / "d.hea", "d 1 100 2\nd.dat 16 1\n");
  std::string header;
  // Besides the kind, the call fills in the path of the header that belongs to the signal file.
  EXPECT_EQ(DetectFileKind(dir / "d.dat", &header), FileKind::kWfdb);
  EXPECT_EQ(header, dir / "d.hea");
  EXPECT_EQ(OpenRecording(dir / "d.dat")->SampleCount(), 2);
}

}  // namespace
