// kymo render and kymo demo as whole processes: the mean axis of a real recording
// against the samples, exit codes and messages, the files written, and the snapshot
// picture as LibreOffice reads it.
#include <gtest/gtest.h>

#include <toolbox/Pictures.h>
#include <toolbox/Quickdraw.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kymo_test_host.h"

namespace {

struct Outcome {
  int code = -1;
  std::string out, err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Outcome Kymo(const std::vector<std::string>& args, const kymotest::ScratchDir& dir) {
  std::string cmd = "cd " + Quote(dir.path()) + " && " + Quote(std::string(VERIMO_BUILD_DIR) + "/bin/kymo");
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " >" + Quote(dir.File("stdout.txt")) + " 2>" + Quote(dir.File("stderr.txt"));
  Outcome r;
  const int status = std::system(cmd.c_str());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(dir.File("stdout.txt"));
  r.err = ReadFile(dir.File("stderr.txt"));
  return r;
}

std::string DataFile(const std::string& relative) { return std::string(VERIMO_DATA_DIR) + "/" + relative; }
bool HaveData(const std::string& relative) { return std::ifstream(DataFile(relative)).good(); }

// The angle of the frontal-plane vector with projections I and II on leads I and II.
double AxisOf(double leadI, double leadII) {
  const double d = 2.0 * leadII - leadI;
  double a = std::atan(d / (std::sqrt(3.0) * leadI)) * 180.0 / M_PI;
  if (leadI < 0) a += d > 0 ? 180.0 : -180.0;
  return a;
}

double MeanAxisReadout(const std::string& out) {
  std::smatch m;
  static const std::regex kMean("mean axis (-?[0-9]+\\.[0-9])\xC2\xB0");
  if (!std::regex_search(out, m, kMean)) return NAN;
  return std::stod(m[1]);
}

// A small CSV recording: a time column and leads I and II of a vector at 30 degrees.
std::string WriteCsv(const kymotest::ScratchDir& dir) {
  const std::string path = dir.File("small.csv");
  std::ofstream f(path);
  f << "time,I (mV),II (mV)\n";
  for (int i = 0; i < 400; ++i) {
    const double t = i / 200.0, size = 1.0 + 0.5 * std::sin(t * 6.0);
    f << t << "," << size * std::cos(M_PI / 6) << "," << size * std::cos(M_PI / 6 - M_PI / 3) << "\n";
  }
  return path;
}

// Leads I and II of PTB s0010_re straight from the file: format 16 (little-endian 16-bit),
// 12 signals in s0010_re.dat, gain 2000 adu/mV, zero 0 (from the header).
TEST(KymoRender, MeanAxisOfARealQrsAgreesWithTheSamples) {
  if (!HaveData("ptb/s0010_re.hea")) GTEST_SKIP() << "no real recordings in " << VERIMO_DATA_DIR;
  const std::string hea = ReadFile(DataFile("ptb/s0010_re.hea"));
  int signals = 0;
  std::istringstream lines(hea);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("s0010_re.dat 16 2000 16 0", 0) == 0) ++signals;
  }
  ASSERT_EQ(signals, 12) << "the header lists the twelve ECG leads in the .dat file";
  const std::string dat = ReadFile(DataFile("ptb/s0010_re.dat"));
  auto sample = [&](int frame, int signal) {
    const size_t at = (size_t(frame) * 12 + size_t(signal)) * 2;
    return int16_t(uint16_t(uint8_t(dat[at])) | uint16_t(uint8_t(dat[at + 1])) << 8) / 2000.0;
  };
  // The QRS complexes of the second and third beats (onset near 1.34 s and 2.07 s, the S
  // wave in lead I over by 1.47 s and 2.20 s; the waves before them are P waves).
  struct Stretch {
    int from, to;
  };
  for (const Stretch s : {Stretch{1340, 1470}, Stretch{2070, 2200}}) {
    SCOPED_TRACE(testing::Message() << "#" << s.from << ":#" << s.to);
    // The display subtracts each lead's first sample by default.
    double sumI = 0, sumII = 0;
    for (int k = s.from; k < s.to; ++k) {
      sumI += sample(k, 0) - sample(s.from, 0);
      sumII += sample(k, 1) - sample(s.from, 1);
    }
    const double expected = AxisOf(sumI / (s.to - s.from), sumII / (s.to - s.from));
    kymotest::ScratchDir dir;
    const Outcome r = Kymo({"render", DataFile("ptb/s0010_re.hea"), "--select",
                        "#" + std::to_string(s.from) + ":#" + std::to_string(s.to), "--readouts", "-o", "ptb.png"},
                       dir);
    ASSERT_EQ(r.code, 0) << r.err;
    const double shown = MeanAxisReadout(r.out);
    ASSERT_FALSE(std::isnan(shown)) << r.out;
    EXPECT_NEAR(shown, expected, 0.1) << r.out;
    EXPECT_NE(r.out.find("Selection " + std::to_string(s.to - s.from) + " ms"), std::string::npos) << r.out;
  }
}

