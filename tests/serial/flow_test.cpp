// Handshakes: the high-water mark, XON/XOFF both ways, RTS/CTS.
#include "serial_fixture.h"

namespace lirvax {
namespace {

// Base settings without flow control; each test ORs in the handshake it needs.
constexpr uint16_t k115200 = 0x0183;

TEST_F(SerialTest, HighWaterMarkDropsRtsOrRequestsXoff) {
  struct Case {
    uint16_t size;
    uint16_t handshake;
  };
  const Case cases[] = {{64, kLsHardwareHandshake},
                        {16, kLsHardwareHandshake},
                        {64, kLsReceiveXonXoff},
                        {16, kLsReceiveXonXoff},
                        {300, kLsHardwareHandshake}};
  for (const Case& c : cases) {
    peer1.sent.clear();
    ASSERT_EQ(Open(0, c.size, 256, k115200 | c.handshake), kStatusDone);
    // The mark lies 16 below the ring size: 48 for 64, 284 for 300. A ring of 16 would get 0 that
    // way, so it uses half its size, 8.
    const uint16_t mark = c.size == 16 ? 8 : c.size - 16;
    // Under receive XON/XOFF an XON goes out when the port opens, so it is on the wire before
    // anything else.
    const std::string before = c.handshake == kLsReceiveXonXoff ? "\x11" : "";
    ASSERT_TRUE(RunUntil([&] { return Sent(peer1) == before; }));
    EXPECT_TRUE(peer1.rts);
    // mark characters: the last one arrives with mark - 1 waiting.
    peer1.Send(std::string(mark, 'a'));
    ASSERT_TRUE(RunUntil([&] { return RxCount(0) == mark; })) << c.size;
    // Leaves time for a reaction that comes one character too early to show up.
    RunFor(2);
    EXPECT_TRUE(peer1.rts) << c.size;
    EXPECT_EQ(Sent(peer1), before) << c.size;
    // One more arrives with exactly mark waiting.
    peer1.Send('b');
    ASSERT_TRUE(RunUntil([&] { return RxCount(0) == mark + 1; }));
    RunFor(2);
    // The handshake decides the signal: RTS goes low, or an XOFF (0x13) follows the opening XON.
    if (c.handshake == kLsHardwareHandshake) {
      EXPECT_FALSE(peer1.rts) << c.size;
    } else {
      EXPECT_EQ(Sent(peer1), before + "\x13") << c.size;
    }
    ASSERT_EQ(Close(0), kStatusDone);
  }
}

// After an XOFF the XON is owed until a read request finds the ring empty. Neither a low count nor
// emptying the ring by other means sends it.
TEST_F(SerialTest, ReceiveXonXoffOwesAnXonUntilAReadFindsTheRingEmpty) {
  ASSERT_EQ(Open(0, 32, 256, k115200 | kLsReceiveXonXoff), kStatusDone);
  ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() == 1; }));
  EXPECT_EQ(Sent(peer1), "\x11") << "the first character after open is an XON";

  // The ring of 32 has its mark at 32 - 16 = 16. Characters 18 to 20 also arrive above the mark
  // and must not repeat the XOFF.
  peer1.Send(std::string(20, 'z'));  // mark 16: XOFF at the 17th
  ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 20; }));
  RunFor(2);
  EXPECT_EQ(Sent(peer1), "\x11\x13") << "one XOFF each time the mark is reached";

  Registers regs = Request(0, kFnReadPort);
  regs.bh = 1;
  // Takes 19 of the 20, so one character is left and the ring is not yet empty.
  regs.cx = 19;
  regs.ds = 0x0900;
  ASSERT_EQ(Call(regs), kStatusDone);
  RunFor(2);
  EXPECT_EQ(Sent(peer1), "\x11\x13") << "no XON at a low-water mark";
  // Emptying the ring without reading owes the XON still.
  Registers control = Request(0, kFnPortControl);
  // Port control takes out the last character. The ring is now empty, but no read has seen that.
  control.bl = 3;
  control.es = 0x0900;
  Call(control);
  RunFor(2);
  EXPECT_EQ(Sent(peer1), "\x11\x13");
  EXPECT_EQ(RxCount(0), 0);  // a ReadPort that finds the ring empty
  ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() == 3; }));
  EXPECT_EQ(Sent(peer1), "\x11\x13\x11");
  // A second read of the empty ring, which must not send another XON.
  EXPECT_EQ(RxCount(0), 0);
  RunFor(2);
  EXPECT_EQ(Sent(peer1), "\x11\x13\x11") << "one XON per XOFF";
}

