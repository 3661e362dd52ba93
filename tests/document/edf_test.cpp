// EDF/BDF reading through EDFlib, on files EDFlib itself writes (and a few
// bytes changed where a test needs what EDFlib will not write).
#include <edflib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>

#include "doc_test_util.h"
#include "kymo/doc/edf.h"
#include "kymo/doc/open.h"

namespace {

using namespace kymo::doc;
using doctest::TempDir;

struct EdfSignal {
  const char* label;
  const char* unit;
  int samplesPerRecord;  // records last 1 s
  double physMin, physMax;
};

// Sample k of a signal: a ramp that stays inside -1000..1000.
double Value(int signal, int k) { return (signal + 1) * 10.0 * ((k % 50) - 25); }

// Writes `records` data records of Value() ramps, the first signal's index being 0. The function
// returns void because the ASSERT macros need that. EDFlib adds the annotation signal itself, so a
// file made from two entries has three signals in its header.
void WriteEdf(const std::string& path, int filetype, int records, const std::vector<EdfSignal>& signals) {
  const int h = edfopen_file_writeonly(path.c_str(), filetype, static_cast<int>(signals.size()));
  ASSERT_GE(h, 0) << "EDFlib cannot write " << path;
  const bool bdf = filetype == EDFLIB_FILETYPE_BDF || filetype == EDFLIB_FILETYPE_BDFPLUS;
  for (size_t s = 0; s < signals.size(); ++s) {
    const int i = static_cast<int>(s);
    edf_set_samplefrequency(h, i, signals[s].samplesPerRecord);
    edf_set_physical_minimum(h, i, signals[s].physMin);
    edf_set_physical_maximum(h, i, signals[s].physMax);
    // The digital range is the full width of the sample type, 24 bits for BDF and 16 for EDF. One
    // digital step is therefore (physMax - physMin) / 65535 in EDF, which the tests use as their
    // tolerance.
    edf_set_digital_minimum(h, i, bdf ? -8388608 : -32768);
    edf_set_digital_maximum(h, i, bdf ? 8388607 : 32767);
    edf_set_label(h, i, signals[s].label);
    edf_set_physical_dimension(h, i, signals[s].unit);
  }
  std::vector<double> buf;
  for (int r = 0; r < records; ++r) {
    // EDFlib takes one second of one signal per call, in signal order, and then starts again with
    // the first signal. Swapping the two loops would put samples under the wrong signal. The ramp
    // runs on across records: with 5 samples per record, record 2 holds k = 10 to 14.
    for (size_t s = 0; s < signals.size(); ++s) {
      const int n = signals[s].samplesPerRecord;
      buf.resize(n);
      for (int j = 0; j < n; ++j) buf[j] = Value(static_cast<int>(s), r * n + j);
      ASSERT_EQ(edfwrite_physical_samples(h, buf.data()), 0);
    }
  }
  // The tests read the bytes back right after this function, so the file has to be closed and
  // complete here.
  ASSERT_EQ(edfclose_file(h), 0);
}

// Two rates and two units in one file: the slower signal has to be held to reach 10 Hz, and the
// units differ by a factor of 1000. With the annotation signal the header takes 256 * (3 + 1) =
// 1024 bytes.
const std::vector<EdfSignal> kTwoRates = {{"I", "uV", 10, -1000, 1000}, {"II", "mV", 5, -1000, 1000}};

// Overwrites in place and keeps the file's size, so the offsets of later fields and records stay
// valid. A text shorter than its field leaves the rest of the old field standing, so callers pad
// with blanks where that matters.
void Patch(std::string& bytes, size_t at, const std::string& with) { bytes.replace(at, with.size(), with); }

// Offset of a signal header field: widths 16 80 8 8 8 8 8 80 8 32 in that order.
size_t SignalField(int ns, int field, int signal) {
  // EDF stores one field for all signals before the next field begins, hence widths[f] * ns per
  // skipped field. SignalField(3, 3, 1), the physical minimum of the second signal, is 256 + (16 +
  // 80 + 8) * 3 + 8 = 576. Field and signal both count from 0.
  static const int widths[] = {16, 80, 8, 8, 8, 8, 8, 80, 8, 32};
  size_t at = 256;
  for (int f = 0; f < field; ++f) at += widths[f] * ns;
  return at + widths[field] * signal;
}

TEST(EdfReader, TwoRatesAreHeldToTheHighest) {
  TempDir dir;
  WriteEdf(dir / "two.edf", EDFLIB_FILETYPE_EDFPLUS, 3, kTwoRates);
  const auto r = OpenRecording(dir / "two.edf");
  EXPECT_EQ(r->FormatName(), "EDF+C");
  ASSERT_EQ(r->ChannelCount(), 2);  // the annotation signal is left out
  EXPECT_EQ(r->GetChannel(0).name, "I");
  EXPECT_EQ(r->GetChannel(0).unitText, "uV");
  EXPECT_EQ(r->GetChannel(1).unitText, "mV");
  // The ratio of the factors converts µV values into mV values.
  EXPECT_DOUBLE_EQ(r->GetChannel(0).ScaleFactor() / r->GetChannel(1).ScaleFactor(), 1e-3);
  // The physical range of 2000 is divided by the 65535 steps between -32768 and 32767, giving
  // about 0.0305 per step.
  EXPECT_NEAR(r->GetChannel(0).resolution, 2000.0 / 65535, 1e-12);
  EXPECT_DOUBLE_EQ(r->SampleInterval(), 0.1);
  ASSERT_EQ(r->BlockCount(), 1);
  const Block& b = r->GetBlock(0);
  ASSERT_EQ(b.Count(), 30);
  // One digital step: a value written as a double comes back rounded to a 16-bit step, so exact
  // equality cannot be expected.
  const double tol = 2000.0 / 65535;
  for (int k = 0; k < 30; ++k) {
    EXPECT_NEAR(b.Data(0)[k], Value(0, k), tol) << k;
    EXPECT_NEAR(b.Data(1)[k], Value(1, k / 2), tol) << k;  // each 5 Hz value twice
  }
}

TEST(EdfReader, PlainEdfAndBdfPlus) {
  TempDir dir;
  // EDFlib writes only EDF+ and BDF+: blank the variant for plain EDF, whose
  // reader then sees the annotation signal as a signal, and leaves it out.
  WriteEdf(dir / "plus.edf", EDFLIB_FILETYPE_EDFPLUS, 2, kTwoRates);
  std::string bytes = doctest::ReadFile(dir / "plus.edf");
  // Confirms that the variant stands at byte 192 before it is overwritten; a blank patch anywhere
  // else would leave the file an EDF+ one and the test would prove nothing.
  ASSERT_EQ(bytes.substr(192, 5), "EDF+C");
  Patch(bytes, 192, "     ");
  doctest::WriteFile(dir / "plain.edf", bytes);
  WriteEdf(dir / "b.bdf", EDFLIB_FILETYPE_BDFPLUS, 2, kTwoRates);
  const auto e = OpenRecording(dir / "plain.edf");
  const auto b = OpenRecording(dir / "b.bdf");
  EXPECT_EQ(e->FormatName(), "EDF");
  ASSERT_EQ(e->ChannelCount(), 2);
  // Two records of 10 samples at the highest rate; the slower signal does not add to the count.
  EXPECT_EQ(e->SampleCount(), 20);
  EXPECT_TRUE(e->IsSourceFile(dir / "plain.edf"));
  EXPECT_FALSE(e->IsSourceFile(dir / "plus.edf"));
  EXPECT_EQ(b->FormatName(), "BDF+C");
  ASSERT_EQ(b->ChannelCount(), 2);
  ASSERT_EQ(b->SampleCount(), 20);
  // The tolerance is one 24-bit step, about 0.00012. Samples that had passed through 16 bits could
  // be off by far more than this and would fail.
  for (int k = 0; k < 20; ++k) EXPECT_NEAR(b->GetBlock(0).Data(0)[k], Value(0, k), 2000.0 / 16777215) << k;
}

// EDF+D: EDFlib writes EDF+C, so the variant and one data record's onset are
// changed by hand.
std::string Discontinuous(const TempDir& dir, bool gap) {
  // Three contiguous records with onsets of 0, 1 and 2 s. The original c.edf stays in the folder
  // beside the changed copy.
  WriteEdf(dir / "c.edf", EDFLIB_FILETYPE_EDFPLUS, 3, kTwoRates);
  std::string bytes = doctest::ReadFile(dir / "c.edf");
  const size_t v = bytes.find("EDF+C");
  // EXPECT rather than ASSERT, because a function that returns a string cannot use the fatal
  // macros.
  EXPECT_EQ(v, 192u);
  Patch(bytes, v, "EDF+D");
  if (gap) {
    // In EDF+ each data record carries its onset as text followed by two 0x14 bytes. The match is
    // the third record's, and "+5" has the same length as "+2", so nothing after it moves. The
    // onsets become 0, 1 and 5 s.
    const size_t tal = bytes.find("+2\x14\x14");
    EXPECT_NE(tal, std::string::npos);
    Patch(bytes, tal, "+5");
  }
  const std::string path = dir / (gap ? "gap.edf" : "nogap.edf");
  doctest::WriteFile(path, bytes);
  return path;
}

TEST(EdfReader, DiscontinuousRecordsAfterAGapDoNotJoin) {
  TempDir dir;
  const std::string path = Discontinuous(dir, true);
  const auto r = OpenRecording(path);
  EXPECT_EQ(r->FormatName(), "EDF+D");
  // The file read, not the plain copy EDFlib was given.
  EXPECT_TRUE(r->IsSourceFile(path));
  EXPECT_EQ(r->SourceFiles().size(), 1u);
  ASSERT_EQ(r->ChannelCount(), 2);
  // Records 1 and 2 follow each other and share a block of 20 samples; record 3 starts 3 s after
  // record 2 ends and opens a new one.
  ASSERT_EQ(r->BlockCount(), 2);
  const Block& a = r->GetBlock(0);
  const Block& b = r->GetBlock(1);
  EXPECT_EQ(a.Start(), 0);
  EXPECT_EQ(a.Count(), 20);
  EXPECT_FALSE(b.JoinsPrevious());
  EXPECT_EQ(b.Start(), 50);  // record 3 starts at 5 s: 50 intervals of 0.1 s
  EXPECT_EQ(b.Count(), 10);
  EXPECT_DOUBLE_EQ(b.StartTime(), 5.0);
  // Data is indexed within the block, while the ramp counts samples as they were written. The
  // block at position 50 therefore begins with the 21st written sample, k = 20, and not with k =
  // 50.
  EXPECT_NEAR(b.Data(0)[0], Value(0, 20), 2000.0 / 65535);
  // Record 3 of the slower signal holds k = 10 to 14, each twice, so index 9 is the fifth value:
  // 10 + 9 / 2 = 14.
  EXPECT_NEAR(b.Data(1)[9], Value(1, 14), 2000.0 / 65535);
  // Positions 20 to 49 belong to no block. Position 30, and 3.0 s on the next line, both resolve
  // to the block after the gap.
  EXPECT_EQ(r->BlockOfSample(30), 1);
  EXPECT_EQ(r->PositionOfTime(3.0), 50);
  EXPECT_DOUBLE_EQ(r->TimeOfPosition(55), 5.5);
  EXPECT_EQ(r->EndPosition(), 60);
}

TEST(EdfReader, DiscontinuousWithoutGapsIsOneStretch) {
  TempDir dir;
  const auto r = OpenRecording(Discontinuous(dir, false));
  EXPECT_EQ(r->FormatName(), "EDF+D");
  // The same EDF+D marking with unchanged onsets: blocks are split by the onsets and not by the
  // variant in the header.
  ASSERT_EQ(r->BlockCount(), 1);
  EXPECT_EQ(r->SampleCount(), 30);
}

// One way to damage a good file. `damage` edits the bytes in place or replaces them, and `message`
// has to occur somewhere in the error text. `name` becomes part of the test's name, so it may hold
// only letters, digits and underscores.
struct Refusal {
  const char* name;
  std::function<void(std::string&)> damage;
  const char* message;
};

class EdfRefusal : public ::testing::TestWithParam<Refusal> {};

// A whole header, without data records, of `ns` signals that each claim
// A plain EDF header of ns signals of `samples` samples in each of `records` records.
std::string HugeRecordsHeader(int ns, const std::string& records = "99999999", const std::string& samples = "99999999") {
  // Pads with blanks to the fixed width of a header field. The text must not be longer than the
  // width, as the subtraction is unsigned.
  auto field = [](const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); };
  std::string h = field("0", 8) + field("x", 80) + field("x", 80) + "01.01.01" + "00.00.00" +
                  field(std::to_string(256 * (ns + 1)), 8) + field("", 44) + field(records, 8) + field("1", 8) +
                  field(std::to_string(ns), 4);
  // The widths add up to 256 bytes per signal, in the order that SignalField assumes. This matches
  // the size field above, 256 * (ns + 1).
  const std::pair<std::string, size_t> fields[] = {{"s", 16},      {"", 80},      {"mV", 8},  {"-1", 8}, {"1", 8},
                                                   {"-32768", 8}, {"32767", 8}, {"", 80},   {samples, 8},
                                                   {"", 32}};
  // Fields outside, signals inside: a field's values for all signals lie next to each other in the
  // file.
  for (const auto& [text, width] : fields)
    for (int s = 0; s < ns; ++s) h += field(text, width);
  // For 640 signals this is 256 * 641 = 164096 bytes. One claimed record is then 640 * 99999999 *
  // 2 = 127999998720 bytes, and 99999999 of those exceed 2^63, which a plain 64-bit product could
  // not hold.
  return h;
}