TEST(KymoRender, ExitCodesAndMessages) {
  kymotest::ScratchDir dir;
  const std::string csv = WriteCsv(dir);
  {
    std::ofstream junk(dir.File("junk.csv"));
    junk << "not,a\x01\x02\n\xff\xfe,recording,at all\n";
  }
  {
    std::ofstream untimed(dir.File("untimed.csv"));
    untimed << "I (mV),II (mV)\n0.3,0.5\n0.1,0.3\n0.2,0.4\n";  // no column that increases
  }
  {
    std::ofstream hea(dir.File("lost.hea"));
    hea << "lost 2 250 1000\nlost.dat 16 200 16 0 0 0 0 I\nlost.dat 16 200 16 0 0 0 0 II\n";
  }
  {
    std::ofstream(dir.File("units.csv")) << "time,I (counts),II (widgets)\n0,1,2\n0.01,3,1\n0.02,2,2\n";
    std::ofstream gap(dir.File("gap.csv"));
    gap << "time,I (mV),II (mV)\n0,0.1,0.2\n0.01,nan,0.3\n0.02,0.3,0.4\n0.03,0.2,0.1\n";
  }
  {
    std::ofstream hea(dir.File("tiny.hea"));
    hea << "tiny 2 250 4\ntiny.dat 16 200 16 0 0 0 0 I\ntiny.dat 16 200 16 0 0 0 0 II\n";
    std::ofstream(dir.File("tiny.dat"), std::ios::binary) << std::string(16, '\1');
  }
  {
    // Two channels with one label, and a label with a control character in it.
    std::ofstream dup(dir.File("dup.csv"));
    dup << "time,ECG (mV),ecg (mV),II\x1b[31m\n0,1,2,3\n0.01,2,3,4\n0.02,3,4,5\n";
  }
  std::ofstream(dir.File("single.csv")) << "time,I (mV)\n0,1\n0.01,2\n0.02,3\n";
  const std::string csvBefore = ReadFile(csv);
  const struct {
    std::vector<std::string> args;
    int code;
    const char* message;  // in standard error
  } cases[] = {
      {{"render", dir.File("missing.hea")}, 1, "missing"},
      {{"render", dir.File("junk.csv")}, 1, "junk.csv"},
      {{"render", dir.File("lost.hea")}, 1, "lost.dat"},
      {{"render"}, 2, "needs a RECORD"},
      {{"render", csv, csv}, 2, "one RECORD"},
      {{"render", csv, "--size", "10"}, 2, "--size"},
      {{"render", csv, "--size", "axb"}, 2, "--size"},
      {{"render", csv, "--picture", "p.pict", "--scale", "9"}, 2, "--scale"},
      {{"render", csv, "--scale", "2"}, 2, "--picture"},
      {{"render", csv, "--bogus"}, 2, "--bogus"},
      {{"render", csv, "--select", "1.5:0.5"}, 2, "1.5:0.5"},
      {{"render", csv, "--select"}, 2, "--select"},
      // Milliseconds given as seconds: drawn, with nothing selected, and said so.
      {{"render", csv, "--select", "1200:1350", "-o", "late.png"}, 0, "starts at or after the recording's end (2.000 s)"},
      // An analysis that fails is drawn, and its reason said.
      {{"render", csv, "--select", "#3:#4", "-o", "none.png"}, 0,
       "kymo: note: Verimo shows no axis: No usable selection: select at least two samples of ECG data. (give"},
      {{"render", dir.File("single.csv"), "-o", "none.png"}, 0,
       "Verimo shows no axis: An input lead has no data at the start of the selection"},
      // A selection cut to the recording: what is left is said.
      {{"render", csv, "--select", "-1:0.5", "-o", "cut.png"}, 0,
       "the selection '-1:0.5' reaches outside the recording (0.000 to 2.000 s): 0.000 to 0.500 s is selected"},
      {{"render", csv, "--select", "#100:#999999", "-o", "cut.png"}, 0, "reaches outside the recording"},
      {{"render", csv, "--select", "-5:-1", "-o", "cut.png"}, 0,
       "the selection '-5:-1' ends at or before the recording's start (0.000 s): nothing is selected"},
      {{"render", dir.File("untimed.csv")}, 1, "--rate"},
      {{"render", dir.File("untimed.csv"), "--rate", "0"}, 2, "--rate"},
      {{"render", dir.File("untimed.csv"), "--rate", "1e-320"}, 2, "--rate wants samples per second"},
      {{"render", dir.File("tiny.hea"), "--rate", "100", "-o", "tiny.png"}, 0, "--rate is for CSV files"},
      // A mean over a missing sample reads "?": which channel holds it is said.
      {{"render", dir.File("gap.csv"), "-o", "gap.png"}, 0,
       "channel 1 (I) has 1 sample in the selection that the recording marks as missing"},
      // Two units kymo does not know are combined as they are: said.
      {{"render", dir.File("units.csv"), "-o", "units.png"}, 0,
       "channels 1 (in 'counts') and 2 (in 'widgets'), units kymo does not know"},
      // One channel on both input leads: drawn, and said.
      {{"render", csv, "--lead", "II=1", "-o", "same.png"}, 0, "both of Verimo's input leads read channel 1 (I)"},
      {{"render", dir.File("dup.csv"), "--lead", "I=Ecg"}, 2, "'Ecg' labels channels 1 and 2: give the channel's number"},
      {{"render", dir.File("dup.csv"), "--lead", "I=x"}, 2, "channels 1 to 3: ECG, ecg, II?[31m)"},
      {{"render", csv, "--lead", "I=2", "--lead", "II=2", "-o", "same.png"}, 0, "read channel 2 (II)"},
      // The reader's doubts are passed on: its samples add up to 1028, not the 0 given.
      {{"render", dir.File("tiny.hea"), "-o", "tiny.png"}, 0, "warning: tiny.dat: signal 1 (I): the samples add up"},
      // The recording's problems come first, then the selection's, then the bundle's.
      {{"--bundle", dir.File("nowhere"), "render", csv}, 1, "the bundle folder does not exist"},
      {{"--bundle", dir.File("nowhere"), "render", dir.File("missing.hea")}, 1, "missing.hea"},
      {{"--bundle", dir.File("nowhere"), "render", csv, "--select", "1.5:0.5"}, 2, "1.5:0.5"},
      {{"demo", "--axis", "400"}, 2, "--axis"},
      {{"demo", csv}, 2, "RECORD"},
      {{"demo", "--rate", "100"}, 2, "demo takes no --rate"},
      // No output replaces a file of the recording, nor another output.
      {{"render", csv, "-o", csv}, 2, "is a file of the recording"},
      {{"render", dir.File("tiny.hea"), "--picture", dir.File("tiny.dat")}, 2, "never written over"},
      {{"render", csv, "-o", "p.pict", "--picture", "p.pict"}, 2, "are one file"},
      {{"render", csv, "-o", "p.pict.png", "--picture", "p.pict"}, 2, "are one file"},
      {{"render", csv, "-o", "/dev/stderr"}, 2, "that is standard error, where kymo's messages go"},
      // Refused before any output is written.
      {{"render", csv, "-o", "before-folder.png", "--picture", "."}, 1, "'.': it is a folder, not a file"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome r = Kymo(c.args, dir);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(csv), csvBefore);
  EXPECT_EQ(ReadFile(dir.File("tiny.dat")), std::string(16, '\1'));
  EXPECT_FALSE(std::filesystem::exists(dir.File("before-folder.png")));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"render", csv, "-o", "two.png"}, {"render", csv, "--lead", "II=1", "--lead", "II=2", "-o", "two.png"},
        {"render", csv, "--select", "0:2", "-o", "two.png"}}) {
    const Outcome two = Kymo(args, dir);
    EXPECT_EQ(two.code, 0) << two.err;
    EXPECT_EQ(two.err.find("input leads read"), std::string::npos) << two.err;
    EXPECT_EQ(two.err.find("reaches outside"), std::string::npos) << two.err;
    EXPECT_EQ(two.err.find("shows no axis"), std::string::npos) << two.err;
  }
  // An input lead on a channel labelled as another lead is said, for the two leads the
  // plug-in's assignment rule leaves with a channel (the older input lead loses its own).
  {
    std::ofstream other(dir.File("other.csv"));
    other << "time,Lead III (mV),ECG-i (mV),V5 (mV)\n0,0.1,0.2,0.3\n0.01,0.3,0.4,0.5\n0.02,0.2,0.1,0.0\n";
  }
  const struct {
    std::vector<std::string> leads;
    std::vector<std::string> said, unsaid;
  } labelled[] = {
      {{},
       {"lead I reads channel 1, labelled Lead III: the other leads and the axis are derived as if that channel were lead I",
        "lead II reads channel 2, labelled ECG-i"},
       {}},
      {{"--lead", "III=2", "--lead", "aVF=3"},
       {"lead aVF reads channel 3, labelled V5, a chest lead", "lead III reads channel 2, labelled ECG-i"},
       {"lead I reads", "lead II reads"}},
      {{"--lead", "I=2", "--lead", "III=1"}, {}, {"labelled", "is not used"}},
      // A third lead given pushes the oldest out of the two Verimo reads.
      {{"--lead", "I=2", "--lead", "III=1", "--lead", "aVF=3"},
       {"--lead I=2 is not used: Verimo reads two leads, the last two given (aVF on channel 3, III on channel 1), "
        "and derives I from them"},
       {"III=1 is not used"}},
  };
  for (const auto& c : labelled) {
    std::vector<std::string> args = {"render", dir.File("other.csv"), "-o", "other.png"};
    args.insert(args.end(), c.leads.begin(), c.leads.end());
    const Outcome r = Kymo(args, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    for (const std::string& text : c.said) EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    for (const std::string& text : c.unsaid) EXPECT_EQ(r.err.find(text), std::string::npos) << r.err;
  }
  // A label that names no lead is said for a lead read from it by default, not for one chosen.
  {
    std::ofstream plain(dir.File("plain.csv"));
    plain << "time,a (mV),ECG-ii (mV)\n0,0.1,0.2\n0.01,0.3,0.4\n0.02,0.2,0.1\n";
  }
  const Outcome byDefault = Kymo({"render", dir.File("plain.csv"), "-o", "plain.png"}, dir);
  EXPECT_NE(byDefault.err.find("lead I reads channel 1, labelled a, which names no limb lead"), std::string::npos)
      << byDefault.err;
  EXPECT_EQ(byDefault.err.find("lead II reads"), std::string::npos) << byDefault.err;
  const Outcome chosen = Kymo({"render", dir.File("plain.csv"), "--lead", "I=a", "-o", "plain.png"}, dir);
  EXPECT_EQ(chosen.err.find("names no limb lead"), std::string::npos) << chosen.err;
  // Missing samples are said only where the axis is computed from them: not in a channel
  // read before the leads were moved (--menu draws the window first), nor past the 16000
  // samples Verimo reads of a longer selection.
  const Outcome moved = Kymo({"render", dir.File("gap.csv"), "--menu", "Frontal Plane Axis", "--lead", "I=2", "-o",
                              "gap.png"}, dir);
  EXPECT_EQ(moved.err.find("marks as missing"), std::string::npos) << moved.err;
  {
    std::ofstream longer(dir.File("long.csv"));
    longer << "I (mV),II (mV)\n";
    for (int i = 0; i < 20000; ++i) longer << (i == 18000 ? "nan" : "0.1") << ",0.2\n";
  }
  const Outcome beyond =
      Kymo({"render", dir.File("long.csv"), "--rate", "500", "--keep-offset", "-o", "long.png", "--readouts"}, dir);
  EXPECT_EQ(beyond.err.find("marks as missing"), std::string::npos) << beyond.err;
  EXPECT_FALSE(std::isnan(MeanAxisReadout(beyond.out))) << beyond.out;
  const Outcome timed = Kymo({"render", dir.File("untimed.csv"), "--rate", "250", "-o", dir.File("u.png"), "--readouts"}, dir);
  EXPECT_EQ(timed.code, 0) << timed.err;
  EXPECT_NE(timed.out.find("Selection 12 ms"), std::string::npos) << timed.out;  // 3 samples of 4 ms
  // An output that cannot be written is status 1, said once (the toolbox and kymo each said it).
  for (const bool desktop : {false, true}) {
    std::vector<std::string> args = {"render", csv, "-o", dir.File("no/such/folder/x.png")};
    if (desktop) args.push_back("--desktop");
    const Outcome unwritable = Kymo(args, dir);
    EXPECT_EQ(unwritable.code, 1) << unwritable.err;
    const size_t at = unwritable.err.find("cannot create");
    ASSERT_NE(at, std::string::npos) << unwritable.err;
    EXPECT_EQ(unwritable.err.find("cannot create", at + 1), std::string::npos) << unwritable.err;
  }
  // Readouts that cannot be written are a failure too.
  if (std::ifstream("/dev/full").good()) {
    const std::string cmd = "cd " + Quote(dir.path()) + " && " + Quote(std::string(VERIMO_BUILD_DIR) + "/bin/kymo") +
                            " render " + Quote(csv) + " --readouts -o full.png >/dev/full 2>/dev/null";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  }
  // Nor is one output written when another cannot be.
  const Outcome half = Kymo({"render", csv, "-o", "first.png", "--picture", dir.File("no/such/x.pict")}, dir);
  EXPECT_EQ(half.code, 1) << half.err;
  EXPECT_NE(half.err.find("the folder '" + dir.File("no/such") + "' does not exist"), std::string::npos) << half.err;
  EXPECT_FALSE(std::ifstream(dir.File("first.png")).good());
  const Outcome help = Kymo({"render", "--help"}, dir);
  EXPECT_EQ(help.code, 0);
  for (const char* option : {"--select", "--size", "--rate", "--desktop", "--picture", "--scale", "--readouts"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// A recording Verimo cannot analyse is still drawn: the header says why, and that is no error.
TEST(KymoRender, UnusableLeadsAreShownNotRefused) {
  kymotest::ScratchDir dir;
  {
    std::ofstream f(dir.File("one.csv"));
    f << "time,I (mV)\n";
    for (int i = 0; i < 50; ++i) f << i / 100.0 << "," << std::sin(i / 5.0) << "\n";
  }
  const Outcome r = Kymo({"render", dir.File("one.csv"), "--readouts", "-o", "one.png"}, dir);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("An input lead has no data at the start of the selection", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("mean axis"), std::string::npos) << r.out;
}

// A picture that cannot be written whole (here a file size limit of 4 KiB) leaves the one
// it was to replace, and no part-written file beside it.
TEST(KymoRender, AFailedWriteLeavesTheOldPicture) {
  kymotest::ScratchDir dir;
  const std::string csv = WriteCsv(dir);
  const Outcome small = Kymo({"render", csv, "-o", "p.png", "--size", "300x200"}, dir);
  ASSERT_EQ(small.code, 0) << small.err;
  const std::string before = ReadFile(dir.File("p.png"));
  ASSERT_LT(before.size(), 4096u);
  const std::string cmd = "cd " + Quote(dir.path()) + " && (trap '' XFSZ; ulimit -f 4; " +
                          Quote(std::string(VERIMO_BUILD_DIR) + "/bin/kymo") + " render " + Quote(csv) +
                          " --size 1200x900 --traces -o p.png) 2>" + Quote(dir.File("err.txt"));
  const int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(ReadFile(dir.File("err.txt")).find("File too large"), std::string::npos) << ReadFile(dir.File("err.txt"));
  EXPECT_TRUE(ReadFile(dir.File("p.png")) == before);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind("p.png.", 0), std::string::npos) << entry.path();
}

// A multi-segment WFDB record whose second segment lacks lead II: its samples read as not
// a number (never as whatever memory held), the mean axis is that of the samples both
// leads have, and kymo says why.
TEST(KymoRender, ASegmentWithoutAnInputLeadIsSaidAndReadsAsMissing) {
  kymotest::ScratchDir dir;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir.File(name), std::ios::binary) << bytes;
  };
  const std::string mv("\xe8\x03", 2);  // 1000 as little-endian int16: 1 mV
  write("sega.dat", mv + mv + mv + mv + mv + mv + mv + mv);  // leads I and II, 4 frames
  write("segb.dat", mv + mv + mv + mv);                      // lead I only
  write("layout.hea", "layout 2 250 0\n~ 0 1000/mV 16 0 0 0 0 I\n~ 0 1000/mV 16 0 0 0 0 II\n");
  write("sega.hea", "sega 2 250 4\nsega.dat 16 1000/mV 16 0 1000 4000 0 I\nsega.dat 16 1000/mV 16 0 1000 4000 0 II\n");
  write("segb.hea", "segb 1 250 4\nsegb.dat 16 1000/mV 16 0 1000 4000 0 I\n");
  write("rec.hea", "rec/3 2 250 8\nlayout 0\nsega 4\nsegb 4\n");
  const Outcome within = Kymo({"render", "rec.hea", "--select", "#0:#4", "--keep-offset", "--readouts", "-o", "a.png"}, dir);
  ASSERT_EQ(within.code, 0) << within.err;
  EXPECT_NEAR(MeanAxisReadout(within.out), 30.0, 0.05) << within.out;  // I = II: 30 degrees
  EXPECT_EQ(within.err.find("no data"), std::string::npos) << within.err;
  const Outcome across = Kymo({"render", "rec.hea", "--select", "#2:#6", "--keep-offset", "--readouts", "-o", "a.png"}, dir);
  ASSERT_EQ(across.code, 0) << across.err;
  EXPECT_NEAR(MeanAxisReadout(across.out), 30.0, 0.05) << across.out;
  EXPECT_NE(across.err.find("channel 2 (II) has no data for 2 samples of the selection"), std::string::npos)
      << across.err;
}

