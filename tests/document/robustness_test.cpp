// Damaged input: seeded mutations of good headers, records, CSV and EDF
// files must give a recording or a RecordingError, never a crash (the
// sanitizer build turns any out-of-bounds read into a failure here).
#include <gtest/gtest.h>

#include <edflib.h>

#include <random>

#include "doc_test_util.h"
#include "kymo/doc/csv.h"
#include "kymo/doc/open.h"

// C linkage leaves these names unmangled, so they must match the linked definitions letter for
// letter. The tests below ignore the int result, because a call passes simply by coming back
// without a crash.
extern "C" int FuzzWfdbHeader(const uint8_t* data, size_t size);
extern "C" int FuzzDocumentCsv(const uint8_t* data, size_t size);
extern "C" int FuzzWfdbRecord(const uint8_t* data, size_t size);

namespace {

using namespace kymo::doc;

// Makes repeatable damage. std::mt19937 yields the same sequence for the same seed on each
// platform, so a failing input can be made again. The generator's state runs on from call to call,
// so adding, removing or reordering Mutate calls changes the inputs that follow.
class Mutator {
 public:
  explicit Mutator(uint32_t seed) : gen_(seed) {}

  // Works on its own copy and applies one to four edits on top of each other. A later edit can
  // therefore meet a string that an earlier one has emptied, which the cases below have to allow
  // for.
  std::string Mutate(std::string s) {
    // The picks below use sizeof minus one because sizeof also counts the string's closing zero
    // byte.
    static const char kChars[] = " \t\r\n#x:+()/~-.0123456789e\"',;\xB0\xFF";
    const int edits = 1 + static_cast<int>(gen_() % 4);
    for (int e = 0; e < edits; ++e) {
      // An empty string would make this a modulo by zero, so the position is then 0. The inserts
      // and the resize accept that, while the cases that touch an existing character check for
      // emptiness themselves.
      const size_t at = s.empty() ? 0 : gen_() % s.size();
      switch (gen_() % 6) {
        case 0:
          if (!s.empty()) s[at] = static_cast<char>(s[at] ^ (1 << (gen_() % 8)));
          break;
        case 1: s.insert(at, 1, kChars[gen_() % (sizeof kChars - 1)]); break;
        case 2:
          if (!s.empty()) s.erase(at, 1 + gen_() % 8);
          break;
        // Cuts the tail off at the chosen position, and position 0 leaves nothing at all.
        case 3: s.resize(at); break;
        case 4:
          if (!s.empty()) s[at] = kChars[gen_() % (sizeof kChars - 1)];
          break;
        // Puts in a signed decimal of up to 11 characters, such as -2147483648, which reaches the
        // edges of int32 wherever it lands in a number.
        case 5: s.insert(at, std::to_string(static_cast<int32_t>(gen_()))); break;
      }
    }
    return s;
  }

