// CSV reading: what is accepted, and a clear error for what is not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>

#include "doc_test_util.h"
#include "kymo/doc/csv.h"
#include "kymo/doc/open.h"

namespace {

using namespace kymo::doc;

// Copies channel c out of block 0 only, so a test of a recording long enough to split has to read
// the later blocks itself, as LongFilesSplitIntoJoiningBlocks does. Returning a vector lets ==
// compare length and values in one go.
std::vector<float> Column(const Recording& r, int c) {
  const auto s = r.GetBlock(0).Samples(c);
  return {s.begin(), s.end()};
}

// One accepted text and what it must parse to. names and units run in parallel, one entry per
// channel in column order with the time column left out. Reads checks only the size of names and
// then indexes both, so a new row must give units the same length, with "" for a channel without a
// unit.
struct Good {
  const char* name;
  std::string text;
  // nullopt leaves the interval to the time column. A number sets it to 1 / rate, so 250 gives
  // 0.004 s, even when a named time column is present.
  std::optional<double> rate;
  std::vector<std::string> names;  // channels
  std::vector<std::string> units;
  // In seconds whatever unit the text uses: times 0, 1, 2 under "t [ms]" must give 0.001.
  double interval;
  // Compared with ==, so values a float holds exactly, such as 1.5 or -2.5, keep rounding out of
  // the check. NaN cannot be listed, as it does not equal itself.
  std::vector<float> first;  // first channel's samples
};

class CsvGood : public ::testing::TestWithParam<Good> {};

TEST_P(CsvGood, Reads) {
  const Good& g = GetParam();
  OpenOptions o;
  o.rate = g.rate;
  const auto r = ParseCsv(g.text, "t.csv", o);
  EXPECT_EQ(r->FormatName(), "CSV");
  // ASSERT, because the loop below indexes names and units by channel, and a surplus channel would
  // read past their ends.
  ASSERT_EQ(r->ChannelCount(), static_cast<int>(g.names.size()));
  for (int c = 0; c < r->ChannelCount(); ++c) {
    EXPECT_EQ(r->GetChannel(c).name, g.names[c]);
    EXPECT_EQ(r->GetChannel(c).unitText, g.units[c]);
  }
  // Matched within 1e-12 s rather than bit for bit, since decimal times carry rounding. In
  // SpacingWithinOnePercent the steps are 1.009, 0.991 and 1, and their mean, (3 - 0) / 3, is the
  // expected 1.
  EXPECT_NEAR(r->SampleInterval(), g.interval, 1e-12);
  EXPECT_EQ(Column(*r, 0), g.first);
}

// Each row becomes a test named by its name field, so names must be unique and made of letters and
// digits. In IncreasingColumnIsTime no header says time, but clock rises evenly by 0.5 while lead
// goes 5, 6, 5, so clock becomes the time and lead the only channel. In DecimalCommaWithSemicolons
// the semicolon separates the fields, which leaves the comma as the decimal mark: 0,25 is 0.25.
INSTANTIATE_TEST_SUITE_P(
    Table, CsvGood,
    ::testing::Values(
        Good{"NamedTimeColumn", "time,I (mV),II (mV)\n0,1,2\n0.002,3,4\n0.004,5,6\n", std::nullopt,
             {"I", "II"}, {"mV", "mV"}, 0.002, {1, 3, 5}},
        Good{"TimeInMilliseconds", "t [ms];ecg [uV]\n0;1\n1;2\n2;3\n", std::nullopt, {"ecg"}, {"uV"}, 0.001, {1, 2, 3}},
        Good{"IncreasingColumnIsTime", "lead,clock\n5,10\n6,10.5\n5,11\n", std::nullopt, {"lead"}, {""}, 0.5, {5, 6, 5}},
        Good{"RateWithoutTimeColumn", "a,b\n1,2\n3,4\n", 250.0, {"a", "b"}, {"", ""}, 0.004, {1, 3}},
        Good{"RateIgnoresNamedTimeColumn", "Time,a\n0,1\n7,2\n", 100.0, {"a"}, {""}, 0.01, {1, 2}},
        Good{"TabsQuotesAndCRLF", "\"time\"\t\"lead, I (mV)\"\r\n0\t\"1.5\"\r\n0.5\t2.5\r\n", std::nullopt,
             {"lead, I"}, {"mV"}, 0.5, {1.5f, 2.5f}},
        Good{"QuotedFieldSpansLines", "time,\"two\nlines\"\n0,1\n1,2\n", std::nullopt, {"two?lines"}, {""}, 1.0,
             {1, 2}},
        Good{"EscapedQuote", "time,\"say \"\"hi\"\"\"\n0,1\n1,2\n", std::nullopt, {"say \"hi\""}, {""}, 1.0, {1, 2}},
        Good{"DecimalCommaWithSemicolons", "time;v (mV)\n0;1,5\n0,25;-2,5\n", std::nullopt, {"v"}, {"mV"}, 0.25,
             {1.5f, -2.5f}},
        Good{"CommentsBlankLinesAndBom", "\xEF\xBB\xBF# exported\n\ntime,x\n# mid\n0,1\n\n1,2\n", std::nullopt,
             {"x"}, {""}, 1.0, {1, 2}},
        Good{"UnnamedColumn", "time,\n0,1\n1,2\n", std::nullopt, {"column 2"}, {""}, 1.0, {1, 2}},
        Good{"SpacingWithinOnePercent", "time,x\n0,1\n1.009,2\n2,3\n3.0,4\n", std::nullopt, {"x"}, {""}, 1.0,
             {1, 2, 3, 4}},
        // PhysioNet's exports: single quotes, a row of units, elapsed time as a clock or in seconds.
        Good{"ElapsedClockAcrossAMinute",
             "'Elapsed time','I','II'\n'hh:mm:ss.mmm','mV','mV'\n'0:59.998',1,2\n'1:00.000',3,4\n'1:00.002',5,6\n",
             std::nullopt, {"I", "II"}, {"mV", "mV"}, 0.002, {1, 3, 5}},
        Good{"ElapsedClockAcrossAnHour", "'Elapsed time','I'\n'hh:mm:ss.mmm','uV'\n'0:59:59.999',1\n'1:00:00.000',2\n",
             std::nullopt, {"I"}, {"uV"}, 0.001, {1, 2}},
        Good{"ElapsedSeconds", "'Elapsed time','MLII'\n'seconds','mV'\n0.000,1\n0.003,2\n", std::nullopt, {"MLII"},
             {"mV"}, 0.003, {1, 2}},
        Good{"SampleNumbersWithARate", "'sample #','I'\n0,1\n1,2\n2,3\n", 250.0, {"I"}, {""}, 0.004, {1, 2, 3}},
        // The separator is the one outside quoted fields, either quote, and a quote inside a
        // name opens nothing.
        Good{"SingleQuotedNamesHoldSemicolons", "'t','I; lead (mV)','II; lead (mV)'\n0,1,2\n0.001,3,4\n",
             std::nullopt, {"I; lead", "II; lead"}, {"mV", "mV"}, 0.001, {1, 3}},
        Good{"DoubleQuotedNamesHoldCommas", "\"t\";\"I, lead\";\"II, lead\"\n0;1;2\n1;3;4\n", std::nullopt,
             {"I, lead", "II, lead"}, {"", ""}, 1.0, {1, 3}},
        Good{"AnApostropheInAName", "time;patient's I;II, left\n0;1;2\n1;3;4\n", std::nullopt,
             {"patient's I", "II, left"}, {"", ""}, 1.0, {1, 3}},
        Good{"UnitsRowAgreesWithHeader", "time,I (mV),II\n s ,mV,uV\n0,1,2\n1,3,4\n", std::nullopt, {"I", "II"},
             {"mV", "uV"}, 1.0, {1, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// Elapsed time to the millisecond at 360 samples a second (PhysioNet's exports of MIT-BIH
// records): steps of 3, 3 and 2 ms, read as the rate they round.
TEST(CsvReader, TimesRoundedToTheMillisecond) {
  std::string text = "'Elapsed time','MLII'\n'hh:mm:ss.mmm','mV'\n";
  // 720 rows are two seconds of samples, enough for the pattern of three steps to repeat 240
  // times.
  for (int k = 0; k < 720; ++k) {
    char row[64];
    // Rounds k / 360 s to whole milliseconds: k = 1, 2, 3 fall at 2.78, 5.56 and 8.33 ms and are
    // written as 3, 6 and 8.
    const double t = std::round(k * 1000.0 / 360.0) / 1000.0;
    // %06.3f pads the seconds to two digits before the point, so the last row, 1.997 s, is written
    // '0:01.997'. The minutes stay 0 throughout.
    std::snprintf(row, sizeof row, "'%d:%06.3f',%d\n", int(t / 60), std::fmod(t, 60.0), k % 7);
    text += row;
  }
  const auto r = ParseCsv(text, "atm.csv");
  // The mean step is 1.997 / 719 = 0.00277747 s, against 1 / 360 = 0.00277778 s. EXPECT_DOUBLE_EQ
  // allows only a few units in the last place, so a reader that returned the mean would fail here.
  EXPECT_DOUBLE_EQ(r->SampleInterval(), 1.0 / 360);  // the clock's rate, not the mean step's
  EXPECT_EQ(r->SampleCount(), 720);
  EXPECT_EQ(r->GetChannel(0).unitText, "mV");
}

// The file's own times place the samples: a stretch is chosen by the times it shows.
TEST(CsvReader, TimesStartWhereTheFileSays) {
  // The header's ms scales the column, so 1000 becomes 1 s and the step of 10 becomes 0.01 s.
  // Position 2 is then 1 + 2 * 0.01 = 1.02 s.
  const auto r = ParseCsv("time (ms),I\n1000,1\n1010,2\n1020,3\n", "late.csv");
  EXPECT_DOUBLE_EQ(r->TimeOfPosition(0), 1.0);
  EXPECT_DOUBLE_EQ(r->TimeOfPosition(2), 1.02);
  EXPECT_EQ(r->PositionOfTime(1.01), 1);
  EXPECT_EQ(r->PositionOfTime(0.5), 0);  // before the first sample: the first
  // A clock cannot run before 0: times from below 0 count from 0.
  EXPECT_DOUBLE_EQ(ParseCsv("t,I\n-1,1\n0,2\n", "early.csv")->TimeOfPosition(0), 0.0);
}

// A rate given wins over a named time column, and the reader says the column is not used.
TEST(CsvReader, ARateGivenOverATimeColumnIsSaid) {
  OpenOptions o;
  // Without a rate the column sets the interval and there is nothing to warn of. This check has to
  // come before o.rate is set, as the same o is used below.
  EXPECT_TRUE(ParseCsv("Time,a\n0,1\n7,2\n", "t.csv", o)->Warnings().empty());
  o.rate = 100.0;
  const auto r = ParseCsv("Time,a\n0,1\n7,2\n", "t.csv", o);
  // Compares the whole list, so a second warning or a change of wording fails the test.
  EXPECT_EQ(r->Warnings(), std::vector<std::string>{
                               "t.csv: the time column 'Time' is not used: the sample rate given sets the sample interval"});
  EXPECT_TRUE(ParseCsv("a,b\n1,2\n3,4\n", "t.csv", o)->Warnings().empty()) << "no time column, nothing to say";
}

TEST(CsvReader, NanAndInfinityAreKeptAndEmptyCellsAreMissing) {
  // Row 3 ends in a comma, so it still has two fields, and its empty cell reads as NaN instead of
  // failing as a short row. 1e999 is beyond the range of a double and becomes infinity, not an
  // error.
  const auto r = ParseCsv("time,a\n0,nan\n1,inf\n2,-inf\n3,\n4,NaN\n5,1e999\n", "n.csv");
  const auto a = Column(*r, 0);
  ASSERT_EQ(a.size(), 6u);
  EXPECT_TRUE(std::isnan(a[0]));
  // isinf accepts either sign, so the sign is tested as well.
  EXPECT_TRUE(std::isinf(a[1]) && a[1] > 0);
  EXPECT_TRUE(std::isinf(a[2]) && a[2] < 0);
  EXPECT_TRUE(std::isnan(a[3]));
  EXPECT_TRUE(std::isnan(a[4]));
  EXPECT_TRUE(std::isinf(a[5]));
}

TEST(CsvReader, LongFilesSplitIntoJoiningBlocks) {
  std::string text = "time,x\n";
  // The values cycle through 0 to 6, so a sample lost or doubled at a block boundary shifts the
  // pattern and shows in the last value.
  for (int i = 0; i < 70000; ++i) text += std::to_string(i) + "," + std::to_string(i % 7) + "\n";
  const auto r = ParseCsv(text, "long.csv");
  ASSERT_EQ(r->BlockCount(), 3);
  // The first two blocks take 64000 of the 70000 rows, which leaves 6000.
  EXPECT_EQ(r->GetBlock(2).Count(), 6000);
  EXPECT_TRUE(r->GetBlock(2).JoinsPrevious());
  // Index 5999 here is sample 64000 + 5999 = 69999, whose value is 69999 - 7 * 9999 = 6.
  EXPECT_EQ(r->GetBlock(2).Data(0)[5999], 69999 % 7);
}

TEST(CsvReader, OpensFromAFile) {
  // Declared before r, so the recording is destroyed before the folder is removed.
  doctest::TempDir dir;
  doctest::WriteFile(dir / "f.txt", "time,a (mV)\n0,1\n0.5,2\n");
  const auto r = OpenRecording(dir / "f.txt");
  EXPECT_EQ(r->Path(), dir / "f.txt");
  EXPECT_EQ(r->FileName(), "f.txt");
  // The dimension leaves out the prefix, so a column in mV gives V.
  EXPECT_EQ(r->GetChannel(0).unit.dimension, "V");
}

struct Bad {
  const char* name;
  // A std::string built with a length can hold a zero byte, as Binary needs: 7 bytes of header
  // line, then 0, a comma, the zero byte and a newline make its 11.
  std::string text;
  std::optional<double> rate;
  // Looked for anywhere in what(), so a fragment is enough; include the file or line where the row
  // is meant to check it.
  const char* message;
};

class CsvBad : public ::testing::TestWithParam<Bad> {};

TEST_P(CsvBad, NamesFileAndLine) {
  OpenOptions o;
  o.rate = GetParam().rate;
  // Only RecordingError is caught. Any other exception leaves the body, and googletest reports it
  // as a failure.
  try {
    ParseCsv(GetParam().text, "bad.csv", o);
    // Reached only when ParseCsv returns; without it an accepted text would pass the test.
    FAIL() << "accepted";
  } catch (const RecordingError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    EXPECT_EQ(e.File(), "bad.csv");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CsvBad,
    ::testing::Values(
        Bad{"Empty", "", std::nullopt, "bad.csv: the file is empty"},
        Bad{"OnlyComments", "# nothing\n\n", std::nullopt, "holds no header row"},
        Bad{"HeaderOnly", "time,a,b\n", std::nullopt, "bad.csv: the file has a header but no rows of samples"},
        Bad{"NoHeader", "0,1\n1,2\n", std::nullopt, "line 1: expected a header row of column names, found numbers"},
        Bad{"RaggedRow", "time,a,b\n0,1,2\n1,2\n", std::nullopt, "bad.csv: line 3: 2 fields, but the header has 3 columns"},
        Bad{"LongRow", "time,a\n0,1\n1,2,3\n", std::nullopt, "line 3: 3 fields, but the header has 2 columns"},
        Bad{"NonNumeric", "time,a\n0,1\n# c\n1,abc\n", std::nullopt, "bad.csv: line 4: column 2 (a): 'abc' is not a number"},
        Bad{"NonUniformTime", "time,a\n0,1\n1,2\n2.5,3\n3,4\n", std::nullopt,
            "line 4: the time step 1.5 s differs from the mean step 1 s by more than 1 %"},
        Bad{"TimeGoesBack", "time,a\n0,1\n2,2\n1,3\n", std::nullopt, "line 4: the time does not increase (1 after 2)"},
        Bad{"TimeNaN", "time,a\n0,1\nnan,2\n", std::nullopt, "line 3: the time nan is not a number of seconds"},
        Bad{"NoTimeNoRate", "a,b\n1,1\n0,0\n", std::nullopt, "there is no time column"},
        // A rising signal in volts is not taken for the clock.
        Bad{"RisingVoltsAreNoTime", "x,I (mV),II (mV)\n5,1,2\n3,2,3\n1,3,5\n", std::nullopt,
            "there is no time column"},
        Bad{"SampleNumbersAreNoClock", "'sample #','I'\n0,1\n1,2\n2,3\n", std::nullopt,
            "bad.csv: column 1 (sample #) numbers the samples, which says nothing of their rate: give the samples "
            "per second (--rate)"},
        Bad{"UnitsRowDisagrees", "time,I (mV)\n,uV\n0,1\n1,2\n", std::nullopt,
            "line 2: column 2 (I): the unit 'uV' differs from the header's 'mV'"},
        Bad{"ClockInAChannel", "a,b\n0:01.0,1\n0:02.0,2\n", 100.0,
            "line 2: column 1 (a) holds a clock time, but it is not the time column"},
        Bad{"ClockPastSixtySeconds", "'Elapsed time','I'\n'hh:mm:ss.mmm','mV'\n'0:00.000',1\n'0:61.000',1\n",
            std::nullopt, "line 4: column 1 (Elapsed time): '0:61.000' is not a number"},
        // A minute has 60 seconds, numbered 0 to 59.
        Bad{"ClockAtSixtySeconds", "'Elapsed time','I'\n'hh:mm:ss.mmm','mV'\n'0:59.000',1\n'0:60.000',1\n'1:01.000',1\n",
            std::nullopt, "line 4: column 1 (Elapsed time): '0:60.000' is not a number"},
        // A step 1.5 % off the mean: over the 1 %, and the rounding of hundredths does not excuse it.
        Bad{"StepJustOverOnePercentOff", "time,a\n0,1\n1,1\n2,1\n3,1\n4.02,1\n", std::nullopt,
            "line 6: the time step 1.02 s differs from the mean step 1.005 s by more than 1 % (the time column"},
        // The rounding of times written to the millisecond is allowed for, not more.
        Bad{"JumpBeyondTheRounding", "time,a\n0.000,1\n0.003,1\n0.006,1\n0.011,1\n0.014,1\n", std::nullopt,
            "line 5: the time step 0.005 s differs from the mean step 0.0035 s by more than 1 % and the times' rounding"},
        Bad{"WholeSecondsAreNotRounding", "time,a\n0,1\n1,2\n3,3\n4,4\n", std::nullopt, "line 3: the time step 1 s differs from the mean step 1.333333333 s by more than 1 % (the time"},
        Bad{"OneRowNeedsRate", "time,a\n0,1\n", std::nullopt, "one row of samples is not enough"},
        Bad{"TimeUnitNotTime", "time (mV),a\n0,1\n1,2\n", std::nullopt, "the time column's unit 'mV' is not a unit of time"},
        Bad{"OnlyTime", "time\n0\n1\n", std::nullopt, "there are no channel columns besides the time column"},
        Bad{"ZeroRate", "a\n1\n", 0.0, "the sample rate 0 is not a positive number"},
        Bad{"UnclosedQuote", "time,a\n0,\"1\n", std::nullopt, "line 2: a quoted field is not closed"},
        Bad{"TextAfterQuote", "time,a\n0,\"1\"x\n", std::nullopt, "line 2: text after the closing quote"},
        Bad{"Binary", std::string("time,a\n0,\0\n", 11), std::nullopt, "holds binary data"},
        Bad{"TooManyColumns", "time" + std::string(4096, ',') + "\n0\n", std::nullopt,
            "bad.csv: line 1: more than 4096 fields; at most 4096 columns are read"},
        Bad{"RowOfMillionsOfFields", "time,a\n0,1\n1" + std::string(1 << 20, ',') + "\n", std::nullopt,
            "bad.csv: line 3: more than 4096 fields"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
