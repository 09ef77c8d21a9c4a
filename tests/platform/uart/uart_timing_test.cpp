// Transmit and receive clocks of the 8250 model, and its framing of 7-bit
// characters, checked on the wire bytes the peer records.
#include <unistd.h>

#include <vector>

#include "uart_fixture.h"

namespace lirvax {
namespace {

TEST(UartFraming, FrameTimes) {
  struct Case {
    uint8_t lcr;
    uint16_t divisor;
    uint64_t ns;
  };
  const Case cases[] = {
      {0x1A, 12, 1'041'666},  // 7E1 at 9600: 10 bits
      {0x03, 12, 1'041'666},  // 8N1
      {0x02, 12, 937'500},    // 7N1: 9 bits
      {0x1F, 12, 1'250'000},  // 8E2: 12 bits
      {0x04, 12, 781'250},    // 5 data bits, 1.5 stop: 7.5 bits
      {0x03, 1, 86'805},      // 115200
      {0x03, 0, 86'805},      // divisor 0 runs as 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(FrameTimeNs(c.lcr, c.divisor), c.ns) << "lcr " << int(c.lcr);
}

TEST_F(UartTest, TransmittedCharactersCarryTheirFrameInBit7) {
  struct Case {
    uint8_t lcr;
    uint8_t thr;
    uint8_t wire;
  };
  const Case cases[] = {
      {0x1A, 'C', 0xC3},   // 7E1: parity 1 in bit 7
      {0x1A, 'A', 0x41},   // 7E1: parity 0
      {0x1A, 0xC1, 0x41},  // 7E1: only 7 data bits are sent
      {0x0A, 'A', 0xC1},   // 7O1
      {0x2A, 'C', 0xC3},   // 7 mark
      {0x3A, 'C', 0x43},   // 7 space
      {0x06, 'A', 0xC1},   // 7N2: bit 7 is the first stop bit
      {0x02, 'A', 0xC1},   // 7N1
      {0x1E, 'A', 0x41},   // 7E2 (host 8N2)
      {0x03, 0xC3, 0xC3},  // 8N1 unchanged
      {0x1B, 0xC3, 0xC3},  // 8E1: native framing, host makes parity
      {0x00, 0xFF, 0x1F},  // 5N1: word length masks
      {0x01, 0xFF, 0x3F},  // 6N1
  };
  for (const Case& c : cases) {
    peer.sent.clear();
    SetLine(c.lcr, 12);
    Out(0, c.thr);
    Advance(FrameTimeNs(c.lcr, 12));
    ASSERT_EQ(peer.sent.size(), 1u) << "lcr " << int(c.lcr);
    EXPECT_EQ(peer.sent[0], c.wire) << "lcr " << int(c.lcr) << " thr " << int(c.thr);
  }
}

TEST_F(UartTest, ReceivedCharactersAreCheckedAndCut) {
  struct Case {
    uint8_t lcr;
    uint8_t wire;
    uint8_t rbr;
    uint8_t errors;
  };
  const Case cases[] = {
      {0x1A, 0xC3, 0x43, 0},     // 7E1 'C' with the right parity
      {0x1A, 0x43, 0x43, 0x04},  // 7E1 'C' with parity 0: PE
      {0x1A, 0x41, 0x41, 0},     // 7E1 'A'
      {0x0A, 0x41, 0x41, 0x04},  // 7O1 'A' without parity: PE
      {0x2A, 0x43, 0x43, 0x04},  // mark parity expects 1
      {0x3A, 0x43, 0x43, 0},     // space parity expects 0
      {0x02, 0x41, 0x41, 0x08},  // 7N1: bit 7 is the stop bit, 0: FE
      {0x02, 0xC1, 0x41, 0},     // 7N1 with the stop bit
      {0x06, 0x41, 0x41, 0x08},  // 7N2 likewise
      {0x03, 0xC3, 0xC3, 0},     // 8N1 unchanged
      {0x00, 0xFF, 0x1F, 0},     // 5N1: high bits read 0
      {0x01, 0xFF, 0x3F, 0},     // 6N1
  };
  for (const Case& c : cases) {
    SetLine(c.lcr, 12);
    peer.Send(c.wire);
    Advance(FrameTimeNs(c.lcr, 12));
    uint8_t lsr = In(5);
    EXPECT_EQ(lsr & 0x1F, 0x01 | c.errors) << "lcr " << int(c.lcr) << " wire " << int(c.wire);
    EXPECT_EQ(In(0), c.rbr) << "lcr " << int(c.lcr) << " wire " << int(c.wire);
  }
}

// A transmit interrupt handler of the driver's shape: it serves THR empty
// from a queue, and stops the THRE interrupt when the queue is empty.
struct Feeder {
  std::vector<uint8_t> queue;
  size_t next = 0;
  int calls = 0;
};
Feeder* g_feeder = nullptr;

void FeederIsr(Registers&) {
  ++g_feeder->calls;
  for (;;) {
    uint8_t iir = IoIn(kCom1 + 2);
    if (iir & 1) break;
    if (iir == 0x02) {
      if (g_feeder->next < g_feeder->queue.size())
        IoOut(kCom1, g_feeder->queue[g_feeder->next++]);
      else
        IoOut(kCom1 + 1, 0x0D);
    } else {
      (void)IoIn(kCom1 + 5);
      (void)IoIn(kCom1 + 0);
      (void)IoIn(kCom1 + 6);
    }
  }
  IoOut(kPicCommandPort, kPicEoi);
}

TEST_F(UartTest, TransmitIsPacedByTheFrameTimeAndALatePollCatchesUpTwoCharacters) {
  const uint8_t lcr = 0x1A;  // 7E1 at 9600
  const uint64_t tc = FrameTimeNs(lcr, 12);
  SetLine(lcr, 12);
  Feeder feeder;
  for (int i = 0; i < 16; ++i) feeder.queue.push_back(static_cast<uint8_t>('A' + i));
  g_feeder = &feeder;
  SetVector(0x0C, FeederIsr);
  IoOut(kPicMaskPort, 0xEF);
  Out(4, 0x0B);
  Out(1, 0x0F);  // kick
  HostCatchUp();
  const uint64_t step = tc / 10;
  size_t sentBeforeGap = 0;
  uint64_t resumeNs = 0;
  for (int i = 0; i < 2000 && peer.sent.size() < 16; ++i) {
    if (resumeNs == 0 && peer.sent.size() == 8) {
      sentBeforeGap = peer.sent.size();
      ManualClockAdvanceNs(200 * kMs);
      resumeNs = ClockNowNs();
      HostCatchUp();
      EXPECT_LE(peer.sent.size() - sentBeforeGap, 2u) << "THR and TSR only";
      continue;
    }
    Advance(step);
  }
  ASSERT_EQ(peer.sent.size(), 16u);
  EXPECT_GE(peer.sentAtNs[15] - peer.sentAtNs[0], 15 * tc);
  int atResume = 0;
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(peer.sent[i], EncodeHostByte(lcr, feeder.queue[i])) << i;
    if (peer.sentAtNs[i] == resumeNs) ++atResume;
    // Hand-overs happen at the catch-ups (every step), never before the
    // frame's start, and the starts are one frame apart.
    if (i > 0 && peer.sentAtNs[i] != resumeNs) {
      EXPECT_GE(peer.sentAtNs[i] - peer.sentAtNs[i - 1], tc - step)
          << "byte " << i << " ahead of the line";
    }
  }
  EXPECT_LE(atResume, 2);
  // Once the last frame has ended the transmitter is empty.
  Advance(2 * tc);
  EXPECT_EQ(In(5) & 0x60, 0x60);
  SetVector(0x0C, nullptr);
  g_feeder = nullptr;
}

TEST_F(UartTest, ThreAndTemtFollowTheShiftRegister) {
  SetLine(0x03, 12);
  const uint64_t tc = FrameTimeNs(0x03, 12);
  Out(0, 'a');
  EXPECT_EQ(In(5) & 0x60, 0x20) << "moved to the shift register at once";
  Out(0, 'b');
  EXPECT_EQ(In(5) & 0x60, 0x00);
  ASSERT_EQ(peer.sent.size(), 1u) << "handed over when its frame starts";
  ManualClockAdvanceNs(tc - 1);
  EXPECT_EQ(In(5) & 0x60, 0x00);
  ManualClockAdvanceNs(1);
  EXPECT_EQ(In(5) & 0x60, 0x20) << "a register read brings the model up to date";
  EXPECT_EQ(peer.sent.size(), 2u);
  ManualClockAdvanceNs(tc);
  EXPECT_EQ(In(5) & 0x60, 0x60);

  peer.outputQueued = 3;
  EXPECT_EQ(In(5) & 0x60, 0x20) << "TEMT waits for the host's output queue";
  peer.outputQueued = 0;
  EXPECT_EQ(In(5) & 0x60, 0x60);
}

TEST_F(UartTest, BackendThatTakesNothingHoldsTheShiftRegister) {
  SetLine(0x03, 12);
  const uint64_t tc = FrameTimeNs(0x03, 12);
  peer.acceptLimit = 0;
  Out(0, 'h');
  Advance(10 * tc);
  EXPECT_TRUE(peer.sent.empty());
  EXPECT_EQ(In(5) & 0x60, 0x20);
  peer.acceptLimit = -1;
  CatchUp();
  ASSERT_EQ(peer.sent.size(), 1u);
  EXPECT_EQ(In(5) & 0x60, 0x20) << "the frame starts now, not back-dated";
  Advance(tc);
  EXPECT_EQ(In(5) & 0x60, 0x60);
}

TEST_F(UartTest, ReceivedBytesEnterOnePerFrameAndOnlyWhileRbrIsEmpty) {
  SetLine(0x03, 12);
  const uint64_t tc = FrameTimeNs(0x03, 12);
  peer.Send("abc");
  CatchUp();
  EXPECT_EQ(In(5) & 1, 1);
  EXPECT_EQ(In(0), 'a');
  EXPECT_EQ(In(5) & 1, 0) << "'b' is not due before one frame time";
  ManualClockAdvanceNs(tc);
  EXPECT_EQ(In(5) & 1, 1);
  // Held while RBR is full: no overrun, however late the read.
  Advance(50 * tc);
  EXPECT_EQ(In(5), 0x61);
  EXPECT_EQ(In(0), 'b');
  EXPECT_EQ(In(5) & 1, 1) << "'c' was due long ago: it follows the read at once";
  EXPECT_EQ(In(0), 'c');
  EXPECT_EQ(In(5) & 1, 0);
}

struct Reader {
  std::vector<uint8_t> got;
  int calls = 0;
};
Reader* g_reader = nullptr;

void ReaderIsr(Registers&) {
  ++g_reader->calls;
  for (;;) {
    uint8_t iir = IoIn(kCom1 + 2);
    if (iir & 1) break;
    if (iir == 0x06) (void)IoIn(kCom1 + 5);
    if (iir == 0x04) g_reader->got.push_back(IoIn(kCom1));
  }
  IoOut(kPicCommandPort, kPicEoi);
}

TEST_F(UartTest, LateServiceHandsTheHandlerEveryCharacterWhoseFrameHasEnded) {
  SetLine(0x03, 12);
  const uint64_t tc = FrameTimeNs(0x03, 12);
  Reader reader;
  g_reader = &reader;
  SetVector(0x0C, ReaderIsr);
  IoOut(kPicMaskPort, 0xEF);
  Out(4, 0x0B);
  Out(1, 0x05);
  peer.Send("0123456789");
  CatchUp();
  ASSERT_EQ(reader.got.size(), 1u);
  ManualClockAdvanceNs(5 * tc);
  CatchUp();
  EXPECT_EQ(reader.got.size(), 6u) << "the five whose frames ended, one after another";
  Advance(100 * tc);
  EXPECT_EQ(std::string(reader.got.begin(), reader.got.end()), "0123456789");
  SetVector(0x0C, nullptr);
  g_reader = nullptr;
}

// A device delivers one character per frame time, and the host reads what
// has arrived whenever it catches up. After a service that comes late, every
// character that arrived meanwhile has ended its frame and is handed over at
// once; none of them lingers in the host buffer behind the newer ones (a
// backlog that stayed would grow with every late service and let a flow
// control stop come too late).
TEST_F(UartTest, LateServiceOnAPacedLineLeavesNoBacklog) {
  SetLine(0x03, 2);  // 57600
  const uint64_t tc = FrameTimeNs(0x03, 2);
  Reader reader;
  g_reader = &reader;
  SetVector(0x0C, ReaderIsr);
  IoOut(kPicMaskPort, 0xEF);
  Out(4, 0x0B);
  Out(1, 0x05);
  size_t sent = 0;
  auto arrive = [&] {
    ManualClockAdvanceNs(tc);
    peer.Send(static_cast<uint8_t>(sent++));
  };
  for (int i = 0; i < 20; ++i) {
    arrive();
    CatchUp();
  }
  ASSERT_EQ(reader.got.size(), sent);
  for (int i = 0; i < 40; ++i) arrive();  // the program is busy for 40 frames
  CatchUp();
  EXPECT_EQ(reader.got.size(), sent) << "all 40 had arrived whole";
  for (int i = 0; i < 20; ++i) {
    arrive();
    CatchUp();
  }
  EXPECT_EQ(reader.got.size(), sent) << "each new one as it arrives";
  for (size_t i = 0; i < reader.got.size(); ++i)
    ASSERT_EQ(reader.got[i], static_cast<uint8_t>(i)) << i;
  SetVector(0x0C, nullptr);
  g_reader = nullptr;
}

// A peer that writes far faster than the line rate (a pty, TCP) fills the
// host buffer; the rest must wait on the peer's side, not be dropped, and
// the peer's readable fd must not wake the idle sleep meanwhile.
TEST_F(UartTest, FullHostBufferHoldsThePeerBackInsteadOfDropping) {
  SetLine(0x03, 1);
  const size_t limit = 64 * 1024;
  const size_t total = limit + 300;
  for (size_t i = 0; i < total; ++i) peer.Send(static_cast<uint8_t>(i * 7));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);  // always readable, like unread input
  peer.pollFd = fds[0];
  for (int i = 0; i < 100; ++i) CatchUp();
  EXPECT_EQ(peer.toUart.size(), total - limit - 1) << "the receive register and a full buffer";
  uint64_t before = ClockNowNs();
  HostPoll();
  HostPoll();
  EXPECT_GT(ClockNowNs(), before) << "unread input does not keep the host awake";
  size_t count = 0;
  bool inOrder = true;
  uint8_t errors = 0;
  for (size_t guard = 0; guard < 2 * total && count < total; ++guard) {
    Advance(FrameTimeNs(0x03, 1));
    uint8_t lsr = In(5);
    if (!(lsr & 1)) continue;
    errors |= lsr & 0x1E;
    if (In(0) != static_cast<uint8_t>(count * 7)) inOrder = false;
    ++count;
  }
  EXPECT_EQ(count, total) << "every character arrives";
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(errors, 0) << "no overrun";
  peer.pollFd = -1;
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace lirvax
