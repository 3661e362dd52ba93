// Playback on the virtual clock: the step per tick, one step per tick at
// most, the end of the selection with and without wrapping, starting at the
// last sample, speed 0, steps that cannot be played, and hidden windows.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <toolbox/Quickdraw.h>
#include <toolbox/Windows.h>

#include "analysis/playback.h"
#include "command_fixture.h"
#include "commands/commands.h"
#include "display/display.h"
#include "services/data_document.h"
#include "shell/idle.h"
#include "window/sync_controls.h"

namespace cmdtest {
namespace {

// Plays a selection by issuing commands to a shown window and advancing a virtual clock, then
// reads the result from the window's local data. Playable builds the state playback needs, Play
// issues the playing command, and Idle().Advance lets the ticks pass in which steps are taken. The
// step is fractional and adds up in playPosition, while currentIndex holds its whole part. A spy
// put in the host's service table records icon ids, which is how the tests see the play button.
// Tests that loop over cases close the window and detach the recording after each row.
constexpr int kDrawIcon = 37;
// Calls to this service are counted, not intercepted; one more call is the sign that the button
// was drawn dimmed.
constexpr int kSetDimColor = 68;

// The icons the extension draws, seen through the host's table.
std::vector<int32_t> gIcons;
// A table entry is a plain function pointer with no context argument, so the spy has to find the
// real service through a global.
HostService gRealDrawIcon = nullptr;
void SpyDrawIcon(int32_t iconId, int32_t left, int32_t top, int32_t width, int32_t height, int32_t transform,
                 uint32_t colour, uint32_t selected) {
  gIcons.push_back(iconId);
  // Forwards with the full argument list, so drawing still happens and only the id is noted on the
  // way.
  reinterpret_cast<void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t)>(
      gRealDrawIcon)(iconId, left, top, width, height, transform, colour, selected);
}

class PlaybackTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    gIcons.clear();
    // The real entry must be saved before the spy replaces it, or the spy would forward to itself.
    gRealDrawIcon = host().Table()->entry[kDrawIcon];
    host().Table()->entry[kDrawIcon] = reinterpret_cast<HostService>(&SpyDrawIcon);
  }
  void TearDown() override {
    // Put back while the host still exists, before the base class tears down.
    host().Table()->entry[kDrawIcon] = gRealDrawIcon;
    CommandTest::TearDown();
  }

  // A shown window over `count` samples at the interval, data read, at the speed.
  LocalDataHandle Playable(double interval, int32_t count, int16_t speed) {
    // The 50 extra samples keep the end of the selection apart from the end of the recording.
    AttachRecording(interval, count + 50);
    Select(0, count);
    LocalDataHandle w = Open();
    Show(w);
    ReadData(w);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ((*w)->dataStatus, kDataValid);
    EXPECT_EQ((*w)->sampleCount, count);
    IssueValue(kCommandSetPlaybackSpeed, kSpeedSubCode, speed);
    return w;
  }
  void Play(bool on) { IssueFlag(kCommandSetPlaying, 0, on); }
  void MoveTo(LocalDataHandle w, int16_t index) {
    // As the scroll bar moves it: at once, in the window.
    SetPortWindowPort((*w)->window);
    SetCurrentSample(PortBounds(w), index, 1, true, true, w);
  }

  // The host's idle time (made once the host is).
  kymo::IdleDriver& Idle() {
    // One driver serves the whole test, so successive Advance calls continue on the same clock.
    if (!idle_) idle_ = std::make_unique<kymo::IdleDriver>(host());
    return *idle_;
  }

 private:
  std::unique_ptr<kymo::IdleDriver> idle_;
};

// One row of the speed table. Positive speeds multiply real time and negative ones divide it: -10
// is a tenth of real time.
struct StepCase {
  int16_t speed;
  double interval;
  int32_t perTick;
  int16_t newSpeed;      // set after 4 ticks
  int32_t afterChange;   // the current sample one tick later
};