 private:
  std::mt19937 gen_;
};

std::vector<std::string> HeaderSeeds() {
  std::vector<std::string> seeds = {
      "rec 2 360 100\nrec.dat 212 200(1024)/mV 11 1024 995 -22131 0 MLII\nrec.dat 212x4:3+8 0 11 0 0 0 0 V5\n",
      "# c\r\nrec/3 2 125/10(2) 0 8:00:00 01/01/2000\r\nlay 0\r\n~ 100\r\nseg 20\r\n",
      "r 1\nr.dat 8 100 8 0 5\n#info\n",
  };
  const std::string dir = doctest::DataDir();
  // Without a data folder the three built-in headers are the whole seed list, so the test still
  // runs.
  if (!dir.empty()) {
    for (const char* f : {"/ptb/s0010_re.hea", "/mitdb/100.hea", "/multiseg/041s01.hea"})
      seeds.push_back(doctest::ReadFile(dir + f));
  }
  return seeds;
}

TEST(Robustness, WfdbHeaderFuzzTargetOnMutations) {
  Mutator m(11);
  for (const std::string& seed : HeaderSeeds()) {
    for (int i = 0; i < 1500; ++i) {
      const std::string s = m.Mutate(seed);
      FuzzWfdbHeader(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
  }
}

TEST(Robustness, CsvFuzzTargetOnMutations) {
  Mutator m(12);
  // The seeds differ in separator, quoting and line ending, and the second writes decimals with a
  // comma, as in 1,5.
  const std::string seeds[] = {"time,I (mV),II (mV)\n0,1,2\n0.002,3,4\n0.004,nan,6\n",
                               "\"a\";\"b [uV]\"\r\n1,5;2\r\n3;4\r\n", "x\ty\n1\t2\n2\t3\n"};
  for (const std::string& seed : seeds) {
    for (int i = 0; i < 1500; ++i) {
      const std::string s = m.Mutate(seed);
      FuzzDocumentCsv(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
  }
}

// The whole-record target's input: the header's length in two bytes, the
// header, the signal file.
std::string RecordInput(const std::string& header, const std::vector<uint8_t>& dat) {
  std::string s;
  // Low byte first: a header of 300 bytes, 0x012C, starts the input with 2C and then 01. Two bytes
  // hold lengths up to 65535.
  s += static_cast<char>(header.size() & 0xFF);
  s += static_cast<char>(header.size() >> 8);
  return s + header + std::string(dat.begin(), dat.end());
}

TEST(Robustness, WfdbRecordFuzzTargetOnMutations) {
  std::vector<int32_t> v;
  // The values run from -450 to 449 and so fit the 10-bit samples of format 311 as well as the
  // wider formats.
  for (int i = 0; i < 48; ++i) v.push_back((i * 53) % 900 - 450);
  const std::string seeds[] = {
      RecordInput("r 2 250 24\nr.dat 16 200(3)/mV 16 0 0 0 0 I\nr.dat 16 100 16 0 0 0 0 II\n",
                  doctest::EncodeWfdb(16, v)),
      RecordInput("r 3 360\nr.dat 212x2 200 12\nr.dat 212 200 12\n~ 0\n", doctest::EncodeWfdb(212, v)),
      RecordInput("r 1 100 40\nr.dat 8 200 8 0 5\n", std::vector<uint8_t>(40, 0x7F)),
      RecordInput("r 1 100\nr.dat 311+4 1000/uV\n", doctest::EncodeWfdb(311, v)),
  };
  Mutator m(15);
  for (const std::string& seed : seeds) {
    for (int i = 0; i < 150; ++i) {  // each writes two files: keep it quick
      const std::string s = m.Mutate(seed);
      FuzzWfdbRecord(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
  }
}

// Returns void because the ASSERT macros leave the function with a plain return. An exception
// other than RecordingError is not caught here, so GoogleTest reports it as a failure.
void OpenOrRefuse(const std::string& path) {
  try {
    const auto r = OpenRecording(path);
    ASSERT_GE(r->BlockCount(), 1);
    for (const Block& b : r->Blocks()) {
      ASSERT_GE(b.Count(), 1);
      ASSERT_LE(b.Count(), kMaxBlockSamples);
      for (int c = 0; c < r->ChannelCount(); ++c) {
        // The volatile sum stops the compiler from dropping the reads, which would hide a bad one
        // from the sanitizer.
        volatile float sink = 0;
        for (float v : b.Samples(c)) sink = sink + v;  // touches every sample
      }
    }
  } catch (const RecordingError& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

// A whole record, header and signal file both damaged, read from disk.
TEST(Robustness, DamagedWfdbRecords) {
  doctest::TempDir dir;
  std::vector<int32_t> v;
  for (int i = 0; i < 60; ++i) v.push_back((i * 37) % 2000 - 1000);
  const std::string dat = [&] {
    const auto b = doctest::EncodeWfdb(212, v);
    return std::string(b.begin(), b.end());
  }();
  const std::string hea = "r 3 100 20\nr.dat 212x2 200(5)/uV 12 0 0 0 0 a\nr.dat 212 100 12 0 0 0 0 b\n";
  Mutator m(13);
  for (int i = 0; i < 400; ++i) {
    // Odd i damages the header, and i not divisible by three damages the samples: 1 damages both,
    // 2 the samples alone, 3 the header alone and 0 neither.
    doctest::WriteFile(dir / "r.hea", i % 2 ? m.Mutate(hea) : hea);
    doctest::WriteFile(dir / "r.dat", i % 3 ? m.Mutate(dat) : dat);
    OpenOrRefuse(dir / "r.hea");
  }
}

TEST(Robustness, DamagedEdfFiles) {
  doctest::TempDir dir;
  const std::string good = dir / "good.edf";
  const int h = edfopen_file_writeonly(good.c_str(), EDFLIB_FILETYPE_EDFPLUS, 2);
  ASSERT_GE(h, 0);
  for (int s = 0; s < 2; ++s) {
    // EDFlib takes these settings before the first samples are written. With its default data
    // record of one second, a record holds 8 samples of the first signal and 4 of the second.
    edf_set_samplefrequency(h, s, s ? 4 : 8);
    edf_set_physical_minimum(h, s, -100);
    edf_set_physical_maximum(h, s, 100);
    edf_set_digital_minimum(h, s, -32768);
    edf_set_digital_maximum(h, s, 32767);
    edf_set_label(h, s, s ? "II" : "I");
    edf_set_physical_dimension(h, s, "mV");
  }
  // Eight values are enough for either signal, as a write takes one data record's worth: 8 or 4.
  std::vector<double> buf(8, 1.0);
  for (int r = 0; r < 4; ++r)
    for (int s = 0; s < 2; ++s) ASSERT_EQ(edfwrite_physical_samples(h, buf.data()), 0);
  ASSERT_EQ(edfclose_file(h), 0);
  std::string bytes = doctest::ReadFile(good);
  // Damage the header mostly: that is what the diagnosis reads.
  Mutator m(14);
  for (int i = 0; i < 300; ++i) {
    std::string b = bytes;
    // An EDF header takes 256 bytes plus 256 for each signal. Two signals and the annotation
    // signal of EDF+ make 1024, so these edits fall in the header, though a change of its length
    // also shifts the data after it.
    const std::string head = m.Mutate(b.substr(0, 1024));
    b = head + b.substr(std::min<size_t>(1024, b.size()));
    // Every fifth file gets EDF+D at byte 192, the start of the reserved field, which marks a
    // recording with gaps between its data records.
    if (i % 5 == 0) b = "EDF+D" == b.substr(192, 5) ? b : b.replace(192, 5, "EDF+D");
    doctest::WriteFile(dir / "bad.edf", b);
    OpenOrRefuse(dir / "bad.edf");
  }
}

}  // namespace