TEST_F(SerialTest, HardwareHandshakeRaisesRtsWhenAReadEmptiesTheRing) {
  ASSERT_EQ(Open(0, 16, 256, k115200 | kLsHardwareHandshake), kStatusDone);
  // The mark of a 16-byte ring is 8, so the ninth character lowers RTS and the tenth arrives after
  // that.
  peer1.Send(std::string(10, 'r'));
  ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 10; }));
  EXPECT_FALSE(peer1.rts);
  Registers regs = Request(0, kFnReadPort);
  regs.bh = 1;
  // Nine of ten leave one waiting, which is not enough to raise RTS.
  regs.cx = 9;
  regs.ds = 0x0900;
  Call(regs);
  EXPECT_FALSE(peer1.rts);
  regs = Request(0, kFnReadPort);
  // Takes the last character into BL. RTS is up as soon as this request returns, without a further
  // read that finds the ring empty.
  Call(regs);
  EXPECT_EQ(regs.bl, 'r');
  EXPECT_TRUE(peer1.rts);
}

// Runs the same exchange without and with the option: the flow characters are plain data in the
// first pass and control sending in the second.
TEST_F(SerialTest, TransmitXonXoffConsumesFlowCharactersAndHoldsSending) {
  for (const bool active : {false, true}) {
    peer1.sent.clear();
    ASSERT_EQ(Open(0, 256, 256, k115200 | (active ? kLsTransmitXonXoff : 0)), kStatusDone);
    // The literal is split because 'B' is a hex digit and would otherwise become part of the \x13
    // escape. The XON followed by 'C' below is split for the same reason.
    peer1.Send(
        "A\x13"
        "B");
    // With the option the XOFF is taken out of the stream and only 'A' and 'B' are stored; without
    // it all three are.
    ASSERT_TRUE(RunUntil([&] { return RxCount(0) == (active ? 2 : 3); }));
    WriteText(0, "held");
    RunFor(5);
    if (active) {
      EXPECT_EQ(Sent(peer1), "") << "a received XOFF holds sending";
      Registers status = Status(0);
      // 0x20 reports that sending is held by an XOFF. It takes the place of the 0x40 seen while
      // sending is allowed.
      EXPECT_EQ(status.ch, 0x20);
      EXPECT_EQ(status.al, kStatusErrorRecorded);
      peer1.Send(
          "\x11"
          "C");
      ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() == 4; }));
      EXPECT_EQ(Sent(peer1), "held");
      EXPECT_EQ(TakeReceived(0), "ABC") << "XON and XOFF never enter the ring";
    } else {
      ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() == 4; }));
      EXPECT_EQ(TakeReceived(0),
                "A\x13"
                "B")
          << "ordinary data without the option";
    }
    ASSERT_EQ(Close(0), kStatusDone);
  }
}

TEST_F(SerialTest, GetPortStatusWithTransmitXonXoffReportsXonState) {
  ASSERT_EQ(Open(0, 256, 256, k115200 | kLsTransmitXonXoff), kStatusDone);
  // Asked twice because reading the status clears recorded errors. The 0x40 is a state, not an
  // error, so it must survive the first call, and AL with it.
  for (int i = 0; i < 2; ++i) {
    Registers status = Status(0);
    EXPECT_EQ(status.al, kStatusErrorRecorded) << "bit 6 stays";
    EXPECT_EQ(status.ch, 0x40);
  }
  Registers regs = Request(0, kFnWritePort);
  regs.bh = 3;
  EXPECT_EQ(Call(regs), kStatusDone) << "only a real error or overflow gives 0x80 here";
}

