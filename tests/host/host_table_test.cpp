// The service table: implemented entries, per-index traps for the rest, call
// counting, scramble mode after each call, and the fixture's problem check.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <toolbox/MacMemory.h>
#include <toolbox/MemoryDebug.h>

#include "kymo_test_host.h"

namespace {

// Services this host implements; the rest of services.def is filled in by
// later groups, never silently.
const int kImplemented[] = {3, 630, 628, 629, 637, 172, 306, 307, 311, 312, 314,
                            318, 319, 320, 323, 324, 81, 82, 95, 181, 88};

template <typename R, typename... A>
R Call(kymo::Host& host, int index, A... args) {
  return reinterpret_cast<R (*)(A...)>(host.Table()->entry[index])(args...);
}

class HostTableTest : public kymotest::KymoTestHost {
 public:
  HostTableTest() { loadBundle = false; }
};

TEST_F(HostTableTest, TheServicesOfThisHostAreImplemented) {
  for (int index : kImplemented) EXPECT_TRUE(kymo::ServiceImplemented(index)) << "service " << index;
}

TEST_F(HostTableTest, EveryIndexOutsideTheListIsATrap) {
  std::set<int> listed(std::begin(sdk::kServiceIndices), std::end(sdk::kServiceIndices));
  for (int index = 0; index < kHostServiceCount; ++index)
    if (!listed.count(index)) {
      EXPECT_FALSE(kymo::ServiceImplemented(index)) << index;
    }
}

TEST_F(HostTableTest, ATrapReportsItsOwnIndexAndAnswersZero) {
  std::set<int> listed(std::begin(sdk::kServiceIndices), std::end(sdk::kServiceIndices));
  for (int index : {0, 1, 5, 400, kHostServiceCount - 1}) {
    ASSERT_FALSE(listed.count(index));
    SCOPED_TRACE(index);
    EXPECT_EQ(Call<int32_t>(host(), index, 11, 22), 0);
    EXPECT_EQ(host().TakeProblems(),
              std::vector<std::string>{"host service " + std::to_string(index) + " is not implemented"});
    EXPECT_EQ(host().CallCount(index), 1u);
  }
}

TEST_F(HostTableTest, TheFixtureFailsATestThatReachedATrap) {
  Call<int32_t>(host(), 5);
  EXPECT_NONFATAL_FAILURE(kymotest::ExpectNoHostProblems(*kymo::Host::Current()),
                          "host service 5 is not implemented");
  EXPECT_TRUE(host().Problems().empty());
}

TEST_F(HostTableTest, CallsAreCountedPerService) {
  Call<int32_t>(host(), 172, sdk::kValueShowOnFirstActivate);
  Call<int32_t>(host(), 172, sdk::kValueShowOnFirstActivate);
  Handle h = Call<Handle>(host(), 306, 8);
  Call<void>(host(), 318, h);
  EXPECT_EQ(host().CallCount(172), 2u);
  EXPECT_EQ(host().CallCount(306), 1u);
  EXPECT_EQ(host().CallCount(318), 1u);
  EXPECT_EQ(host().CallCount(307), 0u);
  host().ResetCallCounts();
  EXPECT_EQ(host().CallCount(172), 0u);
}

TEST_F(HostTableTest, ScrambleModeMovesUnlockedHandlesAfterEveryCall) {
  host().SetScramble(true);
  Handle moving = Call<Handle>(host(), 306, 16);
  Handle locked = Call<Handle>(host(), 306, 16);
  std::memcpy(*moving, "0123456789abcdef", 16);
  Call<void>(host(), 311, locked);
  Ptr movingBlock = *moving;
  Ptr lockedBlock = *locked;
  Call<int32_t>(host(), 319, moving);
  EXPECT_NE(*moving, movingBlock);
  EXPECT_EQ(*locked, lockedBlock);
  EXPECT_EQ(std::string(*moving, 16), "0123456789abcdef");
  host().SetScramble(false);
  movingBlock = *moving;
  Call<int32_t>(host(), 319, moving);
  EXPECT_EQ(*moving, movingBlock);
  Call<void>(host(), 318, moving);
  Call<void>(host(), 318, locked);
}

// Keeps a dereferenced handle across a real service called through the table, with
// scramble mode on, and reads through it afterwards: the mistake the mode exposes.
[[maybe_unused]] char ReadAfterAService(kymo::Host& host, Handle h) {
  volatile char* stale = *h;
  Call<int32_t>(host, 319, h);  // HostGetHandleSize
  return stale[0];
}

TEST_F(HostTableTest, PointerKeptAcrossAServiceIsCaught) {
  host().SetScramble(true);
  Handle h = Call<Handle>(host(), 306, 16);
  ASSERT_NE(h, nullptr);
  std::memcpy(*h, "0123456789abcdef", 16);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_DEATH(ReadAfterAService(host(), h), "heap-use-after-free");
#else
  const Ptr before = *h;
  EXPECT_EQ(Call<int32_t>(host(), 319, h), 16);
  EXPECT_NE(*h, before) << "the block moved: a pointer kept across the call is stale";
#endif
  EXPECT_EQ(std::string(*h, 16), "0123456789abcdef");
  host().SetScramble(false);
  Call<void>(host(), 318, h);
}

}  // namespace

namespace {

// Text for a terminal: controls of both sets and bytes that are not UTF-8 shown as
// \xNN; letters of any script left as they are.
TEST(ForTerminal, ShowsControlsAndStrayBytes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"I \xC3\xA9 \xC2\xB5V \xE2\x80\xA6 \xF0\x9F\x98\x80", "I \xC3\xA9 \xC2\xB5V \xE2\x80\xA6 \xF0\x9F\x98\x80"},
      {"a\x1B[2Jb\n", "a\\x1B[2Jb\\x0A"},
      {"I\xC2\x9B" "2J", "I\\xC2\\x9B2J"},   // the one-character escape of C1
      {"I\x9B" "2J", "I\\x9B2J"},           // a stray byte
      {"\xC3", "\\xC3"},                    // a sequence cut short
      {"\xC0\xAF \xED\xA0\x80", "\\xC0\\xAF \\xED\\xA0\\x80"},  // overlong, surrogate
      {"\x7F", "\\x7F"},
  };
  for (const auto& c : cases) EXPECT_EQ(kymo::ForTerminal(c.in), c.out) << c.in;
}

}  // namespace