TEST_P(EdfRefusal, SaysWhyInWords) {
  TempDir dir;
  WriteEdf(dir / "ok.edf", EDFLIB_FILETYPE_EDFPLUS, 3, kTwoRates);
  std::string bytes = doctest::ReadFile(dir / "ok.edf");
  // The damage is done in memory and saved under another name, which is the name the error has to
  // begin with.
  GetParam().damage(bytes);
  doctest::WriteFile(dir / "bad.edf", bytes);
  try {
    OpenRecording(dir / "bad.edf");
    FAIL() << "EDFlib accepted the damaged file";
  } catch (const RecordingError& e) {
    const std::string m = e.what();
    // rfind with position 0 tests for a prefix: the message opens with the file's name, without
    // its folder.
    EXPECT_EQ(m.rfind("bad.edf: ", 0), 0u) << m;
    EXPECT_NE(m.find(GetParam().message), std::string::npos) << m;
  }
}

// The test files have 3 signals: I, II and the annotation signal.
INSTANTIATE_TEST_SUITE_P(
    Table, EdfRefusal,
    ::testing::Values(
        Refusal{"Truncated", [](std::string& b) { b.resize(b.size() - 7); },
                "EDFlib refuses the file: the file holds "},
        // Outside the text fields a byte outside ASCII is still refused, and said.
        Refusal{"NonAsciiPhysicalMinimum", [](std::string& b) { b[SignalField(3, 3, 1) + 5] = '\xB0'; },
                "EDFlib refuses the file: signal header 2 (II) contains a character outside printable ASCII: "
                "byte 0xB0 in the physical minimum field"},
        Refusal{"EqualPhysicalRange",
                [](std::string& b) { Patch(b, SignalField(3, 4, 1), std::string(b, SignalField(3, 3, 1), 8)); },
                "signal header 2 (II): the physical minimum and maximum are equal"},
        Refusal{"SignalCountNotANumber", [](std::string& b) { Patch(b, 252, "abc "); },
                "the number of signals 'abc' is not a number from 1 to 640"},
        Refusal{"HeaderSizeWrong", [](std::string& b) { Patch(b, 184, "768     "); },
                "the header size field says '768' bytes, but 3 signals need a header of 1024 bytes"},
        Refusal{"BadStartDate", [](std::string& b) { Patch(b, 168, "31-12-99"); },
                "the start date '31-12-99' is not in the form dd.mm.yy"},
        Refusal{"DataRecordsBeyond64Bits", [](std::string& b) { b = HugeRecordsHeader(640); },
                "the file holds 164096 bytes, but its header describes more than 2^63 (99999999 data records of "
                "127999998720 bytes)"},
        // A well-formed file whose record EDFlib will not read (one sample past 10 MB).
        Refusal{"RecordPastEdflibsLimit",
                [](std::string& b) {
                  b = HugeRecordsHeader(1, "1", "5242881");
                  // Adds the one record that the header promises, 2 * 5242881 = 10485762 zero
                  // bytes. The size then agrees with the header, and the record limit is left as
                  // the reason for refusal.
                  b.resize(b.size() + 2 * 5242881);
                },
                "bad.edf: EDFlib refuses the file: a data record holds 10485762 bytes, more than the 10485760 (10 MB) "
                "that EDFlib reads in an EDF file"},
        Refusal{"OnsetBeyondPositions",
                [](std::string& b) {
                  // The file is marked discontinuous so that the changed onset decides where the
                  // record is placed.
                  Patch(b, 192, "EDF+D");
                  // The explicit length keeps the closing zero byte, at which a string made from
                  // the literal alone would end.
                  const size_t tal = b.find(std::string("+2\x14\x14\0", 5));
                  ASSERT_NE(tal, std::string::npos);
                  // Nine bytes replace five and run over the four bytes that follow them. The file
                  // keeps its length, so its size still fits the header.
                  Patch(b, tal, std::string("+1e300\x14\x14\0", 9));
                },
                "bad.edf: data record 3 starts at 1e+300 s, beyond the 2^31 sample positions"},
        Refusal{"ShortHeader", [](std::string& b) { b.resize(200); },
                "bad.edf: the file is shorter than the 256-byte header"},
        // EDFlib calls this a read error, as it would a failing disk.
        Refusal{"CutInsideTheSignalHeaders", [](std::string& b) { b.resize(300); },
                "bad.edf: EDFlib refuses the file: the file ends inside the signal headers (300 of 1024 bytes)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Text fields with bytes EDF does not allow (a degree or micro sign, an accent) are read,
// as UTF-8 or else Latin-1, with a warning where a name or unit comes from them; the
// samples are the file's.
TEST(EdfReader, TextOutsideAsciiIsReadWithAWarning) {
  const struct {
    const char* name;
    std::function<void(std::string&)> damage;
    std::string label0, unit0, unit1;
    const char* warning;  // "" for none
  } cases[] = {
      {"Latin-1 degree sign", [](std::string& b) { b[SignalField(3, 2, 1)] = '\xB0'; }, "I", "uV", "\xC2\xB0V",
       "ok.edf: signal header 2 (II): the physical dimension holds bytes outside printable ASCII, which EDF does "
       "not allow: read as '\xC2\xB0V'"},
      {"UTF-8 micro sign", [](std::string& b) { Patch(b, SignalField(3, 2, 0), "\xC2\xB5V"); }, "I", "\xC2\xB5V",
       "mV", "read as '\xC2\xB5V'"},
      {"Latin-1 accent in a label", [](std::string& b) { b[SignalField(3, 0, 0)] = '\xE9'; }, "\xC3\xA9", "uV", "mV",
       "ok.edf: signal header 1: the label holds bytes outside printable ASCII, which EDF does not allow: read as "
       "'\xC3\xA9'"},
      {"a control character", [](std::string& b) { Patch(b, SignalField(3, 0, 0), "I\x9B"); }, "I?", "uV", "mV",
       "read as 'I?'"},
      {"a blank label", [](std::string& b) { Patch(b, SignalField(3, 0, 0), "                "); }, "signal 1", "uV",
       "mV", ""},
      {"the patient field, unused", [](std::string& b) { b[20] = '\x01'; }, "I", "uV", "mV", ""},
  };
  // Each case starts from a newly written file in its own folder, so damage does not add up from
  // one case to the next. SCOPED_TRACE names the case in a failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteEdf(dir / "ok.edf", EDFLIB_FILETYPE_EDFPLUS, 3, kTwoRates);
    std::string bytes = doctest::ReadFile(dir / "ok.edf");
    c.damage(bytes);
    // The damaged bytes replace the file under the same name, which is why the expected warnings
    // begin with ok.edf.
    doctest::WriteFile(dir / "ok.edf", bytes);
    const auto r = OpenRecording(dir / "ok.edf");
    EXPECT_EQ(r->FormatName(), "EDF+C");
    ASSERT_EQ(r->ChannelCount(), 2);
    EXPECT_EQ(r->GetChannel(0).name, c.label0);
    EXPECT_EQ(r->GetChannel(0).unitText, c.unit0);
    EXPECT_EQ(r->GetChannel(1).unitText, c.unit1);
    for (int k = 0; k < 30; ++k) EXPECT_NEAR(r->GetBlock(0).Data(0)[k], Value(0, k), 2000.0 / 65535) << k;
    // Only the first warning is compared; a case without an expected warning requires the whole
    // list to be empty.
    const std::string warnings = r->Warnings().empty() ? "" : r->Warnings().front();
    if (*c.warning) {
      EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
    } else {
      EXPECT_TRUE(r->Warnings().empty()) << warnings;
    }
  }
}

TEST(EdfReader, EdfExtensionWithoutEdfContent) {
  TempDir dir;
  // This content would do for a CSV file, but under the .edf extension it is refused as not being
  // EDF.
  doctest::WriteFile(dir / "fake.edf", "time,I\n0,1\n");
  try {
    OpenRecording(dir / "fake.edf");
    FAIL();
  } catch (const RecordingError& e) {
    EXPECT_NE(std::string(e.what()).find("fake.edf: is not an EDF or BDF file"), std::string::npos) << e.what();
  }
}

TEST(EdfReader, EveryEdflibErrorCodeHasItsOwnSentence) {
  std::set<std::string> seen;
  // Covers the codes -1 to -12. The words "error code" mark the general sentence for unknown
  // codes, so finding them here means that a code has no sentence of its own.
  for (int code = -1; code >= -12; --code) {
    const std::string s = DescribeEdflibError(code);
    EXPECT_EQ(s.find("error code"), std::string::npos) << code << ": " << s;
    // insert().second is false when the set already holds the sentence, which catches two codes
    // with the same text.
    EXPECT_TRUE(seen.insert(s).second) << "two codes share: " << s;
  }
  EXPECT_NE(DescribeEdflibError(-99).find("error code -99"), std::string::npos);
}

TEST(EdfReader, DiagnosisFindsNothingInAGoodHeader) {
  TempDir dir;
  WriteEdf(dir / "ok.edf", EDFLIB_FILETYPE_EDFPLUS, 2, kTwoRates);
  const std::string b = doctest::ReadFile(dir / "ok.edf");
  // An empty result means that no fault was found. The size passed is that of the whole file, not
  // of the header alone, since the diagnosis also compares the two.
  EXPECT_EQ(DiagnoseEdfHeader(reinterpret_cast<const uint8_t*>(b.data()), b.size()), "");
}

}  // namespace
