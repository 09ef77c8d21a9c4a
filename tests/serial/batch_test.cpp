// Sending in batches: over a line the host watches through fds, the host
// sleeps across several frame ends while the transmit ring feeds the line
// and steps through them afterwards, writing their bytes at once. What is
// on the wire must not change: every byte, in order, none before its frame
// starts, and a CTS drop stops the line as it does without batches.
#include <unistd.h>

#include <set>

#include "platform/uart/uart_framing.h"
#include "serial/driver_service.h"
#include "serial_fixture.h"

namespace lirvax {
namespace {

constexpr uint16_t k115200 = 0x0183;

class BatchTest : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    ASSERT_EQ(pipe(fds_), 0);  // never readable: a quiet line the host watches
  }
  void TearDown() override {
    peer1.pollFd = -1;
    SerialTest::TearDown();
    close(fds_[0]);
    close(fds_[1]);
  }
  void Watch(bool on) { peer1.pollFd = on ? fds_[0] : -1; }

  // 200 bytes of every value, in an order that shows a swap or a loss.
  static std::string Data() {
    std::string data;
    for (int i = 0; i < 200; ++i) data.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    return data;
  }
  // Writes of the peer: how many distinct hand-over times the bytes had.
  size_t Writes() const {
    return std::set<uint64_t>(peer1.sentAtNs.begin(), peer1.sentAtNs.end()).size();
  }

  size_t SendAcrossACtsDrop(const std::string& data);
  int fds_[2] = {-1, -1};
};

TEST_F(BatchTest, BatchesKeepEveryByteInOrderAndNoneAheadOfItsFrame) {
  Watch(true);
  ASSERT_EQ(Open(0, 256, 256, k115200), kStatusDone);
  const uint64_t tc = FrameTimeNs(0x03, 1);
  const std::string data = Data();
  const uint64_t t0 = ClockNowNs();
  ASSERT_EQ(WriteText(0, data), kStatusDone);
  ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() >= data.size(); }));
  EXPECT_EQ(Sent(peer1), data);
  EXPECT_LT(Writes(), data.size() / 4) << "the bytes went out in batches";
  for (size_t k = 0; k < data.size(); ++k)
    ASSERT_GE(peer1.sentAtNs[k], t0 + k * tc) << "byte " << k << " ahead of its frame";
  EXPECT_LE(peer1.sentAtNs.back(), t0 + data.size() * tc + 2'000'000)
      << "at the line's rate, late by a batch at most";
  ASSERT_EQ(Close(0), kStatusDone);
}

// A sender that queues a character only when the ring is empty (as the
// text sender does with the modem signals in use) leaves about one frame of
// slack; stepping through the frame ends one per poll still lets it feed
// every frame, and the bytes still leave in batches.
TEST_F(BatchTest, ASenderThatWaitsForAnEmptyRingFeedsEveryFrameOfABatch) {
  Watch(true);
  ASSERT_EQ(Open(0, 256, 16, k115200), kStatusDone);
  const uint64_t tc = FrameTimeNs(0x03, 1);
  const std::string data = Data();
  const uint64_t t0 = ClockNowNs();
  size_t next = 0;
  while (next < data.size() && ClockNowNs() < t0 + 2'000'000'000) {
    if (SerialTxCount(1) == 0)
      Write(0, static_cast<uint8_t>(data[next++]));
    else
      HostPoll();
  }
  ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() >= data.size(); }));
  EXPECT_EQ(Sent(peer1), data);
  EXPECT_LT(Writes(), data.size() / 2) << "the bytes went out in batches";
  // Every frame fed: the last byte left within a few batches of the line's
  // own time for them all (a frame lost at each wake would cost a tenth).
  const uint64_t lineTime = data.size() * tc;
  EXPECT_LE(peer1.sentAtNs.back() - t0, lineTime + lineTime / 20 + 4'000'000);
  ASSERT_EQ(Close(0), kStatusDone);
}

// CTS drops at a moment of the line, whether or not the host is awake
// then: the peer's modem lines are read through this.
uint64_t g_ctsDropNs = UINT64_MAX;
LineModemState (*g_peerModemState)(void*) = nullptr;
LineModemState ModemStateWithCtsDrop(void* context) {
  LineModemState state = g_peerModemState(context);
  if (ClockNowNs() >= g_ctsDropNs) state.lines &= static_cast<uint8_t>(~kLineCts);
  return state;
}

// Sends the data through a 16-byte ring a character at a time, as a sender
// does, with CTS dropping while the 61st character is on the wire; returns
// how many reached the wire before the line stopped, and checks that the
// rest follows, in order, once CTS is back.
size_t BatchTest::SendAcrossACtsDrop(const std::string& data) {
  LinePeer& peer = peer1;
  const uint64_t tc = FrameTimeNs(0x03, 1);
  peer.sent.clear();
  peer.sentAtNs.clear();
  g_ctsDropNs = UINT64_MAX;
  EXPECT_EQ(Open(0, 256, 16, k115200 | kLsHardwareHandshake), kStatusDone);
  const uint64_t t0 = ClockNowNs();
  g_ctsDropNs = t0 + 60 * tc + tc / 2;
  size_t next = 0;
  while (ClockNowNs() < g_ctsDropNs + 20'000'000 && next < data.size()) {
    if (SerialTxCount(1) < 16)
      Write(0, static_cast<uint8_t>(data[next++]));
    else
      HostPoll();
  }
  size_t held = peer.sent.size();
  SerialTest::RunFor(20);
  EXPECT_EQ(peer.sent.size(), held) << "nothing more while CTS is low";
  g_ctsDropNs = UINT64_MAX;
  while (next < data.size()) Write(0, static_cast<uint8_t>(data[next++]));
  EXPECT_TRUE(SerialTest::RunUntil([&] { return peer.sent.size() >= data.size(); }));
  EXPECT_EQ(SerialTest::Sent(peer), data);
  EXPECT_EQ(Close(0), kStatusDone);
  return held;
}

TEST_F(BatchTest, CtsDropInABatchStopsTheLineAsOneFrameAtATimeDoes) {
  LineBackend* backend = CreatePeerBackend(&peer1);
  g_peerModemState = backend->modemState;
  backend->modemState = ModemStateWithCtsDrop;
  UartSetBackend(1, backend);
  const std::string data = Data();
  Watch(false);
  const size_t heldAlone = SendAcrossACtsDrop(data);
  Watch(true);
  const size_t heldBatched = SendAcrossACtsDrop(data);
  // The drop is seen at the next frame end at the latest; what the holding
  // and shift registers hold then still goes out: 63 at most.
  EXPECT_GE(heldAlone, 61u);
  EXPECT_LE(heldAlone, 63u);
  EXPECT_GE(heldBatched, 60u - 8u) << "a batch may stop the line earlier, never later";
  EXPECT_LE(heldBatched, heldAlone) << "batched " << heldBatched << ", alone " << heldAlone;
  g_ctsDropNs = UINT64_MAX;
}

}  // namespace
}  // namespace lirvax