struct Png {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x] & 0xFFFFFF; }
};

Png ReadPng(const std::string& path) {
  Png png;
  GrafPtr port = nullptr;
  if (TBReadPNG(path.c_str(), &port) != noErr) {
    ADD_FAILURE() << TBLastPNGError();
    return png;
  }
  int32_t row = 0;
  const uint32_t* px = TBGetPortPixels(port, &png.width, &png.height, &row);
  for (int32_t y = 0; y < png.height; ++y) png.pixels.insert(png.pixels.end(), px + y * row, px + y * row + png.width);
  TBDisposeOffscreenPort(port);
  return png;
}

TEST(KymoRender, WritesTheWindowTheDesktopAndThePicture) {
  kymotest::ScratchDir dir;
  const std::string csv = WriteCsv(dir);
  Outcome r =
      Kymo({"render", csv, "--size", "100x5000", "-o", "tall.png", "--picture", "tall.pict", "--scale", "3"}, dir);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("wrote tall.png"), std::string::npos) << r.out;
  const Png window = ReadPng(dir.File("tall.png"));
  EXPECT_EQ(window.width, 300) << "clamped as the grow box clamps";
  EXPECT_EQ(window.height, 2000);
  // The picture: a 512-byte header of zeros, then a picture of the plot area at scale 3.
  const std::string pict = ReadFile(dir.File("tall.pict"));
  ASSERT_GT(pict.size(), 512u + 10u);
  EXPECT_EQ(pict.substr(0, 512), std::string(512, '\0'));
  PicHandle picture = nullptr;
  ASSERT_EQ(TBReadPictureFile(dir.File("tall.pict").c_str(), &picture), noErr) << TBLastPictureError();
  const Rect frame = TBGetPictureFrame(picture);
  KillPicture(picture);
  EXPECT_EQ(frame.right - frame.left, (300 - 15) * 3);
  EXPECT_EQ(frame.bottom - frame.top, (2000 - 15) * 3);
  const Png played = ReadPng(dir.File("tall.pict.png"));
  EXPECT_EQ(played.width, (300 - 15) * 3);
  EXPECT_EQ(played.height, (2000 - 15) * 3);

  r = Kymo({"render", csv, "--desktop", "-o", "desk.png"}, dir);
  ASSERT_EQ(r.code, 0) << r.err;
  const Png desk = ReadPng(dir.File("desk.png"));
  EXPECT_GE(desk.width, 1600);
  EXPECT_GE(desk.height, 1200);
  // A window larger than the desktop: the desktop grows to hold all of it, frame and
  // shadow, with a margin of bare desktop on the right and at the bottom.
  r = Kymo({"render", csv, "--desktop", "--size", "2000x1500", "-o", "bigdesk.png"}, dir);
  ASSERT_EQ(r.code, 0) << r.err;
  const Png big = ReadPng(dir.File("bigdesk.png"));
  ASSERT_GT(big.width, 2000 + 20);
  ASSERT_GT(big.height, 1500 + 20);
  const uint32_t bare = big.At(big.width - 1, big.height - 1);
  for (int32_t y = 0; y < big.height; ++y) ASSERT_EQ(big.At(big.width - 10, y), bare) << "row " << y;
  for (int32_t x = 0; x < big.width; ++x) ASSERT_EQ(big.At(x, big.height - 10), bare) << "column " << x;

  // Without -o the PNG is named after the recording, in the current folder.
  r = Kymo({"render", csv}, dir);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadPng(dir.File("small.png")).width, 600);
}