TEST_F(PlaybackTest, EachTickAdvancesBySpeedOverTheRealTimeRate) {
  // A tick is 1/60 s, so an interval of 1/600 s gives 10 samples a tick at speed 1. In the first
  // row four ticks reach 40, and one tick at speed 2 adds 20, giving 60. In the second, 4 ticks of
  // 1 and one of 2 give 6.
  const StepCase cases[] = {
      {1, 1.0 / 600, 10, 2, 60},
      {-10, 1.0 / 600, 1, -5, 6},
      {2, 1.0 / 60, 2, 4, 12},
      {10, 1.0 / 600, 100, 20, 600},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed) + " at " + std::to_string(c.interval) + " s");
    LocalDataHandle w = Playable(c.interval, 2000, c.speed);
    Play(true);
    ASSERT_TRUE((*w)->playing);
    // Compared with a tolerance because 1/600 has no exact binary value.
    EXPECT_NEAR((*w)->playbackStep, c.perTick, 1e-9);
    Idle().Advance(1);
    EXPECT_EQ((*w)->currentIndex, c.perTick);
    Idle().Advance(3);
    EXPECT_EQ((*w)->currentIndex, 4 * c.perTick);
    // A speed change while playing takes effect at the next step.
    IssueValue(kCommandSetPlaybackSpeed, kSpeedSubCode, c.newSpeed);
    Idle().Advance(1);
    EXPECT_EQ((*w)->currentIndex, c.afterChange);
    Close(w);
    kymo::DetachRecording(host());
  }
}

// Idle events can come more often than ticks. The step is tied to nextPlaybackTick, so further
// idles within the same tick must leave both the position and the next due tick untouched.
TEST_F(PlaybackTest, TwoIdlesInOneTickStepOnce) {
  LocalDataHandle w = Playable(1.0 / 600, 2000, 1);
  Play(true);
  Idle().Advance(1);
  const double position = (*w)->playPosition;
  const uint32_t next = (*w)->nextPlaybackTick;
  Idle().SendIdle();
  Idle().SendIdle();
  EXPECT_EQ((*w)->playPosition, position);
  EXPECT_EQ((*w)->nextPlaybackTick, next);
  EXPECT_EQ((*w)->currentIndex, 10);
}

TEST_F(PlaybackTest, PassingTheEndStopsAndGoesBackToTheFirstSample) {
  LocalDataHandle w = Playable(1.0 / 600, 100, 3);  // 30 samples a tick
  Play(true);
  // Three ticks reach 30, 60 and 90; the fourth would be 120, past the 100 samples.
  Idle().Advance(3);
  EXPECT_EQ((*w)->currentIndex, 90);
  EXPECT_TRUE((*w)->playing);
  // Forgets the icon drawn at the start, so the comparison below sees only what the final tick
  // draws.
  gIcons.clear();
  Idle().Advance(1);
  EXPECT_FALSE((*w)->playing);
  EXPECT_EQ((*w)->currentIndex, 0);
  EXPECT_EQ((*w)->playPosition, 0.0);
  EXPECT_EQ(gIcons, std::vector<int32_t>{2900}) << "the button shows play again";
  Idle().Advance(2);
  EXPECT_EQ((*w)->currentIndex, 0);
}

struct WrapCase {
  const char* name;
  int16_t speed;       // at 1/600 s
  double startAt;      // playPosition after the start
  std::vector<int32_t> indices;  // current sample after each tick
};

TEST_F(PlaybackTest, WithLoopPlaybackThePositionWrapsAsOftenAsItMust) {
  // With 100 samples, 90.4 + 10 = 100.4 wraps to 0.4. Speed 25 steps 250: 0.3 becomes 250.3, which
  // wraps to 50.3, then 300.3 wraps to 0.3. Speed 101 steps 1010: 3.2 becomes 1013.2, which wraps
  // to 13.2. The larger steps need several rounds taken off in one tick.
  const WrapCase cases[] = {
      {"sampleCount + 0.4 continues at 0.4", 1, 90.4, {0, 10, 20}},
      {"a step of 2.5 selections", 25, 0.3, {50, 0, 50}},
      {"a step of 10.1 selections", 101, 3.2, {13, 23, 33}},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    LocalDataHandle w = Playable(1.0 / 600, 100, c.speed);
    IssueFlag(kCommandSetDisplayOption, kItemLoopPlayback, true);
    // Starting takes the position from the whole current sample, so a fractional start can only be
    // written in after this.
    Play(true);
    (*w)->playPosition = c.startAt;
    for (size_t i = 0; i < c.indices.size(); ++i) {
      Idle().Advance(1);
      EXPECT_EQ((*w)->currentIndex, c.indices[i]) << "tick " << i + 1;
      EXPECT_TRUE((*w)->playing);
      EXPECT_LT((*w)->playPosition, 100.0);
    }
    // These steps are whole numbers of samples, so the fraction survives unless a wrap restarts at
    // 0 instead of carrying the excess over.
    EXPECT_NEAR((*w)->playPosition - std::floor((*w)->playPosition),
                c.startAt - std::floor(c.startAt), 1e-6) << "the fraction is kept";
    Close(w);
    kymo::DetachRecording(host());
  }
}

