// The clipboard: flavours, stale references, injected errors and writing to a file.
#include "tb_fixture.h"

#include <fstream>
#include <iterator>

namespace tbtest {
namespace {

// Exercises the clipboard calls on their normal paths, with errors injected by the tests, and when
// a flavour is written to a file. A scrap reference is good only until the next ClearCurrentScrap,
// so tests clear first and then fetch the reference they use. Injected errors are tied to one call
// and are used up by it unless made persistent. File contents are read back whole and compared
// byte for byte.
class ScrapTest : public DesktopTest {};

// Reads in binary mode so no line-ending conversion alters the bytes. A file that cannot be opened
// gives an empty vector, which then fails the comparison.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST_F(ScrapTest, PutAndGetFlavours) {
  ASSERT_EQ(ClearCurrentScrap(), noErr);
  ScrapRef scrap = nullptr;
  ASSERT_EQ(GetCurrentScrap(&scrap), noErr);
  const char pict[] = "PICTDATA";
  // The length of 8 leaves out the literal's terminating zero.
  ASSERT_EQ(PutScrapFlavor(scrap, 'PICT', 0, 8, pict), noErr);
  EXPECT_EQ(PutScrapFlavor(scrap, 'PICT', 0, 8, pict), duplicateScrapFlavorErr);
  EXPECT_EQ(PutScrapFlavor(scrap, 'TEXT', 0, -1, pict), illegalScrapFlavorSizeErr);
  EXPECT_EQ(PutScrapFlavor(scrap, 'TEXT', 0, 4, nullptr), nilScrapFlavorDataErr);
  Size size = 0;
  ASSERT_EQ(GetScrapFlavorSize(scrap, 'PICT', &size), noErr);
  EXPECT_EQ(size, 8);
  char out[8] = {};
  // The size goes in as the buffer's capacity and comes back as the bytes copied: 4 of the 8
  // stored.
  Size n = 4;
  ASSERT_EQ(GetScrapFlavorData(scrap, 'PICT', &n, out), noErr);
  EXPECT_EQ(n, 4) << "no more than the buffer holds";
  EXPECT_EQ(std::string(out, 4), "PICT");
  // The two refused TEXT puts above must not have left an entry behind, hence also the count of 1.
  EXPECT_EQ(GetScrapFlavorSize(scrap, 'TEXT', &size), scrapFlavorNotFoundErr);
  uint32_t count = 0;
  GetScrapFlavorCount(scrap, &count);
  EXPECT_EQ(count, 1u);

