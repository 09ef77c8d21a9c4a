// The idle path of the 8250 model: what it gives the host's idle sleep (the
// next deadline and the fds to wait on), so that an open port costs nothing
// while the line is quiet and the sleep still wakes at every frame end.
#include "uart_fixture.h"

namespace lirvax {
namespace {

// Two polls: the first may find the activity of the step before; the second
// sleeps if, and only if, nothing happened since. Returns how far the manual
// clock moved, which is how long the host slept.
uint64_t SleptOverTwoPolls() {
  uint64_t before = ClockNowNs();
  HostPoll();
  HostPoll();
  return ClockNowNs() - before;
}

TEST_F(UartTest, IdleOpenPortLetsTheHostSleep) {
  Out(4, 0x0B);
  Out(1, 0x0D);
  EXPECT_GE(SleptOverTwoPolls(), 10 * kMs) << "nothing pending: the host's own slice";
}

TEST_F(UartTest, SleepWakesAtTheFrameEndWhileSending) {
  const uint64_t tc = FrameTimeNs(0x03, 12);
  Out(0, 'a');
  uint64_t start = ClockNowNs();
  HostPoll();
  HostPoll();
  EXPECT_EQ(ClockNowNs() - start, tc) << "woken exactly at the end of the frame";
  EXPECT_EQ(In(5) & 0x60, 0x60);
}

TEST_F(UartTest, HeldCharacterDoesNotKeepTheHostBusy) {
  peer.acceptLimit = 0;  // the other side takes nothing (a pty no one reads)
  Out(0, 'h');
  EXPECT_GE(SleptOverTwoPolls(), 10 * kMs) << "retries at the held-retry pace, asleep between";
  EXPECT_TRUE(peer.sent.empty());
  peer.acceptLimit = -1;
  HostPoll();
  EXPECT_EQ(peer.sent.size(), 1u);
}

}  // namespace
}  // namespace lirvax