// The end is at sampleCount, not at the last index: 99 + 0.5 = 99.5 still plays, and 100.0 ends.
TEST_F(PlaybackTest, StartingAtTheLastSampleEndsAfterOneWholeSample) {
  LocalDataHandle w = Playable(1.0 / 600, 100, -20);  // half a sample a tick
  MoveTo(w, 99);
  ASSERT_EQ((*w)->currentIndex, 99);
  Play(true);
  EXPECT_EQ((*w)->playPosition, 99.0);
  Idle().Advance(1);
  EXPECT_TRUE((*w)->playing) << "99.5 is still inside";
  EXPECT_EQ((*w)->currentIndex, 99);
  Idle().Advance(1);
  EXPECT_FALSE((*w)->playing);
  EXPECT_EQ((*w)->currentIndex, 0);
}

TEST_F(PlaybackTest, PlaybackResumesFromTheCurrentSample) {
  LocalDataHandle w = Playable(1.0 / 600, 2000, 1);
  Play(true);
  Idle().Advance(2);
  Play(false);
  EXPECT_FALSE((*w)->playing);
  // Ticks spent stopped must not be made up later. Were these five counted, the last check would
  // find 80 instead of 30.
  Idle().Advance(5);
  EXPECT_EQ((*w)->currentIndex, 20);
  Play(true);
  Idle().Advance(1);
  EXPECT_EQ((*w)->currentIndex, 30);
}

// A step of exactly 0 is playable as long as the interval is good: the window stays in the playing
// state and the index stays put.
TEST_F(PlaybackTest, SpeedZeroPlaysWithoutMoving) {
  LocalDataHandle w = Playable(1.0 / 600, 200, 0);
  MoveTo(w, 17);
  Play(true);
  EXPECT_TRUE((*w)->playing);
  EXPECT_EQ((*w)->playbackStep, 0.0);
  Idle().Advance(10);
  EXPECT_TRUE((*w)->playing);
  EXPECT_EQ((*w)->currentIndex, 17);
}

TEST_F(PlaybackTest, ThePlayButtonShowsTheState) {
  LocalDataHandle w = Playable(1.0 / 600, 200, 1);
  const uint32_t dims = host().CallCount(kSetDimColor);
  Play(true);
  // The list was last cleared in SetUp, so this also shows that opening, showing and reading drew
  // no icon.
  EXPECT_EQ(gIcons, std::vector<int32_t>{2902});
  Play(false);
  EXPECT_EQ(gIcons, (std::vector<int32_t>{2902, 2900}));
  EXPECT_EQ(host().CallCount(kSetDimColor), dims) << "enabled while the data are valid";

  // Without valid data playback does not start and the button is dimmed.
  IssueValue(kCommandAssignLeadChannel, 1, 3);
  ASSERT_EQ((*w)->dataStatus, kDataStale);
  gIcons.clear();
  Play(true);
  EXPECT_FALSE((*w)->playing);
  EXPECT_EQ(gIcons, std::vector<int32_t>{2900});
  EXPECT_EQ(host().CallCount(kSetDimColor), dims + 1);
}

struct UnplayableCase {
  const char* name;
  double interval;
  int16_t speed;
};

