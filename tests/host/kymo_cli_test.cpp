// The kymo command line as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "kymo_test_host.h"

namespace {

// What one run left behind: the exit code, or -1 when the pipe could not be opened or the command
// ended without a normal exit.
struct Outcome {
  int status;
  std::string output;  // stdout and stderr together
};

// Both strings reach the shell as text, so callers quote paths with Quoted and may add
// redirections. The environment part stands before the executable: a NAME=value pair, a wrapper
// such as "env -u KYMO_BUNDLE", or a whole command ending in a semicolon.
Outcome Kymo(const std::string& arguments, const std::string& environment = "") {
  std::string command = environment + " '" KYMO_EXE "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  Outcome run{-1, ""};
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Single quotes keep spaces and dollar signs from the shell; the path itself must hold no single
// quote.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

TEST(KymoCommandLine, InfoShowsTheVersionAndTheResources) {
  Outcome run = Kymo("--bundle " + Quoted(kymotest::BundleDir()) + " info");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("interface version  0x10002"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("'STR#'   2015"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("'WIND'   2900"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("not implemented"), std::string::npos) << run.output;
}

TEST(KymoCommandLine, TheBundleFolderComesFromTheEnvironmentToo) {
  Outcome run = Kymo("info", "KYMO_BUNDLE=" + Quoted(kymotest::BundleDir()));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(kymotest::BundleDir() + "/libverimo.so"), std::string::npos) << run.output;
  // Neither option nor environment: the bundle beside the executable.
  Outcome beside = Kymo("info", "env -u KYMO_BUNDLE");
  EXPECT_EQ(beside.status, 0) << beside.output;
  EXPECT_NE(beside.output.find("/bundle/libverimo.so"), std::string::npos) << beside.output;
}

TEST(KymoCommandLine, HelpWithoutArguments) {
  // No arguments at all counts as a request for help, so it exits with 0 rather than the 2 of a
  // usage error.
  for (const char* args : {"", "--help", "-h", "help"}) {
    SCOPED_TRACE(args);
    Outcome run = Kymo(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("usage: kymo"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("info"), std::string::npos);
  }
  Outcome info = Kymo("info --help");
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.output.find("usage: kymo [--bundle DIR] info"), std::string::npos) << info.output;
}

TEST(KymoCommandLine, UsageErrorsExitWithTwo) {
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"frobnicate", "kymo: unknown command 'frobnicate'"},
      {"--frob info", "kymo: unknown option '--frob'"},
      {"--bundle", "kymo: --bundle needs a folder"},
      {"--bundle '' info", "kymo: --bundle needs a folder"},
      {"--bundle= info", "kymo: --bundle needs a folder"},
      {"info extra", "kymo: info takes no arguments"},
      {"channels", "kymo: channels needs a RECORD"},
      {"channels a.csv b.csv", "kymo: channels takes one RECORD"},
      {"channels --frob a.csv", "kymo: channels: unknown option '--frob'"},
      {"channels --rate 0 a.csv", "--rate wants samples per second"},
  };
  // Nothing here creates a.csv, and a recording that is missing ends with 1, as
  // ChannelsListsWhatTheLeadsCanRead checks; a 2 therefore shows that the arguments are refused
  // before the file matters.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome run = Kymo(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

// Output that cannot be written is a failure the user hears of, whatever the command.
TEST(KymoCommandLine, AStandardOutputThatCannotBeWrittenFails) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  kymotest::ScratchDir dir;
  std::ofstream(dir.File("r.csv")) << "time,I (mV)\n0,1\n0.004,2\n";
  for (const std::string& args :
       {std::string("info"), "channels " + Quoted(dir.File("r.csv")), std::string("--help"), std::string("render --help")}) {
    SCOPED_TRACE(args);
    // Descriptor 3 first keeps the pipe, then standard output goes to /dev/full, where writes fail
    // for lack of space, and standard error goes to the pipe through 3. The # turns the 2>&1 that
    // Kymo appends into a shell comment; without it the error message would follow standard output
    // into /dev/full and be lost.
    Outcome run = Kymo("--bundle " + Quoted(kymotest::BundleDir()) + " " + args + " 3>&1 1>/dev/full 2>&3 #");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("kymo: cannot write the standard output"), std::string::npos) << run.output;
  }
}