TEST_F(SerialTest, FlowCharacterPendingGoesOutUnlessHardwareHoldsTheLine) {
  struct Case {
    const char* name;
    uint16_t settings;
    bool xoffFirst;  // the peer holds our sending with XOFF
    bool ctsLow;
    std::string wire;       // after the high-water mark was reached
    std::string wireLater;  // once CTS is high again
  };
  // A received XOFF holds data but not our own flow characters, and as no XON follows, "data"
  // never goes out in the first case. Without hardware handshake CTS is ignored, so the data
  // leaves before the XOFF. With it low CTS stops both, and once it is high the pending XOFF goes
  // ahead of the data.
  const Case cases[] = {
      {"held by a received XOFF", kLsReceiveXonXoff | kLsTransmitXonXoff, true, false, "\x11\x13",
       "\x11\x13"},
      {"CTS low, no hardware handshake", kLsReceiveXonXoff, false, true,
       "\x11"
       "data\x13",
       "\x11"
       "data\x13"},
      {"CTS low under hardware handshake", kLsReceiveXonXoff | kLsHardwareHandshake, false, true,
       "\x11",
       "\x11\x13"
       "data"},
  };
  for (const Case& c : cases) {
    peer1.sent.clear();
    peer1.lines = kLineCts | kLineDsr | kLineDcd;
    ASSERT_EQ(Open(0, 32, 256, k115200 | c.settings), kStatusDone);
    // The opening XON must be out before CTS drops, or the last case would hold it back as well.
    ASSERT_TRUE(RunUntil([&] { return Sent(peer1) == "\x11"; })) << c.name;
    if (c.xoffFirst) peer1.Send('\x13');
    if (c.ctsLow) peer1.lines = kLineDsr | kLineDcd;
    RunFor(2);
    WriteText(0, "data");
    RunFor(2);
    peer1.Send(std::string(17, 'q'));  // mark 16: the 17th requests XOFF
    ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 17; })) << c.name;
    RunFor(5);
    EXPECT_EQ(Sent(peer1), c.wire) << c.name;
    // Only CTS changes here. The XOFF sent by the peer in the first case stays in force.
    peer1.lines = kLineCts | kLineDsr | kLineDcd;
    RunFor(5);
    EXPECT_EQ(Sent(peer1), c.wireLater) << c.name;
    ASSERT_EQ(Close(0), kStatusDone);
  }
}

TEST_F(SerialTest, XoffReadRightAfterTheMarkStillLetsOurXoffOut) {
  ASSERT_EQ(Open(0, 32, 256, k115200 | kLsReceiveXonXoff | kLsTransmitXonXoff), kStatusDone);
  ASSERT_TRUE(RunUntil([&] { return Sent(peer1) == "\x11"; }));
  // Fills the ring exactly to its mark, 32 - 16 = 16, so that the next character asks for an XOFF.
  peer1.Send(std::string(16, 'a'));
  ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 16; }));
  // Served late: the character that reaches the mark and the peer's XOFF
  // behind it are both in, so the XOFF is read before the transmitter runs.
  Cli();
  peer1.Send('q');
  peer1.Send(kXoff);
  // With interrupts off both characters arrive but neither is read. Sti then lets them be handled
  // back to back.
  RunFor(2);
  Sti();
  RunFor(5);
  EXPECT_EQ(Sent(peer1), "\x11\x13") << "the XOFF we owe goes out while sending is held";
  WriteText(0, "data");
  RunFor(5);
  EXPECT_EQ(Sent(peer1), "\x11\x13") << "data stays held";
  peer1.Send(kXon);
  // Six characters: the XON, our XOFF and the four of "data", released by the peer's XON.
  ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() == 6; }));
  EXPECT_EQ(Sent(peer1),
            "\x11\x13"
            "data");
  // The peer's XOFF and XON were consumed and are not in the ring.
  EXPECT_EQ(TakeReceived(0), std::string(16, 'a') + "q");
}

TEST_F(SerialTest, HardwareHandshakeSendsOnlyWhileCtsAndDsrAreHigh) {
  // The first value drops CTS, the second DSR, with carrier high in both. Either one alone must
  // stop sending.
  for (const uint8_t held : {uint8_t(kLineDsr | kLineDcd), uint8_t(kLineCts | kLineDcd)}) {
    peer1.sent.clear();
    peer1.lines = kLineCts | kLineDsr | kLineDcd;
    ASSERT_EQ(Open(0, 256, 256, k115200 | kLsHardwareHandshake), kStatusDone);
    peer1.lines = held;
    // The drop has to be recorded before the text is written, or its first characters could leave
    // while both lines still count as high.
    ASSERT_TRUE(RunUntil([&] { return (Port(0).modemStatus & kMsrCtsDsr) != kMsrCtsDsr; }));
    WriteText(0, "wait");
    RunFor(10);
    EXPECT_EQ(Sent(peer1), "") << std::hex << int(held);
    peer1.lines = kLineCts | kLineDsr | kLineDcd;
    // Raising the line is enough to restart sending; no further request is made.
    ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() == 4; })) << std::hex << int(held);
    EXPECT_EQ(Sent(peer1), "wait");
    ASSERT_EQ(Close(0), kStatusDone);
  }
}

}  // namespace
}  // namespace lirvax
