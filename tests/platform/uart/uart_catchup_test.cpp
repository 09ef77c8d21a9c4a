// What the host's catch-up asks of a backend that the host watches through
// fds (a pty, a device, a socket): nothing while nothing can have happened.
// The peer here gives a pipe as its fd, and every call the UART makes of
// it is counted.
#include <unistd.h>

#include "uart_fixture.h"

namespace lirvax {
namespace {

struct Calls {
  int reads = 0;
  int writes = 0;
  int modemPolls = 0;
};
Calls g_calls;
LineBackend g_peerOps;  // the peer's own functions

int CountedRead(void* context, LineInput* out, int max) {
  ++g_calls.reads;
  return g_peerOps.read(context, out, max);
}
int CountedWrite(void* context, const uint8_t* data, int count) {
  ++g_calls.writes;
  return g_peerOps.write(context, data, count);
}
LineModemState CountedModemState(void* context) {
  ++g_calls.modemPolls;
  return g_peerOps.modemState(context);
}

class WatchedPeerTest : public UartTest {
 protected:
  void SetUp() override {
    UartTest::SetUp();
    ASSERT_EQ(pipe(fds_), 0);
    peer.pollFd = fds_[0];
    LineBackend* backend = CreatePeerBackend(&peer);
    g_peerOps = *backend;
    backend->read = CountedRead;
    backend->write = CountedWrite;
    backend->modemState = CountedModemState;
    UartSetBackend(1, backend);  // attached again, on the counted record
    SetLine(0x03, 12);
    // The first catch-up looks at the fds and reads once, to learn what is
    // there; what follows is counted.
    Advance(2 * kMs);
    g_calls = Calls{};
  }
  void TearDown() override {
    peer.pollFd = -1;
    close(fds_[0]);
    close(fds_[1]);
    UartTest::TearDown();
  }
  // Makes the peer's fd readable, as input arriving does.
  void MakeReadable() { ASSERT_EQ(write(fds_[1], "x", 1), 1); }
  int fds_[2] = {-1, -1};
};

TEST_F(WatchedPeerTest, QuietLineCostsNoCallsAndInputIsReadWhenTheFdSaysSo) {
  for (int i = 0; i < 1000; ++i) CatchUp();  // a busy program's Sti, all at one moment
  EXPECT_EQ(g_calls.reads, 0);
  EXPECT_EQ(g_calls.writes, 0);
  EXPECT_EQ(g_calls.modemPolls, 0);

  // Input that the fd does not announce yet is not looked for.
  peer.Send("ab");
  CatchUp();
  EXPECT_EQ(g_calls.reads, 0);
  EXPECT_EQ(In(5) & 1, 0);
  // Once it does, the idle sleep wakes at once and the catch-up reads it.
  MakeReadable();
  uint64_t before = ClockNowNs();
  HostPoll();
  HostPoll();
  EXPECT_EQ(ClockNowNs(), before) << "woken by the fd, not by a deadline";
  EXPECT_EQ(g_calls.reads, 1);
  EXPECT_EQ(In(0), 'a');
  Advance(FrameTimeNs(0x03, 12));
  EXPECT_EQ(In(0), 'b') << "the pacing of one character per frame is kept";
}

TEST_F(WatchedPeerTest, ModemLinesAreAskedAtABoundedRateAndTheirChangeStillSetsTheDelta) {
  peer.lines = kLineDsr | kLineDcd;  // CTS drops
  for (int i = 0; i < 1000; ++i) CatchUp();
  EXPECT_EQ(g_calls.modemPolls, 0) << "not at every catch-up";
  Advance(kMs);
  EXPECT_EQ(g_calls.modemPolls, 1);
  uint8_t msr = In(6);
  EXPECT_EQ(msr & 0x11, 0x01) << "CTS low, with its delta bit";
  for (int i = 0; i < 1000; ++i) (void)In(6);  // a loop that watches the lines
  EXPECT_EQ(g_calls.modemPolls, 1) << "MSR reads ask at the same bounded rate";

  // A pulse between two polls still sets the delta bit.
  peer.pulses = kLineDsr;
  Advance(kMs);
  EXPECT_EQ(In(6) & 0x02, 0x02);

  // While the host sleeps the lines are still asked, every 10 ms.
  g_calls = Calls{};
  uint64_t before = ClockNowNs();
  HostPoll();
  HostPoll();
  EXPECT_LE(ClockNowNs() - before, 10 * kMs);
  EXPECT_GE(g_calls.modemPolls, 1);
}

TEST_F(WatchedPeerTest, HeldBatchIsOfferedAgainOnlyWhenItCanGo) {
  peer.acceptLimit = 0;
  Out(0, 'h');
  EXPECT_EQ(g_calls.writes, 0) << "a watched line's bytes wait for a batch";
  EXPECT_EQ(In(5) & 0x40, 0) << "and TEMT with them";
  Advance(3 * kMs);  // a batch old: offered, and the other side takes nothing
  EXPECT_EQ(g_calls.writes, 1);
  for (int i = 0; i < 1000; ++i) CatchUp();
  EXPECT_EQ(g_calls.writes, 1) << "no retry before the held-retry time or room";
  peer.acceptLimit = -1;
  Advance(10 * kMs);
  EXPECT_EQ(g_calls.writes, 2);
  ASSERT_EQ(peer.sent.size(), 1u);
  EXPECT_EQ(peer.sent[0], 'h');
  EXPECT_EQ(In(5) & 0x60, 0x60);
}

}  // namespace
}  // namespace lirvax
