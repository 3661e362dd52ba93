// Choosing the reader, and opening what is not a recording.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "doc_test_util.h"
#include "kymo/doc/open.h"

namespace {

using namespace kymo::doc;
using doctest::TempDir;

TEST(Open, KindFromExtensionAndContent) {
  TempDir dir;
  doctest::WriteFile(dir / "r.hea", "r 1 100 1\nr.dat 16\n");
  doctest::WriteFile(dir / "r.dat", std::string("\x02\x00", 2));
  doctest::WriteFile(dir / "data.csv", "time,a\n0,1\n1,2\n");
  doctest::WriteFile(dir / "looks.dat", "0       rest of an EDF header");
  doctest::WriteFile(dir / "bdf.bin", "\xFF" "BIOSEMI and so on");
  std::string header;
  EXPECT_EQ(DetectFileKind(dir / "r.hea"), FileKind::kWfdb);
  EXPECT_EQ(DetectFileKind(dir / "r", &header), FileKind::kWfdb);
  EXPECT_EQ(header, dir / "r.hea");
  EXPECT_EQ(DetectFileKind(dir / "r.dat"), FileKind::kWfdb);
  EXPECT_EQ(DetectFileKind(dir / "data.csv"), FileKind::kCsv);
  EXPECT_EQ(DetectFileKind(dir / "looks.dat"), FileKind::kEdf);  // no looks.hea: the content decides
  EXPECT_EQ(DetectFileKind(dir / "bdf.bin"), FileKind::kEdf);
  EXPECT_EQ(OpenRecording(dir / "r")->GetBlock(0).Data(0)[0], 0.01f);
}

TEST(Open, ForcedKind) {
  TempDir dir;
  doctest::WriteFile(dir / "odd.hea", "time,a\n0,1\n1,2\n");
  OpenOptions o;
  o.kind = FileKind::kCsv;
  EXPECT_EQ(OpenRecording(dir / "odd.hea", o)->FormatName(), "CSV");
  EXPECT_THROW(OpenRecording(dir / "odd.hea"), RecordingError);  // as a header it is malformed
}

// Labels and units come out as UTF-8 with control characters made '?', whichever reader
// read them and whatever bytes (UTF-8 or Latin-1) the file holds.
TEST(Open, LabelsAndUnitsAreTextOfOneKind) {
  TempDir dir;
  const struct {
    const char* file;
    std::string content;
    std::string name, unit;
  } cases[] = {
      {"latin.csv", "time,I \xE9 (\xB0" "C)\n0,1\n1,2\n", "I \xC3\xA9", "\xC2\xB0" "C"},
      {"utf8.csv", "time,I \xC3\xA9 (\xC2\xB5V)\n0,1\n1,2\n", "I \xC3\xA9", "\xC2\xB5V"},
      {"control.csv", "time,I\xC2\x9B" "2J (mV)\n0,1\n1,2\n", "I?2J", "mV"},
      // An overlong form is not UTF-8: the field is Latin-1.
      {"overlong.csv", "time,A\xC0\xAF" "B\n0,1\n1,2\n", "A\xC3\x80\xC2\xAF" "B", ""},
      {"latin.hea", "latin 1 100 2\nlatin.dat 16 200/\xB5V 12 0 0 0 0 I \xE9\n", "I \xC3\xA9", "\xC2\xB5V"},
  };
  doctest::WriteFile(dir / "latin.dat", std::string("\x02\x00\x04\x00", 4));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    doctest::WriteFile(dir / c.file, c.content);
    const auto r = OpenRecording(dir / c.file);
    ASSERT_EQ(r->ChannelCount(), 1);
    EXPECT_EQ(r->GetChannel(0).name, c.name);
    EXPECT_EQ(r->GetChannel(0).unitText, c.unit);
  }
}

struct NotARecording {
  const char* name;
  const char* message;
};

TEST(Open, WhatIsNotARecordingGetsAClearError) {
  TempDir dir;
  doctest::WriteFile(dir / "blob.bin", std::string("\x01\x00\x02\x03", 4));
  doctest::WriteFile(dir / "empty", "");
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "pipe.hea").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "device");
  const NotARecording cases[] = {
      {"nothing-here", "/nothing-here': No such file or directory"},  // the folder looked in, too
      {"folder", "folder: is a folder, not a recording file"},
      // Opening these would wait for a writer, or read without end.
      {"pipe", "pipe: is a named pipe, not a recording file"},
      {"pipe.hea", "pipe.hea: is a named pipe, not a recording file"},
      {"device", "device: is a device, not a recording file"},
      {"blob.bin", "blob.bin: holds binary data"},
      {"empty", "empty: the file is empty"},
  };
  for (const auto& c : cases) {
    try {
      OpenRecording(dir / c.name);
      ADD_FAILURE() << "opened " << c.name;
    } catch (const RecordingError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