  ASSERT_EQ(ClearCurrentScrap(), noErr);
  EXPECT_EQ(GetScrapFlavorSize(scrap, 'PICT', &size), badScrapRefErr) << "a reference from before the clear";
  ScrapRef now = nullptr;
  // A fresh reference separates the two failures: the scrap is valid again, but the flavour is
  // gone.
  GetCurrentScrap(&now);
  EXPECT_EQ(GetScrapFlavorSize(now, 'PICT', &size), scrapFlavorNotFoundErr);
}

struct InjectCase {
  const char* name;
  TBScrapCall call;
  OSStatus err;
};

class ScrapInjectionTest : public ScrapTest, public ::testing::WithParamInterface<InjectCase> {};

TEST_P(ScrapInjectionTest, FailsOnceThenWorks) {
  const InjectCase& c = GetParam();
  ScrapRef scrap = nullptr;
  ASSERT_EQ(GetCurrentScrap(&scrap), noErr);
  // The set-up has to come before the injection, or GetCurrentScrap or PutScrapFlavor here would
  // use up the error meant for the call under test.
  ASSERT_EQ(PutScrapFlavor(scrap, 'TEXT', 0, 3, "abc"), noErr);
  TBInjectScrapError(c.call, c.err);
  auto call = [&]() -> OSStatus {
    Size n = 3;
    char buf[3];
    switch (c.call) {
      case TBScrapCall::kClearCurrentScrap: return ClearCurrentScrap();
      case TBScrapCall::kGetCurrentScrap: {
        ScrapRef other = nullptr;
        return GetCurrentScrap(&other);
      }
      // Puts PICT rather than TEXT, because TEXT is already there and the second, successful call
      // would end in a duplicate error.
      case TBScrapCall::kPutScrapFlavor: return PutScrapFlavor(scrap, 'PICT', 0, 1, "x");
      case TBScrapCall::kGetScrapFlavorSize: return GetScrapFlavorSize(scrap, 'TEXT', &n);
      case TBScrapCall::kGetScrapFlavorData: return GetScrapFlavorData(scrap, 'TEXT', &n, buf);
      case TBScrapCall::kWriteFlavorToFile:
        return TBWriteScrapFlavorToFile('TEXT', ::testing::TempDir() + "tb_scrap_inject.bin", false);
    }
    return noErr;
  };
  EXPECT_EQ(call(), c.err);
  if (c.call != TBScrapCall::kClearCurrentScrap) {
    Size n = 0;
    // In the Size case this is the second call to GetScrapFlavorSize, so it also shows that the
    // error is spent.
    EXPECT_EQ(GetScrapFlavorSize(scrap, 'TEXT', &n), noErr);
    EXPECT_EQ(n, 3) << "the failed call changed nothing";
  }
  EXPECT_EQ(call(), noErr) << "the error was injected once";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ScrapInjectionTest,
    ::testing::Values(InjectCase{"Clear", TBScrapCall::kClearCurrentScrap, memFullErr},
                      InjectCase{"GetCurrent", TBScrapCall::kGetCurrentScrap, internalScrapErr},
                      InjectCase{"Put", TBScrapCall::kPutScrapFlavor, memFullErr},
                      InjectCase{"Size", TBScrapCall::kGetScrapFlavorSize, internalScrapErr},
                      InjectCase{"Data", TBScrapCall::kGetScrapFlavorData, internalScrapErr},
                      InjectCase{"File", TBScrapCall::kWriteFlavorToFile, ioErr}),
    [](const ::testing::TestParamInfo<InjectCase>& i) { return std::string(i.param.name); });

TEST_F(ScrapTest, PersistentInjectionUntilCleared) {
  // A count of -1 makes the error repeat; injecting noErr for the same call ends it.
  TBInjectScrapError(TBScrapCall::kClearCurrentScrap, memFullErr, -1);
  EXPECT_EQ(ClearCurrentScrap(), memFullErr);
  EXPECT_EQ(ClearCurrentScrap(), memFullErr);
  TBInjectScrapError(TBScrapCall::kClearCurrentScrap, noErr);
  EXPECT_EQ(ClearCurrentScrap(), noErr);
}

TEST_F(ScrapTest, PictureFileHasTheHeader) {
  ScrapRef scrap = nullptr;
  ClearCurrentScrap();
  GetCurrentScrap(&scrap);
  std::vector<uint8_t> data = {0x00, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0xFF};
  ASSERT_EQ(PutScrapFlavor(scrap, 'PICT', 0, static_cast<Size>(data.size()), data.data()), noErr);
  std::string path = ::testing::TempDir() + "tb_scrap.pict";
  std::string error;
  ASSERT_EQ(TBWriteScrapFlavorToFile('PICT', path, true, &error), noErr) << error;
  std::vector<uint8_t> file = ReadAll(path);
  // With the header flag set, 512 zero bytes precede the data: 512 + 12 = 524 bytes.
  ASSERT_EQ(file.size(), 512 + data.size());
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 512), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 512, file.end()), data);
  // Writing the same path without the header must leave exactly the 12 data bytes, so the longer
  // old file has to be replaced, not overwritten in place.
  ASSERT_EQ(TBWriteScrapFlavorToFile('PICT', path, false, &error), noErr);
  EXPECT_EQ(ReadAll(path), data);

  EXPECT_EQ(TBWriteScrapFlavorToFile('TEXT', path, false, &error), scrapFlavorNotFoundErr);
  EXPECT_NE(error.find("'TEXT'"), std::string::npos) << error;
  EXPECT_EQ(ReadAll(path), data) << "the file is untouched";
  // The folder does not exist, so the flavour is found but the file cannot be created, and the
  // message has to name the path.
  EXPECT_NE(TBWriteScrapFlavorToFile('PICT', "/nonexistent/folder/x.pict", true, &error), noErr);
  EXPECT_NE(error.find("/nonexistent/folder/x.pict"), std::string::npos) << error;
}

}  // namespace
}  // namespace tbtest
