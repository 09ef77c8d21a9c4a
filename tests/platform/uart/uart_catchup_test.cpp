// What the host's catch-up asks of a backend that the host watches through
// fds (a pty, a device, a socket): nothing while nothing can have happened.
// The peer here gives a pipe as its fd, and every call the UART makes of
// it is counted.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/cpu/cpu.h"
#include "uart_fixture.h"

namespace lirvax {
namespace {

struct Calls {
  int reads = 0;
  int writes = 0;
  int modemPolls = 0;
  int largestWrite = 0;
};
Calls g_calls;
LineBackend g_peerOps;  // the peer's own functions

int CountedRead(void* context, LineInput* out, int max) {
  ++g_calls.reads;
  return g_peerOps.read(context, out, max);
}
int CountedWrite(void* context, const uint8_t* data, int count) {
  ++g_calls.writes;
  g_calls.largestWrite = std::max(g_calls.largestWrite, count);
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

// A clock whose sleeps all end lateNs after their deadline, as on a busy
// machine; time moves only there.
struct LateClock {
  uint64_t now = 0;
  uint64_t lateNs = 0;
  void (*afterSleep)() = nullptr;
};
LateClock g_late;
uint64_t LateNow() {
  return g_late.now;
}
void LateLocalTime(DateTime* out) {
  *out = DateTime{};
}
int LateSleep(uint64_t deadlineNs, pollfd* fds, int count) {
  int ready = poll(fds, static_cast<nfds_t>(count), 0);
  if (ready != 0) return ready;
  if (deadlineNs != UINT64_MAX && deadlineNs > g_late.now) g_late.now = deadlineNs + g_late.lateNs;
  if (g_late.afterSleep) g_late.afterSleep();
  return 0;
}

// A transmit handler of the driver's shape with the modem signals in use:
// it feeds the holding register from its queue at every THR empty, and
// stops for good once a modem status interrupt reports CTS low.
struct CtsFeeder {
  size_t total = 0;
  size_t next = 0;
  bool stopped = false;
};
CtsFeeder g_ctsFeeder;
uint8_t FedByte(size_t i) {
  return static_cast<uint8_t>('A' + i % 26);
}
void CtsFeederIsr(Registers&) {
  for (;;) {
    uint8_t iir = IoIn(kCom1 + 2);
    if (iir & 1) break;
    if (iir == 0x02) {
      if (!g_ctsFeeder.stopped && g_ctsFeeder.next < g_ctsFeeder.total)
        IoOut(kCom1, FedByte(g_ctsFeeder.next++));
      else
        IoOut(kCom1 + 1, 0x0D);
    } else if (iir == 0x00) {
      if (!(IoIn(kCom1 + 6) & 0x10)) g_ctsFeeder.stopped = true;
    } else {
      (void)IoIn(kCom1 + 5);
      (void)IoIn(kCom1 + 0);
    }
  }
  IoOut(kPicCommandPort, kPicEoi);
}

// The wire the device sees: each byte begins when it was handed over or
// when the one before it ended, whichever is later.
std::vector<uint64_t> WireStarts(const LinePeer& p, uint64_t tc) {
  std::vector<uint64_t> starts;
  for (size_t i = 0; i < p.sentAtNs.size(); ++i)
    starts.push_back(i == 0 ? p.sentAtNs[0] : std::max(p.sentAtNs[i], starts.back() + tc));
  return starts;
}

// The device drops CTS as byte kDropAt begins to reach it.
constexpr size_t kDropAt = 150;
LinePeer* g_device = nullptr;
uint64_t g_tc = 0;
uint64_t g_dropNs = UINT64_MAX;
void DeviceDropsCtsWhenFull() {
  if (g_dropNs != UINT64_MAX || g_device->sent.size() <= kDropAt) return;
  uint64_t at = WireStarts(*g_device, g_tc)[kDropAt];
  if (at > g_late.now) return;
  g_dropNs = at;
  g_device->lines = kLineDsr | kLineDcd;
}

// However late the host wakes, and so however many frame ends it steps
// through at once, the line is never more than a FIFO ahead: a device that
// drops CTS gets at most 16 characters more, every one in its order.
TEST_F(WatchedPeerTest, ADeviceThatDropsCtsGetsAtMostAFifoMore) {
  for (uint64_t late : {uint64_t{0}, 3 * kMs, 30 * kMs}) {
    SCOPED_TRACE(late / kMs);
    peer.sent.clear();
    peer.sentAtNs.clear();
    peer.lines = kLineCts | kLineDsr | kLineDcd;
    g_late = LateClock{ClockNowNs(), late, DeviceDropsCtsWhenFull};
    ClockInstall(ClockOps{LateNow, LateLocalTime, LateSleep});
    g_device = &peer;
    SetLine(0x03, 2);  // 57600 8N1
    g_tc = FrameTimeNs(0x03, 2);
    g_dropNs = UINT64_MAX;
    g_ctsFeeder = CtsFeeder{400};
    SetVector(0x0C, CtsFeederIsr);
    IoOut(kPicMaskPort, 0xEF);
    Out(4, 0x0B);
    (void)In(6);  // the lines as they are, without deltas
    Out(1, 0x0F);
    const uint64_t start = ClockNowNs();
    while (ClockNowNs() - start < 3000 * kMs &&
           !(g_ctsFeeder.stopped && (In(5) & 0x40) && g_late.now > g_dropNs + 20 * kMs)) {
      HostPoll();
      DeviceDropsCtsWhenFull();
    }
    Out(1, 0x00);
    SetVector(0x0C, nullptr);
    ASSERT_NE(g_dropNs, UINT64_MAX) << "the device never filled: " << peer.sent.size() << " at "
                                    << (ClockNowNs() - start) / kMs;
    EXPECT_TRUE(g_ctsFeeder.stopped) << "the handler never saw CTS drop";
    for (size_t i = 0; i < peer.sent.size(); ++i)
      ASSERT_EQ(peer.sent[i], FedByte(i)) << "byte " << i << " out of order";
    std::vector<uint64_t> wire = WireStarts(peer, g_tc);
    size_t after = 0;
    for (uint64_t at : wire)
      if (at > g_dropNs) ++after;
    EXPECT_LE(after, 16u) << "characters that reached the device after it dropped CTS";
    EXPECT_LT(peer.sent.size(), g_ctsFeeder.total) << "the sending did not stop";
  }
}

// What one sending of count characters at 57600 through the feeder costs
// the backend, the host waking on time: every byte in order at the line's
// rate, and how it was written.
struct Sending {
  Calls calls;
  uint64_t spanNs = 0;  // from the first byte's start on the wire to the last's
};
Sending SendThroughTheFeeder(LinePeer& p, size_t count) {
  // A rest first: a line that ran dry at the end of the last sending keeps
  // its batches short for a second.
  g_late.now += 1100 * kMs;
  HostPoll();
  p.sent.clear();
  p.sentAtNs.clear();
  g_calls = Calls{};
  g_ctsFeeder = CtsFeeder{count};
  SetVector(0x0C, CtsFeederIsr);
  IoOut(kPicMaskPort, 0xEF);
  IoOut(kCom1 + 4, 0x0B);
  IoOut(kCom1 + 1, 0x0F);
  const uint64_t start = ClockNowNs();
  while (ClockNowNs() - start < 2000 * kMs && p.sent.size() < count) HostPoll();
  IoOut(kCom1 + 1, 0x00);
  SetVector(0x0C, nullptr);
  Sending result;
  result.calls = g_calls;
  EXPECT_EQ(p.sent.size(), count);
  for (size_t i = 0; i < p.sent.size(); ++i)
    if (p.sent[i] != FedByte(i)) {
      ADD_FAILURE() << "byte " << i << " out of order";
      break;
    }
  std::vector<uint64_t> wire = WireStarts(p, g_tc);
  if (!wire.empty()) result.spanNs = wire.back() - wire.front();
  return result;
}

// A line nobody stops (the program does not watch the device's signals)
// is handed bigger batches at the same rate; every attach bounds it again.
TEST_F(WatchedPeerTest, ALineNobodyStopsTakesBiggerBatchesUntilTheNextAttach) {
  g_late = LateClock{ClockNowNs(), 0, nullptr};
  ClockInstall(ClockOps{LateNow, LateLocalTime, LateSleep});
  SetLine(0x03, 2);  // 57600 8N1
  g_tc = FrameTimeNs(0x03, 2);
  const size_t count = 2000;
  // The line's own time for them, and a batch's delay at most (a byte
  // reaches the backend up to a batch after its frame started).
  const uint64_t lineNs = (count - 1) * g_tc + 10 * kMs;

  Sending bounded = SendThroughTheFeeder(peer, count);
  EXPECT_LE(bounded.calls.largestWrite, 15);
  EXPECT_LE(bounded.spanNs, lineNs) << "the line fell behind its rate";

  UartSetFlowControlled(kCom1, false);
  Sending free = SendThroughTheFeeder(peer, count);
  EXPECT_GT(free.calls.largestWrite, 30);
  EXPECT_LT(free.calls.writes * 2, bounded.calls.writes) << "not fewer writes";
  EXPECT_LE(free.spanNs, lineNs) << "the line fell behind its rate";

  UartDetach(kCom1);
  ASSERT_TRUE(UartAttach(kCom1));
  SetLine(0x03, 2);
  Sending again = SendThroughTheFeeder(peer, count);
  EXPECT_LE(again.calls.largestWrite, 15) << "the attach did not bound the line again";
}

}  // namespace
}  // namespace lirvax
