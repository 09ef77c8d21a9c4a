// Register semantics of the 8250 model: identification priorities, THR
// empty, line and modem status, loopback, OUT2 gating, absence.
#include <cstdlib>

#include "uart_fixture.h"

namespace lirvax {
namespace {

// SetUp has already attached COM1 and programmed its line, so the detach gives the first close and
// the attach here is the second open. LCR must read 0x00 at the end: neither SetUp's 0x03 nor the
// 0x03 written while absent may show through a new attach.
TEST_F(UartTest, AbsentUartReadsFFUntilAttached) {
  UartDetach(kCom1);
  for (uint16_t reg = 0; reg < 7; ++reg) EXPECT_EQ(In(reg), 0xFF) << "register " << reg;
  Out(3, 0x03);  // ignored while absent
  EXPECT_EQ(peer.closes, 1);
  ASSERT_TRUE(UartAttach(kCom1));
  EXPECT_EQ(peer.opens, 2);
  EXPECT_EQ(In(2), 0x01);
  EXPECT_EQ(In(5), 0x60);
  EXPECT_EQ(In(3), 0x00);
}

TEST_F(UartTest, AttachFailureKeepsTheReason) {
  UartDetach(kCom1);
  peer.openFailReason = "/dev/ttyUSB0: Device or resource busy";
  EXPECT_FALSE(UartAttach(kCom1));
  EXPECT_EQ(UartAttachError(kCom1), "/dev/ttyUSB0: Device or resource busy");
  EXPECT_EQ(In(2), 0xFF);
  peer.openFailReason.clear();
  EXPECT_TRUE(UartAttach(kCom1));
  EXPECT_EQ(UartAttachError(kCom1), "");

  // An address that is no UART's port fails too, and still leaves a reason to show.
  EXPECT_FALSE(UartAttach(0x1234));
  EXPECT_NE(UartAttachError(0x1234), "");

  // A specification that names no backend: the variable and the reason.
  setenv("LIRVAX_COM3", "pty:", 1);
  // The variable is set after the bring-up, so this passes only if the attach reads the
  // specification when it is called.
  EXPECT_FALSE(UartAttach(kCom3));
  EXPECT_EQ(UartAttachError(kCom3), "LIRVAX_COM3: pty: needs the path of the link to create");
  unsetenv("LIRVAX_COM3");
  EXPECT_EQ(IoIn(kCom3 + 2), 0xFF);

  // Handing COM1 back to its specification re-attaches it on that.
  setenv("LIRVAX_COM1", "pty:", 1);
  // No UartAttach follows: the call itself attaches, which is why the variable can be unset right
  // after it.
  UartSetBackend(1, nullptr);
  unsetenv("LIRVAX_COM1");
  EXPECT_EQ(In(2), 0xFF);
  EXPECT_EQ(UartAttachError(kCom1), "LIRVAX_COM1: pty: needs the path of the link to create");
}

// The holding register is empty throughout, so setting IER bit 1 is itself what raises THRE (IIR
// 0x02). Once an IIR read has cleared it, writing 0x02 over 0x02 raises nothing; the bit has to go
// through 0 first.
TEST_F(UartTest, ThreInterruptRearmsOnEnableEdgeOnly) {
  EXPECT_EQ(In(2), 0x01);
  Out(1, 0x02);
  EXPECT_EQ(In(2), 0x02);
  EXPECT_EQ(In(2), 0x01) << "reading IIR while THRE is reported clears it";
  Out(1, 0x02);
  EXPECT_EQ(In(2), 0x01) << "no 0->1 edge, no new THRE";
  Out(1, 0x00);
  Out(1, 0x02);
  EXPECT_EQ(In(2), 0x02);
}

// Enabling IER bit 1 makes THRE pending before the character arrives. An IIR read that reports
// 0x04 must not use it up, since only a read that returns 0x02 clears it.
TEST_F(UartTest, ReceivedDataOutranksThreWhichComesBackAfterTheRead) {
  Out(1, 0x03);
  peer.Send("x");
  CatchUp();
  EXPECT_EQ(In(2), 0x04);
  EXPECT_EQ(In(2), 0x04) << "reading IIR does not clear received data";
  EXPECT_EQ(In(0), 'x');
  EXPECT_EQ(In(2), 0x02) << "THRE was pending all along";
  EXPECT_EQ(In(2), 0x01);
}

TEST_F(UartTest, LineErrorsShowOnTheFirstLsrReadOnly) {
  Out(1, 0x05);
  peer.Send(0x55, kLineOverrun | kLineParity);
  CatchUp();
  EXPECT_EQ(In(2), 0x06);
  // 0x67 is THRE and TEMT (0x60), parity (0x04), overrun (0x02) and data ready (0x01). The read
  // takes away the 0x06 in the error bits, so IIR falls from line status to received data.
  EXPECT_EQ(In(5), 0x67);
  EXPECT_EQ(In(5), 0x61) << "errors cleared, DR untouched";
  EXPECT_EQ(In(2), 0x04);
  EXPECT_EQ(In(0), 0x55);
  EXPECT_EQ(In(5), 0x60);
}

TEST_F(UartTest, ReceivedBreakLoadsZeroWithBi) {
  peer.Send(0x00, kLineBreak);
  CatchUp();
  EXPECT_EQ(In(5), 0x71);
  EXPECT_EQ(In(0), 0x00);
}

TEST_F(UartTest, ModemDeltasFollowTheLinesAndRaiseModemStatus) {
  Out(1, 0x08);
  EXPECT_EQ(In(6), 0xB0) << "CTS DSR DCD at attach, no deltas";
  struct Case {
    const char* what;
    uint8_t lines;
    uint8_t pulses;
    uint8_t msr;
  };
  // The cases run in order, each starting from the lines the one before left. High nibble: DCD
  // 0x80, RI 0x40, DSR 0x20, CTS 0x10; low nibble: their deltas. When CTS drops, DSR and DCD stay
  // (0xA0) and DCTS is set (0x01), giving 0xA1. A pulse leaves the level as it was and sets only
  // the delta.
  const Case cases[] = {
      {"CTS drops", kLineDsr | kLineDcd, 0, 0xA1},
      {"CTS back, RI rises (no TERI)", kLineCts | kLineDsr | kLineDcd | kLineRi, 0, 0xF1},
      {"RI falls: TERI", kLineCts | kLineDsr | kLineDcd, 0, 0xB4},
      {"RI pulse: TERI", kLineCts | kLineDsr | kLineDcd, kLineRi, 0xB4},
      {"DSR and DCD pulse", kLineCts | kLineDsr | kLineDcd, kLineDsr | kLineDcd, 0xBA},
      {"nothing changes", kLineCts | kLineDsr | kLineDcd, 0, 0xB0},
  };
  for (const Case& c : cases) {
    peer.lines = c.lines;
    peer.pulses = c.pulses;
    CatchUp();
    // IIR has to be looked at before MSR, because the MSR read clears the deltas and the interrupt
    // with them.
    EXPECT_EQ(In(2), (c.msr & 0x0F) ? 0x00 : 0x01) << c.what;
    EXPECT_EQ(In(6), c.msr) << c.what;
    EXPECT_EQ(In(6), c.msr & 0xF0) << c.what << ": read clears the deltas";
    EXPECT_EQ(In(2), 0x01) << c.what;
  }
}

TEST_F(UartTest, LoopbackFeedsModemLinesAndData) {
  Out(1, 0x08);
  Out(4, 0x10);
  // With the four outputs off the looped lines all read low. The read also clears the deltas left
  // by the peer's lines going away, so the next one shows only what 0x1F changes.
  EXPECT_EQ(In(6) & 0xF0, 0x00);
  Out(4, 0x1F);
  uint8_t msr = In(6);
  EXPECT_EQ(msr & 0xF0, 0xF0);
  // TERI (0x04) is left out of the mask: RI rose here, and only its fall sets that bit.
  EXPECT_EQ(msr & 0x0B, 0x0B) << "DCTS DDSR DDCD";
  Out(4, 0x1B);  // OUT1 off: RI falls
  EXPECT_EQ(In(2), 0x00) << "modem status interrupt in loopback";
  EXPECT_EQ(In(6), 0xB4);
  // MCR has DTR and RTS set, but in loopback they feed DSR and CTS and the peer sees both off.
  EXPECT_FALSE(peer.dtr);
  EXPECT_FALSE(peer.rts);

  SetLine(0x03, 12);
  Out(0, 'L');
  Advance(FrameTimeNs(0x03, 12));
  EXPECT_EQ(In(5) & 0x01, 0x01);
  EXPECT_EQ(In(0), 'L');
  EXPECT_TRUE(peer.sent.empty()) << "the line stays at mark";

  Out(4, 0x0B);
  EXPECT_TRUE(peer.dtr);
  EXPECT_TRUE(peer.rts);
  EXPECT_EQ(In(6) & 0xF0, 0xB0) << "the peer's lines again";
}

// In loopback the receiver hears only the UART's own transmitter; what the
// line brings meanwhile waits and arrives once loopback ends.
TEST_F(UartTest, LoopbackReceivesOnlyItsOwnCharacters) {
  Out(4, 0x10);
  peer.Send("x");
  CatchUp();
  Out(0, 'L');
  Advance(FrameTimeNs(0x03, 12));
  EXPECT_EQ(In(0), 'L');
  // A whole further frame gives the waiting 'x' time to arrive, if loopback let it in.
  Advance(FrameTimeNs(0x03, 12));
  EXPECT_EQ(In(5) & 0x01, 0x00) << "nothing from the line in loopback";
  Out(4, 0x0B);
  CatchUp();
  EXPECT_EQ(In(5) & 0x01, 0x01);
  EXPECT_EQ(In(0), 'x');
}

TEST_F(UartTest, Out2GatesTheIrqAndOneEdgeGivesOneRequest) {
  Out(1, 0x02);  // THRE pending, OUT2 off
  EXPECT_EQ(PicRequests() & 0x10, 0);
  Out(4, 0x08);
  EXPECT_EQ(PicRequests() & 0x10, 0x10);
  // 0xEF leaves only IRQ 4 unmasked.
  IoOut(kPicMaskPort, 0xEF);
  ASSERT_EQ(PicPendingIrq(), 4);
  PicAcknowledge(4);
  IoOut(kPicCommandPort, kPicEoi);  // the line is still high
  // The request latch is set by a rising edge, not by the level, so a line that stays high after
  // the EOI asks for nothing more. It must fall and rise again.
  EXPECT_EQ(PicRequests() & 0x10, 0);
  EXPECT_EQ(PicPendingIrq(), -1);
  EXPECT_EQ(In(2), 0x02);  // clears: the line falls
  Out(1, 0x00);
  Out(1, 0x02);  // a new edge
  EXPECT_EQ(PicPendingIrq(), 4);
}

TEST_F(UartTest, SharedIrqLineIsHighWhileEitherUartDrivesIt) {
  LinePeer other;
  UartSetBackend(3, CreatePeerBackend(&other));
  ASSERT_TRUE(UartAttach(kCom3));
  Out(4, 0x08);
  IoOut(kCom3 + 4, 0x08);
  Out(1, 0x02);
  ASSERT_EQ(PicRequests() & 0x10, 0x10);
  PicAcknowledge(4);
  IoOut(kCom3 + 1, 0x02);  // line already high: no edge
  EXPECT_EQ(In(2), 0x02);  // COM1 lets go, COM3 still drives
  EXPECT_EQ(PicRequests() & 0x10, 0);
  EXPECT_EQ(IoIn(kCom3 + 2), 0x02);  // now low
  // The IIR read used up COM1's THRE, so its enable bit goes through 0 to raise a new one on the
  // line that is now low.
  Out(1, 0x00);
  Out(1, 0x02);
  EXPECT_EQ(PicRequests() & 0x10, 0x10);
  // The port must let go of the local peer before it goes out of scope.
  UartSetBackend(3, nullptr);
}

TEST_F(UartTest, DivisorLatchAndFormatReachTheBackendOnceTheLatchCloses) {
  int before = peer.formatChanges;
  SetLine(0x1B, 6);
  EXPECT_EQ(peer.formatChanges, before + 1) << "once, when the latch closes";
  EXPECT_EQ(peer.format.baud, 19200u);
  EXPECT_EQ(peer.format.parity, 'E');
  // 0x9B is 0x1B with DLAB set, which turns registers 0 and 1 back into the divisor.
  Out(3, 0x9B);
  EXPECT_EQ(In(0), 6);
  EXPECT_EQ(In(1), 0);
  Out(3, 0x1B);
  EXPECT_EQ(In(1), 0x00) << "IER untouched by the latch";
  EXPECT_EQ(peer.formatChanges, before + 1) << "same format, not pushed again";
  struct Case {
    uint8_t lcr;
    uint16_t divisor;
    LineFormat format;
  };
  // Baud is 115200 / divisor, rounded down: 1047 gives 110, and 0 counts as 1. Seven-bit frames
  // reach the backend as 8 bits without parity, the parity bit travelling as the eighth: 0x1A
  // (7E1) becomes 8N1. With 7N2 (0x06) one stop bit fills that place, so it becomes 8N1 too.
  const Case cases[] = {
      {0x03, 1, {115200, 8, 'N', 1}}, {0x03, 0, {115200, 8, 'N', 1}}, {0x07, 4, {28800, 8, 'N', 2}},
      {0x1A, 2, {57600, 8, 'N', 1}},  {0x1E, 12, {9600, 8, 'N', 2}},  {0x02, 48, {2400, 8, 'N', 1}},
      {0x06, 48, {2400, 8, 'N', 1}},  {0x1B, 1047, {110, 8, 'E', 1}}, {0x2B, 2304, {50, 8, 'M', 1}},
      {0x01, 96, {1200, 6, 'N', 1}},  {0x0C, 12, {9600, 5, 'O', 2}},
  };
  for (const Case& c : cases) {
    SetLine(c.lcr, c.divisor);
    EXPECT_EQ(peer.format.baud, c.format.baud) << "lcr " << int(c.lcr);
    EXPECT_EQ(peer.format.dataBits, c.format.dataBits) << "lcr " << int(c.lcr);
    EXPECT_EQ(peer.format.parity, c.format.parity) << "lcr " << int(c.lcr);
    EXPECT_EQ(peer.format.stopBits, c.format.stopBits) << "lcr " << int(c.lcr);
  }
}

TEST_F(UartTest, ModemControlAndBreakReachTheBackend) {
  Out(4, 0x09);
  EXPECT_TRUE(peer.dtr);
  EXPECT_FALSE(peer.rts);
  Out(4, 0x0A);
  EXPECT_FALSE(peer.dtr);
  EXPECT_TRUE(peer.rts);
  Out(3, 0x43);
  EXPECT_TRUE(peer.breakOn);
  Out(3, 0x03);
  EXPECT_FALSE(peer.breakOn);
  // One change on and one off; SetUp's own LCR writes pushed none.
  EXPECT_EQ(peer.breakChanges, 2);
}

TEST_F(UartTest, VanishedLineGivesBreakAndDropsLinesUntilItIsBack) {
  Out(1, 0x0D);
  Out(4, 0x08);
  peer.vanish = true;
  CatchUp();
  EXPECT_EQ(In(2), 0x06);
  EXPECT_EQ(In(5) & 0x11, 0x11);
  EXPECT_EQ(In(0), 0x00);
  // Modem status ranks lowest, so it shows only after the LSR and data reads have cleared the two
  // above it.
  EXPECT_EQ(In(2), 0x00);
  EXPECT_EQ(In(6), 0x0B) << "CTS DSR DCD low, with their deltas";
  EXPECT_EQ(UartLineLosses(kCom1), 1u) << "the loss is counted apart from a break";
  CatchUp();
  EXPECT_EQ(In(6), 0x00) << "still gone";
  peer.present = true;
  CatchUp();
  EXPECT_EQ(In(6), 0xBB) << "back, with deltas";
}

// The next case's bring-up installs the UARTs again: it finds every port as
// installed, whatever the last case left in its chip or its counts.
TEST_F(UartTest, TheNextCaseFindsThePortsAsInstalled) {
  // Every step up to the reinstall leaves something behind: a divisor of 3, enabled interrupts,
  // loopback, a character in flight, a counted loss and a failure reason on two ports.
  SetLine(0x1F, 3);
  Out(1, 0x0F);
  Out(4, 0x1F);  // loopback, every output
  Out(0, 'x');
  peer.vanish = true;
  Out(4, 0x0B);
  CatchUp();
  ASSERT_EQ(UartLineLosses(kCom1), 1u);
  UartDetach(kCom1);
  peer.openFailReason = "busy";
  ASSERT_FALSE(UartAttach(kCom1));
  setenv("LIRVAX_COM3", "pty:", 1);
  ASSERT_FALSE(UartAttach(kCom3));
  unsetenv("LIRVAX_COM3");

  UartInstallAll();  // as the next case's bring-up does
  EXPECT_EQ(UartLineLosses(kCom1), 0u);
  EXPECT_EQ(UartAttachError(kCom1), "");
  EXPECT_EQ(UartAttachError(kCom3), "");
  // This overwrites the machine's peer in place, clearing its vanished state and open failure, so
  // the attach can succeed and sent counts from here.
  peer = LinePeer{};
  UartSetBackend(1, CreatePeerBackend(&peer));
  ASSERT_TRUE(UartAttach(kCom1));
  EXPECT_EQ(In(1), 0x00) << "IER";
  EXPECT_EQ(In(2), 0x01) << "IIR";
  EXPECT_EQ(In(3), 0x00) << "LCR";
  EXPECT_EQ(In(4), 0x00) << "MCR";
  EXPECT_EQ(In(5), 0x60) << "LSR";
  EXPECT_EQ(In(6), 0xB0) << "MSR: the peer's lines, no deltas";
  Out(3, 0x80);
  // Nothing has programmed the line since the reinstall, so 12 is the installed default and not
  // the 3 set above.
  EXPECT_EQ(In(0) | In(1) << 8, 12) << "the divisor latch";
  Out(3, 0x03);
  EXPECT_EQ(peer.sent.size(), 0u) << "nothing of the last case went out";
}

}  // namespace
}  // namespace lirvax