// A picture past the file size limit: reported, and no file left half written.
TEST(KymoCommandLine, AFileSizeLimitIsAFailedWrite) {
  kymotest::ScratchDir dir;
  Outcome run = Kymo("--bundle " + Quoted(kymotest::BundleDir()) + " demo --size 1500x1500 --traces -o " +
                         Quoted(dir.File("big.png")),
                     "ulimit -f 1;");
  // Going past the limit raises SIGXFSZ, which by default ends the process; an exit code of 1 with
  // the message shows that the write failed with an error instead.
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("cannot write: File too large"), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a temporary file was left";
}

// What a recording holds, to choose the leads from: numbers, labels, units and the lead
// each label names, lined up in columns however wide a label or unit is.
TEST(KymoCommandLine, ChannelsListsWhatTheLeadsCanRead) {
  kymotest::ScratchDir dir;
  std::ofstream(dir.File("r.csv")) << "time,Lead II (mV),V5 (mV),pressure (mmHg),x\n0,1,2,3,4\n0.004,2,3,4,5\n0.008,3,4,5,6\n";
  Outcome run = Kymo("channels " + Quoted(dir.File("r.csv")));
  EXPECT_EQ(run.status, 0) << run.output;
  // Times 0.004 s apart give 250 Hz, and 3 samples at 250 Hz last 3 / 250 = 0.012 s, one interval
  // more than the last time of 0.008. A label that names no lead leaves the last column empty, and
  // a missing unit shows as a dash.
  for (const char* line : {"r.csv: CSV\n", "  0.012 s, 3 samples a channel at 250 Hz\n",
                           "  4 channels (kymo render --lead NAME=NUMBER, or NAME=LABEL):\n",
                           "  number  label     unit  lead\n", "       1  Lead II   mV    limb lead II\n",
                           "       2  V5        mV    chest lead V5\n", "       3  pressure  mmHg\n",
                           "       4  x         -\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;

  // A channel recorded at half the rate of the other is held to it: its own rate is shown.
  std::ofstream(dir.File("held.hea")) << "held 2 100 4\nheld.dat 16x2 200 16 0 0 0 0 ECG\nheld.dat 16 200 16 0 0 0 0 P\n";
  // 16x2 stores two ECG samples in a frame beside one of P, so a frame is 3 samples of 2 bytes,
  // and 4 frames make 24 bytes. At 100 frames a second ECG runs at 200 Hz and P at 100.
  std::ofstream(dir.File("held.dat"), std::ios::binary) << std::string(24, '\0');
  Outcome held = Kymo("channels " + Quoted(dir.File("held.hea")));
  EXPECT_EQ(held.status, 0) << held.output;
  // The "recorded at" column, absent from the listing above, appears here and stays blank for the
  // channel that already runs at the common rate.
  for (const char* line : {"samples a channel at 200 Hz\n", "  number  label  unit  recorded at   lead\n",
                           "       1  ECG    mV\n", "       2  P      mV    100 Hz\n"})
    EXPECT_NE(held.output.find(line), std::string::npos) << line << "\n" << held.output;

  // Two segments with a gap between them are counted as two stretches, not as one gap.
  std::ofstream(dir.File("ms.hea")) << "ms/3 1 100 50\nsa 20\n~ 10\nsb 20\n";
  for (const std::string s : {"sa", "sb"}) {
    std::ofstream(dir.File(s + ".hea")) << s << " 1 100 20\n" << s << ".dat 16 200 16 0 0 0 0 ECG\n";
    std::ofstream(dir.File(s + ".dat"), std::ios::binary) << std::string(40, '\0');
  }
  Outcome gapped = Kymo("channels " + Quoted(dir.File("ms.hea")));
  EXPECT_EQ(gapped.status, 0) << gapped.output;
  // The segments and the 10-sample gap span 20 + 10 + 20 = 50 samples, 0.5 s at 100 Hz, while the
  // count of 40 leaves the gap out.
  EXPECT_NE(gapped.output.find("  0.500 s, 40 samples a channel at 100 Hz (2 stretches between gaps)\n"),
            std::string::npos) << gapped.output;

  Outcome missing = Kymo("channels " + Quoted(dir.File("none.hea")));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("none.hea"), std::string::npos) << missing.output;
  // The first column falls from 1 to 0, so it cannot serve as time: the file fails without a rate,
  // and with --rate 100 its 2 rows last 2 / 100 = 0.020 s.
  std::ofstream(dir.File("untimed.csv")) << "a,b\n1,2\n0,1\n";
  EXPECT_EQ(Kymo("channels " + Quoted(dir.File("untimed.csv"))).status, 1);
  Outcome rate = Kymo("channels --rate 100 " + Quoted(dir.File("untimed.csv")));
  EXPECT_EQ(rate.status, 0) << rate.output;
  EXPECT_NE(rate.output.find("0.020 s, 2 samples a channel at 100 Hz"), std::string::npos) << rate.output;
}

// The bundle is built up one part at a time, so each run gets past the previous complaint and
// meets the next: no folder, no library, no resource file, a damaged resource file, a library that
// does not load.
TEST(KymoCommandLine, ABrokenBundleIsReportedWithItsFile) {
  namespace fs = std::filesystem;
  kymotest::ScratchDir dir;
  const std::string bundle = dir.File("bundle");
  fs::create_directory(bundle);

  Outcome missingFolder = Kymo("--bundle " + Quoted(dir.File("nowhere")) + " info");
  EXPECT_EQ(missingFolder.status, 1);
  EXPECT_NE(missingFolder.output.find(dir.File("nowhere") + ": the bundle folder does not exist"), std::string::npos)
      << missingFolder.output;

  Outcome noLibrary = Kymo("--bundle " + Quoted(bundle) + " info");
  EXPECT_EQ(noLibrary.status, 1);
  EXPECT_NE(noLibrary.output.find(bundle + "/libverimo.so: the bundle has no library"), std::string::npos)
      << noLibrary.output;

  fs::copy_file(kymotest::BundleDir() + "/libverimo.so", bundle + "/libverimo.so");
  Outcome noResources = Kymo("--bundle " + Quoted(bundle) + " info");
  EXPECT_EQ(noResources.status, 1);
  EXPECT_NE(noResources.output.find(bundle + "/verimo.rsrc: the bundle has no resource file"), std::string::npos)
      << noResources.output;

  // A resource file cut in the middle of its map, and one that is not one at all.
  std::ifstream in(kymotest::BundleResourceFile(), std::ios::binary);
  std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Guards the subtraction below: with fewer than 40 bytes the unsigned size would wrap around and
  // nothing would be cut.
  ASSERT_GT(good.size(), 300u);
  for (const std::string& bytes : {good.substr(0, good.size() - 40), std::string("not a resource file at all")}) {
    std::ofstream(bundle + "/verimo.rsrc", std::ios::binary | std::ios::trunc) << bytes;
    Outcome damaged = Kymo("--bundle " + Quoted(bundle) + " info");
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.output.find(bundle + "/verimo.rsrc"), std::string::npos) << damaged.output;
    EXPECT_EQ(damaged.output.find("interface version"), std::string::npos) << damaged.output;
  }

  // This overwrites the copy made above, not the library of the real bundle. The good resource
  // file goes back so that the library is the one fault left.
  std::ofstream(bundle + "/libverimo.so", std::ios::binary | std::ios::trunc) << "garbage";
  std::ofstream(bundle + "/verimo.rsrc", std::ios::binary | std::ios::trunc) << good;
  Outcome badLibrary = Kymo("--bundle " + Quoted(bundle) + " info");
  EXPECT_EQ(badLibrary.status, 1);
  EXPECT_NE(badLibrary.output.find(bundle + "/libverimo.so: cannot load"), std::string::npos) << badLibrary.output;
}

}  // namespace