// A picture sent to standard output is the file's bytes alone: no PNG "beside"
// /dev/stdout (which would be made in /dev), no line announcing it.
TEST(KymoRender, PictureToStandardOutput) {
  kymotest::ScratchDir dir;
  const std::string csv = WriteCsv(dir);
  Outcome r = Kymo({"render", csv, "-o", "w.png", "--picture", "p.pict"}, dir);
  ASSERT_EQ(r.code, 0) << r.err;
  ::unlink("/dev/stdout.png");
  r = Kymo({"render", csv, "-o", "w.png", "--picture", "/dev/stdout"}, dir);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out == ReadFile(dir.File("p.pict"))) << "standard output holds " << r.out.size() << " bytes";
  EXPECT_FALSE(std::ifstream("/dev/stdout.png").good()) << "a PNG was made beside /dev/stdout";
  ::unlink("/dev/stdout.png");

  // With the image on standard output, the readouts and the demo's words go to standard
  // error: none of them is written into the image.
  r = Kymo({"render", csv, "-o", "alone.png"}, dir);
  ASSERT_EQ(r.code, 0) << r.err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"render", csv, "--readouts", "-o", "/dev/stdout", "--picture", "/dev/null"},
        {"demo", "-o", "/dev/stdout"}}) {
    r = Kymo(args, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_GE(r.out.size(), 8u);
    EXPECT_EQ(r.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_NE(r.err.find("mean axis"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("wrote"), std::string::npos) << r.err;
  }
  for (const char* out : {"/dev/stdout", "-"}) {
    r = Kymo({"render", csv, "-o", out}, dir);
    EXPECT_TRUE(r.out == ReadFile(dir.File("alone.png"))) << out << ": standard output holds " << r.out.size();
  }
  EXPECT_FALSE(std::ifstream(dir.File("-")).good()) << "a file named -";
  // Written through standard output itself: a shell's >> keeps what the file held.
  for (const char* option : {"-o", "--picture"}) {
    std::ofstream(dir.File("kept.bin")) << "kept\n";
    const std::string cmd = "cd " + Quote(dir.path()) + " && " + Quote(std::string(VERIMO_BUILD_DIR) + "/bin/kymo") +
                            " render " + Quote(csv) + " -o w.png " + option + " - >> kept.bin 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << option;
    const std::string kept = ReadFile(dir.File("kept.bin"));
    EXPECT_EQ(kept.substr(0, 5), "kept\n") << option;
    const std::string image = std::string(option) == "-o" ? ReadFile(dir.File("alone.png")) : ReadFile(dir.File("p.pict"));
    EXPECT_TRUE(kept.substr(5) == image) << option << ": " << kept.size() << " bytes";
  }
}

TEST(KymoRender, DemoShowsTheAxisItWasMadeWith) {
  kymotest::ScratchDir dir;
  // 180 is announced as -180, the way Verimo's angles (from -180 up to 180) show it; an
  // axis half-way between two tenths may come out either side, and -0.0 is never shown.
  const struct {
    const char* axis;
    const char* says;
  } cases[] = {{"60", "60.0"},           {"-30", "-30.0"},          {"150", "150.0"},
               {"180", "-180.0"},        {"0.05", "0.0 or 0.1"},    {"-0.04", "0.0"},
               {"-179.95", "-180.0 or -179.9"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.axis);
    const Outcome r = Kymo({"demo", "--axis", c.axis}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    const double axis = std::stod(c.axis);
    EXPECT_NEAR(std::remainder(MeanAxisReadout(r.out) - axis, 360.0), 0.0, 0.1) << r.out;
    EXPECT_NE(r.out.find("verimo-demo.png"), std::string::npos);
    EXPECT_NE(r.out.find("should read " + std::string(c.says) + " degrees"), std::string::npos) << r.out;
    // What the header shows is one of the texts announced.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("mean axis (-?[0-9.]+)\xC2\xB0"))) << r.out;
    const std::string says = c.says;
    const size_t or_at = says.find(" or ");
    EXPECT_TRUE(m[1] == says.substr(0, or_at) || (or_at != std::string::npos && m[1] == says.substr(or_at + 4)))
        << m[1];
  }
}

TEST(KymoRender, DemoPromisesTheAxisOnlyWhereTheHeaderShowsIt) {
  kymotest::ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"demo", "--select", "0:10"},
       "Over one QRS complex (#547:#598), each lead read from the channel of its name, Verimo's mean axis reads "
       "60.0 degrees; other stretches (the P and T waves, the baseline) give another."},
      {{"demo", "--lead", "I=4"}, "reads 60.0 degrees; leads read from other channels give another."},
      {{"demo", "--select", "#547:#598"}, "should read 60.0 degrees"},
      {{"demo", "--no-mean"}, "With --no-mean Verimo shows no mean axis; over one QRS complex (#547:#598) it reads 60.0"},
      {{"demo", "--no-mean", "--mean"}, "should read 60.0 degrees"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Outcome r = Kymo(c.args, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_EQ(c.args[1] == "--select" && c.args[2] != "#547:#598", r.out.find("(one QRS complex)") == std::string::npos)
        << r.out;
  }
}

// An image is not sent to a terminal: `script` gives kymo one for its standard output.
TEST(KymoRender, AnImageIsNotWrittenToATerminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script (util-linux) is not installed";
  kymotest::ScratchDir dir;
  for (const std::string option : {"-o -", "--picture -", "-o /dev/tty", "--picture /dev/stderr"}) {
    SCOPED_TRACE(option);
    const std::string kymo = Quote(std::string(VERIMO_BUILD_DIR) + "/bin/kymo") + " demo -o d.png " + option;
    const std::string cmd = "cd " + Quote(dir.path()) + " && script -qec " + Quote(kymo + "; echo status=$?") +
                            " /dev/null > " + Quote(dir.File("tty.txt")) + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string seen = ReadFile(dir.File("tty.txt"));
    EXPECT_NE(seen.find(" is a terminal; send the image to a file or a pipe"), std::string::npos) << seen;
    EXPECT_NE(seen.find("status=2"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("PNG"), std::string::npos) << seen;
  }
}

bool HaveSoffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// LibreOffice reads the snapshot picture and shows the dial (black spokes), the loop
// (the host's blue), the mean vector (red) and the header texts.
TEST(KymoRender, SnapshotPictureOpensInLibreOffice) {
  if (!HaveSoffice()) GTEST_SKIP() << "soffice is not installed";
  kymotest::ScratchDir dir;
  // A real recording over a stretch of beats when there is one, else the demo's ECG.
  const Outcome r = HaveData("ptb/s0010_re.hea")
                        ? Kymo({"render", DataFile("ptb/s0010_re.hea"), "--select", "0.8:2.2", "--picture",
                                "demo.pict", "-o", "demo.png"},
                               dir)
                        : Kymo({"demo", "--picture", "demo.pict", "-o", "demo.png"}, dir);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string cmd = "cd " + Quote(dir.path()) + " && HOME=" + Quote(dir.path()) +
                          " timeout 120 soffice -env:UserInstallation=file://" + dir.path() +
                          "/profile --headless --convert-to png --outdir office demo.pict >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const Png png = ReadPng(dir.File("office/demo.png"));
  ASSERT_GT(png.width, 0);
  int32_t x0 = png.width, x1 = -1, y0 = png.height, y1 = -1;
  int black = 0, red = 0, blue = 0;
  for (int32_t y = 0; y < png.height; ++y)
    for (int32_t x = 0; x < png.width; ++x) {
      const uint32_t c = png.At(x, y);
      if (c == 0xFFFFFF) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      const int rr = c >> 16, gg = (c >> 8) & 0xFF, bb = c & 0xFF;
      black += rr < 0x50 && gg < 0x50 && bb < 0x50;
      red += rr > 0xC0 && gg < 0x60 && bb < 0x60;
      blue += bb > 0x90 && rr < 0x60 && gg < 0x90;
    }
  ASSERT_GT(x1, x0);
  EXPECT_GT(black, 300) << "spokes and texts";
  EXPECT_GT(red, 20) << "the mean vector";
  EXPECT_GT(blue, 50) << "the loop";
  // The header texts: dark ink in the top twentieth of the drawing, at its left and right.
  const int32_t band = y0 + (y1 - y0) / 20;
  int left = 0, right = 0;
  for (int32_t y = y0; y <= band; ++y)
    for (int32_t x = x0; x <= x1; ++x) {
      const uint32_t c = png.At(x, y);
      if ((c >> 16) < 0x60 && (c & 0xFF) < 0x60) (x < (x0 + x1) / 2 ? left : right) += 1;
    }
  EXPECT_GT(left, 20);
  EXPECT_GT(right, 20);
}

}  // namespace
