// The tick count and the manual clock.
#include "platform/host/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace lirvax {
namespace {

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override { ClockInstall(RealClock()); }
};

DateTime At(int h, int m, int s, int hundredths) {
  return DateTime{1995, 3, 6, 1, h, m, s, hundredths};
}

TEST_F(ClockTest, TickCountFollowsTheTimeOfDay) {
  struct Case {
    DateTime time;
    uint32_t ticks;
  };
  const Case cases[] = {
      {At(0, 0, 0, 0), 0},
      {At(0, 0, 1, 0), 18},  // 18.2 a second, rounded down
      {At(0, 0, 10, 0), 182},
      {At(1, 0, 0, 0), 65543},  // 0x1800B0 / 24
      {At(12, 0, 0, 0), 0x1800B0 / 2},
      {At(23, 59, 59, 99), 0x1800AF},  // the last tick of the day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time.hour << ":" << c.time.minute << ":" << c.time.second);
    ManualClockInstall(c.time);
    EXPECT_EQ(ClockTickCount(), c.ticks);
  }
}

// A clock installed finds nothing of the one before: the manual clock's
// time, the tick count's anchor and a pending tick read start afresh.
TEST_F(ClockTest, InstallingAClockStartsAfresh) {
  ManualClockInstall(At(10, 0, 0, 0));
  (void)ClockTickCount();
  ManualClockAdvanceNs(5'000'000'000u);
  ManualClockInstall(At(12, 0, 0, 0));
  EXPECT_EQ(ClockNowNs(), 0u);
  EXPECT_FALSE(ClockTakeTickRead()) << "the last clock's tick read is still pending";
  EXPECT_EQ(ClockTickCount(), 0x1800B0u / 2) << "the tick count kept the last clock's anchor";
  EXPECT_EQ(ClockLocalTime().hour, 12);
}

TEST_F(ClockTest, MidnightWrapsTicksAndAdvancesTheDate) {
  ManualClockInstall(DateTime{1996, 2, 28, 3, 23, 59, 59, 99});
  EXPECT_EQ(ClockTickCount(), 0x1800AFu);
  ManualClockAdvanceNs(200'000'000);  // 0.2 s later: 00:00:00.19 on the 29th (leap year)
  EXPECT_EQ(ClockTickCount(), 3u);    // 190 ms
  DateTime t = ClockLocalTime();
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.dayOfWeek, 4);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.hundredths, 19);
  ManualClockAdvanceNs(2ull * 86'400'000'000'000ull);
  t = ClockLocalTime();
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 2);
  EXPECT_EQ(t.dayOfWeek, 6);
}

TEST_F(ClockTest, TicksCountTimeThatPassedNotStepsOfTheWallClock) {
  struct Case {
    const char* what;
    DateTime wall;  // the local time set one second after the first reading
  };
  const Case cases[] = {
      {"an hour back (daylight saving time ends)", At(2, 0, 0, 0)},
      {"an hour forward", At(4, 0, 0, 0)},
      {"back across midnight", At(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    ManualClockInstall(At(2, 59, 59, 0));
    const uint32_t start = ClockTickCount();
    ManualClockAdvanceNs(500'000'000);
    ManualClockStepLocal(c.wall);
    ManualClockAdvanceNs(500'000'000);
    EXPECT_EQ(ClockLocalTime().hour, c.wall.hour) << c.what;
    // One second is 18.2 ticks, whatever the wall clock did meanwhile.
    const uint32_t passed = ClockTickCount() - start;
    EXPECT_GE(passed, 18u) << c.what;
    EXPECT_LE(passed, 19u) << c.what;
  }
}

TEST_F(ClockTest, ManualSetMovesMonotonicTimeOnlyForward) {
  ManualClockInstall(At(10, 0, 0, 0));
  EXPECT_EQ(ClockNowNs(), 0u);
  ManualClockSet(At(10, 0, 1, 50));
  EXPECT_EQ(ClockNowNs(), 1'500'000'000u);
  ManualClockSet(At(9, 0, 0, 0));  // earlier: the time of day changes, monotonic time does not
  EXPECT_EQ(ClockNowNs(), 1'500'000'000u);
  EXPECT_EQ(ClockLocalTime().hour, 9);
}

TEST_F(ClockTest, ManualSleepJumpsToTheDeadlineUnlessAnFdIsReady) {
  ManualClockInstall(At(10, 0, 0, 0));
  EXPECT_EQ(ClockSleepUntil(7'000'000, nullptr, 0), 0);
  EXPECT_EQ(ClockNowNs(), 7'000'000u);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  pollfd p{fds[0], POLLIN, 0};
  EXPECT_EQ(ClockSleepUntil(20'000'000, &p, 1), 1);
  EXPECT_EQ(ClockNowNs(), 7'000'000u);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(ClockTest, RealClockSleepsUntilTheDeadline) {
  uint64_t start = ClockNowNs();
  ClockSleepUntil(start + 2'000'000, nullptr, 0);
  EXPECT_GE(ClockNowNs(), start + 2'000'000);
}

}  // namespace
}  // namespace lirvax
