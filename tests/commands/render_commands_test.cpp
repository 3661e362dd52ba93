// kymo render's options that act through recorded commands, as a user runs
// them: each changes the picture (or not) as the setting says, usage errors
// name what is valid, and a real recording gives the same mean axis whichever
// two limb leads it is read from.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kymo_test_host.h"

namespace {

struct Outcome {
  int status;
  std::string output;  // stdout and stderr together
};

Outcome Kymo(const std::string& arguments) {
  const std::string command =
      "'" KYMO_EXE "' --bundle '" + kymotest::BundleDir() + "' " + arguments + " 2>&1 </dev/null";
  Outcome run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The number after `label` in the output ("mean axis 60.0°" gives 60.0); NaN when absent.
double NumberAfter(const std::string& output, const std::string& label) {
  const size_t at = output.find(label);
  if (at == std::string::npos) return NAN;
  return std::strtod(output.c_str() + at + label.size(), nullptr);
}

class RenderCommandsTest : public ::testing::Test {
 protected:
  // The demo (a synthetic ECG with a known axis) drawn with the options; the PNG's bytes.
  std::string Demo(const std::string& options, const std::string& name, std::string* output = nullptr) {
    const std::string png = scratch.File(name + ".png");
    Outcome run = Kymo("demo " + options + " --size 640x420 -o '" + png + "'");
    EXPECT_EQ(run.status, 0) << options << "\n" << run.output;
    if (output) *output = run.output;
    return Contents(png);
  }
  kymotest::ScratchDir scratch;
};

struct SameCase {
  const char* options;
  const char* like;  // options that must give the very same picture
  bool same;
};

TEST_F(RenderCommandsTest, EachOptionChangesThePictureAsItsSettingSays) {
  const SameCase cases[] = {
      {"--zoom 2", "", true},  // the default zoom
      {"--zoom 8", "", false},
      {"--loop line", "", true},
      {"--loop dots", "", false},
      {"--loop segments", "--loop dots", false},
      {"--traces", "", false},
      {"--traces --no-traces", "", true},
      {"--traces --trace-values --trace-scale", "--traces", true},
      {"--traces --no-trace-values", "--traces", false},
      {"--traces --no-trace-scale", "--traces", false},
      {"--no-mean", "", false},
      {"--no-mean --mean", "", true},
      {"--speed -10 --play 12 --no-vector-line", "--speed -10 --play 12", false},
      {"--no-arrows", "", false},
      {"--keep-offset", "", true},  // the synthetic heart vector starts its QRS at zero
      {"--lead I=1 --lead II=2", "--lead II=2 --lead I=1", true},  // the same two channels, either order
      {"--deferred --zoom 8 --traces", "--zoom 8 --traces", true},
      {"--speed -10 --play 20", "--play 0", false},
      {"--menu 'Frontal Plane Axis'", "", true},  // shows the window, which is shown already
  };
  for (const SameCase& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " against '" + c.like + "'");
    const std::string a = Demo(c.options, "a");
    const std::string b = Demo(c.like, "b");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a == b, c.same);
  }
}