TEST_F(PlaybackTest, AStepThatCannotBePlayedNeitherStartsNorContinues) {
  // Each interval turns the step into something that is not a positive finite number or a plain 0.
  // At 1e-310 s, speed 1000 would need about 1.7e311 samples a tick, beyond the range of a double.
  const UnplayableCase cases[] = {
      {"zero interval, speed 1", 0.0, 1},
      {"zero interval, speed 0 (0/0)", 0.0, 0},
      {"zero interval, slower than real time", 0.0, -10},
      {"negative interval", -0.001, 1},
      {"infinite interval", INFINITY, 1},
      {"interval not a number", NAN, 1},
      {"an interval so small the step overflows", 1e-310, 1000},
  };
  for (const UnplayableCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened with a good interval so that the data are valid; the bad one is written in
    // afterwards, leaving the step as the only ground for refusal.
    LocalDataHandle w = Playable(1.0 / 600, 200, c.speed);
    const uint32_t dims = host().CallCount(kSetDimColor);
    (*w)->blockInfo.sampleInterval = c.interval;

    // Starting: refused, the button dimmed, nothing said.
    gIcons.clear();
    Play(true);
    EXPECT_FALSE((*w)->playing);
    EXPECT_EQ(gIcons, std::vector<int32_t>{2900});
    EXPECT_EQ(host().CallCount(kSetDimColor), dims + 1);

    // Continuing: playing at a good interval, then the step goes bad.
    (*w)->blockInfo.sampleInterval = 1.0 / 600;
    Play(true);
    ASSERT_TRUE((*w)->playing);
    Idle().Advance(1);
    (*w)->blockInfo.sampleInterval = c.interval;
    IssueValue(kCommandSetPlaybackSpeed, kSpeedSubCode, c.speed);
    // Taken after the tick at the good interval and before those at the bad one, so any later
    // movement would show.
    const int32_t index = (*w)->currentIndex;
    Idle().Advance(3);
    EXPECT_FALSE((*w)->playing);
    EXPECT_EQ((*w)->currentIndex, index);
    EXPECT_TRUE(host().Alerts().empty());
    EXPECT_TRUE(host().Notes().empty());
    Close(w);
    kymo::DetachRecording(host());
  }
}

TEST_F(PlaybackTest, AHugeFiniteStepWrapsWithoutLooping) {
  LocalDataHandle w = Playable(1.0 / 600, 200, 1000);
  IssueFlag(kCommandSetDisplayOption, kItemLoopPlayback, true);
  (*w)->blockInfo.sampleInterval = 1e-300;  // 1.7e301 samples a tick
  IssueValue(kCommandSetPlaybackSpeed, kSpeedSubCode, 1000);
  Play(true);
  ASSERT_TRUE((*w)->playing);
  // Taking off 200 at a time would not change a double of this size, so a wrap done by repeated
  // subtraction would not end. Only the range is checked, since the exact remainder carries no
  // meaning here.
  Idle().Advance(2);
  EXPECT_TRUE((*w)->playing);
  EXPECT_GE((*w)->playPosition, 0.0);
  EXPECT_LT((*w)->playPosition, 200.0);
}

// Ticks missed while hidden are made up in one step: from 10, the three hidden ticks and the one
// after showing add 4 x 10, giving 50.
TEST_F(PlaybackTest, AHiddenWindowDoesNotStepAndCountsTheHiddenTicksAfterwards) {
  LocalDataHandle w = Playable(1.0 / 600, 2000, 1);
  Play(true);
  Idle().Advance(1);
  EXPECT_EQ((*w)->currentIndex, 10);
  IssueFlag(kCommandShowHideWindow, 0, false);
  Idle().Advance(3);
  EXPECT_EQ((*w)->currentIndex, 10);
  EXPECT_TRUE((*w)->playing);
  IssueFlag(kCommandShowHideWindow, 0, true);
  Idle().Advance(1);
  EXPECT_EQ((*w)->currentIndex, 50);
}

TEST_F(PlaybackTest, InvalidatedDataStopPlaybackAtTheFirstSample) {
  LocalDataHandle w = Playable(1.0 / 600, 2000, 1);
  Play(true);
  Idle().Advance(2);
  // Changing the offset setting invalidates the data, and playback stops within the command
  // itself, before another tick passes.
  IssueFlag(kCommandSetDisplayOption, kItemRemoveOffset, false);
  EXPECT_FALSE((*w)->playing);
  EXPECT_EQ((*w)->currentIndex, 0);
  Idle().Advance(2);
  EXPECT_EQ((*w)->currentIndex, 0);
}

}  // namespace
}  // namespace cmdtest