TEST_F(RenderCommandsTest, PlaybackMovesTheCurrentSampleByTheTicksThatPassed) {
  struct Case {
    const char* options;
    double time;  // ms, "t = ..." of the current sample
  };
  // The demo records 500 samples a second and selects 51 samples (102 ms).
  const Case cases[] = {
      {"--speed -10 --play 30", 50.0},    // 5/6 of a sample a tick
      {"--speed -100 --play 120", 20.0},  // 1/12 of a sample a tick
      {"--play 0", 0.0},
      {"--speed 1 --play 20", 0.0},       // past the end: back to the start, stopped
      {"--loop-playback --speed 1 --play 20", 28.0},  // 166.7 samples: 3 rounds and 13.7
      {"--loop-playback --no-loop-playback --speed 1 --play 20", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string output;
    Demo(std::string(c.options) + " --readouts", "play", &output);
    EXPECT_NEAR(NumberAfter(output, "t = "), c.time, 1e-9) << output;
    EXPECT_NEAR(NumberAfter(output, "mean axis "), 60.0, 0.05) << output;
  }
}

struct UsageCase {
  const char* options;
  const char* says;
};

TEST_F(RenderCommandsTest, UnknownLeadsChannelsAndValuesAreUsageErrorsThatSayWhatIsValid) {
  const UsageCase cases[] = {
      {"--lead X=1", "I, II, III, aVR, aVL, aVF"},
      {"--lead I", "NAME=CHANNEL"},
      {"--lead I=", "needs a channel"},
      {"--lead avf=ecg7", "channels 1 to 6: I, II, III, aVR, aVL, aVF"},
      {"--lead I=0", "no channel '0'"},
      {"--zoom 0", "1 to 32"},
      {"--zoom x", "1 to 32"},
      {"--loop spiral", "dots, line or segments"},
      {"--speed 3", "-1000, -100, -10, -5, -2, 1, 2, 5, 10, 100, 1000"},
      {"--play -1", "number of ticks"},
      {"--play x", "number of ticks"},
      {"--play", "needs a value"},
      {"--menu Quit", "'Frontal Plane Axis'"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.options);
    Outcome run = Kymo("demo -o '" + scratch.File("u.png") + "' " + c.options);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
}

TEST_F(RenderCommandsTest, OptionsThatCannotDoWhatTheySayAreNotedButDone) {
  const struct {
    const char* options;
    const char* said;  // "" when nothing is noted
    const char* time;  // the current sample's time in the header
  } cases[] = {
      {"--play 6 --speed 10", "--speed 10 comes after the last --play", "t = 100 ms"},
      {"--play 30 --loop-playback", "--loop-playback comes after the last --play", "t = 500 ms"},
      {"--speed 10 --play 6", "", "t = 1.000 s"},
      {"--play 2 --speed 10 --play 3", "", "t = 534 ms"},  // 16.7 samples at 1x, then 250 at 10x
      {"--size 1x5000", "--size 1x5000 is outside 300..2000 x 200..2000: the window is 300x2000", "t = 0 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // A long selection, so that no playback reaches its end.
    Outcome run = Kymo("demo --select 0:8 --readouts -o '" + scratch.File("n.png") + "' " + c.options);
    EXPECT_EQ(run.status, 0) << run.output;
    if (*c.said)
      EXPECT_NE(run.output.find(std::string("kymo: note: ") + c.said), std::string::npos) << run.output;
    else
      EXPECT_EQ(run.output.find("note:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.time), std::string::npos) << run.output;
  }
}

TEST_F(RenderCommandsTest, LeadNamesIgnoreCaseAndChannelsAreNumbersOrLabels) {
  std::string byLabel, byNumber, byCase;
  const std::string a = Demo("--lead III=iii --lead aVF=6 --readouts", "a", &byNumber);
  const std::string b = Demo("--lead iii=III --lead AVF=avf --readouts", "b", &byLabel);
  EXPECT_EQ(a, b);
  // Leads III and aVF of an ideal heart vector give the axis leads I and II give.
  EXPECT_NEAR(NumberAfter(byNumber, "mean axis "), 60.0, 0.05) << byNumber;
  EXPECT_NEAR(NumberAfter(byLabel, "mean axis "), 60.0, 0.05) << byLabel;
}

TEST_F(RenderCommandsTest, ARealRecordingGivesTheSameMeanAxisFromLeadsIAndIIIAsFromIAndII) {
  const std::string record = std::string(VERIMO_DATA_DIR) + "/ptb/s0010_re";
  if (!std::ifstream(record + ".hea")) GTEST_SKIP() << "no " << record << ".hea (../shared/data is absent)";
  // QRS complexes of the record: there the mean vector is large, so the rounding
  // the device applied to its derived leads does not show.
  for (const char* selection : {"1.443:1.523", "2.888:2.998", "5.836:5.946"}) {
    SCOPED_TRACE(selection);
    const std::string common = "render '" + record + "' --select " + selection + " --readouts -o '" +
                               scratch.File("ptb.png") + "'";
    Outcome standard = Kymo(common);
    Outcome other = Kymo(common + " --lead I=i --lead III=iii");
    ASSERT_EQ(standard.status, 0) << standard.output;
    ASSERT_EQ(other.status, 0) << other.output;
    const double a = NumberAfter(standard.output, "mean axis ");
    const double b = NumberAfter(other.output, "mean axis ");
    ASSERT_FALSE(std::isnan(a)) << standard.output;
    EXPECT_NEAR(a, b, 0.1) << standard.output << other.output;
  }
  // The recording's leads do not start at zero: keeping their offsets moves the mean axis.
  const std::string common = "render '" + record + "' --select 1.40:1.60 --readouts -o '" + scratch.File("ptb.png") + "'";
  Outcome removed = Kymo(common);
  Outcome kept = Kymo(common + " --keep-offset");
  ASSERT_EQ(kept.status, 0) << kept.output;
  EXPECT_GT(std::fabs(NumberAfter(removed.output, "mean axis ") - NumberAfter(kept.output, "mean axis ")), 10.0)
      << removed.output << kept.output;
}

}  // namespace
